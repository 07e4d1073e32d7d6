// Response validation and the dispatch table of the decoders.
#include "protocol/responses.h"

#include <array>

#include "link/UCommTrm.h"
#include "link/frame_text.h"
#include "link/rtu_frame.h"
#include "protocol/page_decoders.h"

namespace protocol {

namespace {

struct DispatchRow {
  int upTo;  // inclusive: the start register of the request the row serves
  DecoderChoice choice;
};

constexpr std::array<DispatchRow, 14> dispatchTable{{
    {0x0100, {DecoderKind::BasicBlock, nullptr}},
    {0x0104, {DecoderKind::None, nullptr}},
    {0x0116, {DecoderKind::Parameters, nullptr}},
    {0x012F, {DecoderKind::None, nullptr}},
    {0x0153, {DecoderKind::BasicPage, nullptr}},
    {0x0155, {DecoderKind::None, nullptr}},
    {0x0156, {DecoderKind::EnergyBlock, nullptr}},
    {0x0200, {DecoderKind::Harmonics, "hwlist_a"}},
    {0x0240, {DecoderKind::Harmonics, "hwlist_b"}},
    {0x0280, {DecoderKind::Harmonics, "hwlist_c"}},
    {0x0320, {DecoderKind::Harmonics, "hwlist_a1"}},
    {0x0360, {DecoderKind::Harmonics, "hwlist_b1"}},
    {0x0400, {DecoderKind::Harmonics, "hwlist_c1"}},
}};

int startRegisterOf(const Bytes& request) { return request.at(2) * 256 + request.at(3); }

DecodedView decode(const DecoderChoice& choice, const Bytes& request, const Bytes& response) {
  switch (choice.decoder) {
    case DecoderKind::DOStates: return DecodeDOStates(response);
    case DecoderKind::DIStates: return DecodeDIStates(response);
    case DecoderKind::BasicBlock: return DecodeBasicBlock(response);
    case DecoderKind::Parameters: return DecodeParameters(response, startRegisterOf(request));
    case DecoderKind::BasicPage: return DecodeBasicPage(response, startRegisterOf(request));
    case DecoderKind::EnergyBlock: return DecodeEnergyBlock(response);
    case DecoderKind::Harmonics: return DecodeHarmonics(response, choice.list);
    case DecoderKind::None: break;
  }
  return {};
}

// What the window holds against a reply, named by the message it shows; Silent where the
// window says nothing (a one-byte request answered by its address).
enum class Complaint { None, Address, Function, Crc, Silent };

Complaint complaintAbout(const Bytes& request, const Bytes& response) {
  using commlink::rtu::Verdict;
  switch (commlink::rtu::checkReply(request, response, WindowJudging).verdict) {
    case Verdict::Ok: return Complaint::None;
    case Verdict::AddressMismatch: return Complaint::Address;
    case Verdict::FunctionMismatch:
    case Verdict::Exception: return Complaint::Function;
    case Verdict::CrcError: return Complaint::Crc;
    default: return Complaint::Silent;
  }
}

std::string pairMessage(std::uint8_t first, std::uint8_t second, const char* what) {
  return commlink::FormatHexByte(first) + " " + commlink::FormatHexByte(second) + " " + what;
}

// A failed check's box; for a write the status line says first that it was not confirmed.
void reportFailedCheck(MainFace& face, const Bytes& request, const std::string& message) {
  // A request without a function byte is judged by its address alone, and is no write.
  if (request.size() > 1 && isWriteFunction(request[1])) face.noteForEngineering(statusNote("写入未确认：" + message));
  else face.noteForEngineering(statusNote("读取失败：" + message));
  face.messages().showLineError(message);
}

// What the engineering window takes from a validated response besides the decode.
EngineeringNote noteFor(const DecoderChoice& choice, const Bytes& request, const Bytes& response) {
  EngineeringNote note;
  // A read says so too, so that an old failure never stands over later successes.
  note.status = isWriteFunction(request.at(1)) ? writeOutcome(request, response) : "读取成功";
  if (choice.decoder == DecoderKind::BasicBlock) note.cyclic = cyclicSampleOf(response);
  if (choice.decoder == DecoderKind::Harmonics) note.spectrum = spectrumOf(response, choice.list);
  return note;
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
  if (function == 0x02) return {DecoderKind::DIStates, nullptr};
  // The address check before the dispatch has proved that the answer came from the
  // controller asked, whatever its address.
  if (function == 0x03) return decoderForStartRegister(startRegisterOf(request));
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
      face.messages().showLineError(lastResponse + "通讯错误！");
      return;
    }
    const Bytes request = commlink::ParseFrameText(lastRequest);
    face.setCommstatEnabled(true);
    if (request.empty()) return;  // nothing was asked: nothing to judge it by
    // One byte has no function code and no CRC to check.
    if (response.size() < 2) {
      face.messages().showLineError(lastResponse + "通讯错误！");
      return;
    }
    switch (complaintAbout(request, response)) {
      case Complaint::Address:
        reportFailedCheck(face, request, pairMessage(request[0], response[0], "通讯错误！"));
        return;
      case Complaint::Function: {
        const std::string message = pairMessage(request[1], response[1], "通讯错误！");
        // The box says no more than that the function differs; the status line names the
        // exception, which is what the operator needs to put the entry right.
        if (auto exception = exceptionOutcome(request, response)) {
          face.noteForEngineering(statusNote(*exception));
          face.messages().showLineError(message);
        } else {
          reportFailedCheck(face, request, message);
        }
        return;
      }
      case Complaint::Crc:
        reportFailedCheck(face, request, pairMessage(response[0], response[1], "校验码错误！"));
        return;
      case Complaint::Silent:
        return;
      case Complaint::None:
        break;
    }
    const DecoderChoice choice = decoderForRequest(request);
    applyDecodedView(face, decode(choice, request, response));
    const EngineeringNote note = noteFor(choice, request, response);
    if (note.status || note.cyclic || note.spectrum) face.noteForEngineering(note);
  } catch (...) {
    // Nothing of a failed decode or a malformed text reaches the operator.
  }
}

}  // namespace protocol
