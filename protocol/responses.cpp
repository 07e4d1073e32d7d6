// Response validation and the dispatch table of the decoders.
#include "protocol/responses.h"

#include <array>

#include "link/UCommTrm.h"
#include "link/frame_text.h"
#include "link/rtu_frame.h"

namespace protocol {

namespace {

struct DispatchRow {
  int upTo;  // inclusive: the start register of the request the row serves
  DecoderChoice choice;
};

constexpr std::array<DispatchRow, 8> dispatchTable{{
    {0x0100, {DecoderKind::BasicBlock, nullptr}},
    {0x0156, {DecoderKind::EnergyBlock, nullptr}},
    {0x0200, {DecoderKind::Harmonics, "hwlist_a"}},
    {0x0240, {DecoderKind::Harmonics, "hwlist_b"}},
    {0x0280, {DecoderKind::Harmonics, "hwlist_c"}},
    {0x0320, {DecoderKind::Harmonics, "hwlist_a1"}},
    {0x0360, {DecoderKind::Harmonics, "hwlist_b1"}},
    {0x0400, {DecoderKind::Harmonics, "hwlist_c1"}},
}};

DecodedView decode(const DecoderChoice& choice, const Bytes& response) {
  switch (choice.decoder) {
    case DecoderKind::DOStates: return DecodeDOStates(response);
    case DecoderKind::BasicBlock: return DecodeBasicBlock(response);
    case DecoderKind::EnergyBlock: return DecodeEnergyBlock(response);
    case DecoderKind::Harmonics: return DecodeHarmonics(response, choice.list);
    case DecoderKind::None: break;
  }
  return {};
}

// What the window holds against a reply, named by the message it shows.
enum class Complaint { None, Address, Function, Crc };

// The window's three checks in its order (address, function, CRC), read from the frame
// module's verdict. Two things the window does its own way: another function, an exception
// reply among them, is reported by the two function bytes whatever the rest of the frame
// holds; and a reply is never held to its byte count, so one cut short passes when its CRC
// holds (the decoders take what is there).
Complaint complaintAbout(const Bytes& request, const Bytes& response) {
  switch (commlink::rtu::checkReply(request, response).verdict) {
    case commlink::rtu::Verdict::Ok: return Complaint::None;
    case commlink::rtu::Verdict::AddressMismatch: return Complaint::Address;
    case commlink::rtu::Verdict::FunctionMismatch:
    case commlink::rtu::Verdict::Exception: return Complaint::Function;
    default: break;  // short, or a CRC that fails
  }
  // A one-byte request is judged short before its address; at() then ends the call, as a
  // request without a function byte always has.
  if (request[0] != response[0]) return Complaint::Address;
  if (request.at(1) != response[1]) return Complaint::Function;
  return commlink::rtu::crcHolds(response) ? Complaint::None : Complaint::Crc;
}

std::string pairMessage(std::uint8_t first, std::uint8_t second, const char* what) {
  return commlink::FormatHexByte(first) + " " + commlink::FormatHexByte(second) + " " + what;
}

}  // namespace

DecoderChoice decoderForStartRegister(int startRegister) {
  for (const DispatchRow& row : dispatchTable)
    if (startRegister <= row.upTo) return row.choice;
  return {};
}

DecoderChoice decoderForRequest(const Bytes& request) {
  const std::uint8_t function = request.at(1);
  if (function == 0x01) return {DecoderKind::DOStates, nullptr};
  // The address check before the dispatch has proved that the answer came from the
  // controller asked, whatever its address.
  if (function == 0x03) return decoderForStartRegister(request.at(2) * 256 + request.at(3));
  return {};
}

void ProcessResponse(MainFace& face) {
  if (!commlink::CommLink) return;
  // Copies: a reception inside a message box below may replace the link's texts.
  const std::string request = commlink::CommLink->FLastRequest;
  const std::string response = commlink::CommLink->FLastResponse;
  ProcessResponse(face, request, response);
}

void ProcessResponse(MainFace& face, const std::string& lastRequest, const std::string& lastResponse) {
  try {
    const Bytes response = commlink::ParseFrameText(lastResponse);
    if (response.empty()) {
      face.messages().showMessage(lastResponse + "通讯错误！");
      return;
    }
    const Bytes request = commlink::ParseFrameText(lastRequest);
    face.setCommstatEnabled(true);
    if (request.empty()) return;  // nothing was asked: nothing to judge it by
    // One byte has no function code and no CRC to check.
    if (response.size() < 2) {
      face.messages().showMessage(lastResponse + "通讯错误！");
      return;
    }
    switch (complaintAbout(request, response)) {
      case Complaint::Address:
        face.messages().showMessage(pairMessage(request[0], response[0], "通讯错误！"));
        return;
      case Complaint::Function:
        face.messages().showMessage(pairMessage(request[1], response[1], "通讯错误！"));
        return;
      case Complaint::Crc:
        face.messages().showMessage(pairMessage(response[0], response[1], "校验码错误！"));
        return;
      case Complaint::None:
        break;
    }
    applyDecodedView(face, decode(decoderForRequest(request), response));
  } catch (...) {
    // Nothing of a failed decode or a malformed text reaches the operator.
  }
}

}  // namespace protocol
