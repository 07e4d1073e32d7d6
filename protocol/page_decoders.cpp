// The engineering pages' decoders and the engineering window's share of a response.
#include "protocol/page_decoders.h"

#include <algorithm>
#include <cstdio>

#include "link/frame_text.h"
#include "link/rtu_frame.h"
#include "protocol/block_values.h"
#include "protocol/parameter_set.h"
#include "protocol/text_format.h"

namespace protocol {

namespace {

// Decodes the replies behind the engineering pages into DecodedViews, and draws from replies the
// samples and outcome texts of the engineering window. DecodeParameters and DecodeBasicPage are
// given the reply's first register, since a reply does not carry it, and place values by address
// from there. The lookup tables are built at first use and then shared by reference. The outcome
// functions need the request together with its own reply, because checkReply judges one against
// the other.
constexpr std::size_t DataStart = 3;

std::size_t registersReceived(const Bytes& response) { return registersIn(response); }

DecodedView bitLamps(const Bytes& response, const std::string& prefix, TColor clear) {
  DecodedView view;
  // Three header bytes, one data byte and two CRC bytes make six. With five, as in an exception
  // reply, byte 3 would already belong to the CRC.
  if (response.size() < DataStart + 3) return view;
  const std::uint8_t bits = response[DataStart];
  // Bit i drives lamp i + 1: 0x05 turns lamps 1 and 3 red and gives 2 and 4 the clear colour.
  for (int i = 0; i < 4; ++i) view.lamps.push_back({prefix + std::to_string(i + 1), (bits >> i) & 1 ? clRed : clear});
  return view;
}

// The write members' first registers, read from their prefixes ("10 01 05 ..." is 0x0105).
std::uint16_t firstRegisterOf(const WriteMember& member) {
  // Byte 0 is the function code, bytes 1 and 2 the register, high byte first. A prefix of fewer
  // than three bytes makes at() throw.
  const Bytes prefix = commlink::ParseFrameText(member.prefix);
  return static_cast<std::uint16_t>(prefix.at(1) << 8 | prefix.at(2));
}

}  // namespace

DecodedView DecodeDIStates(const Bytes& response) { return bitLamps(response, "Shape_DI", clGreen); }

const std::vector<ParameterRegister>& parameterRegisters() {
  // The lambda runs at the first call only; if it throws, the table stays unbuilt and the next
  // call tries again.
  static const std::vector<ParameterRegister> table = [] {
    std::vector<ParameterRegister> rows;
    for (const WriteMember& member : writeMembers()) {
      const std::uint16_t first = firstRegisterOf(member);
      for (std::size_t i = 0; i < member.values.size(); ++i) {
        const WriteValue& value = member.values[i];
        // The value names its entry by index within the same member, so the entries need not stand
        // in register order; an index out of range throws.
        const WriteEntry& entry = member.entries.at(static_cast<std::size_t>(value.entry));
        // Values take consecutive registers, so a member must list them in register order without
        // gaps: with first 0x0105, the third value lands on 0x0107.
        rows.push_back({static_cast<std::uint16_t>(first + i), entry.name, entry.reading, value.rule});
      }
    }
    // Rows arrive grouped by write member, so address order has to be made here. The sort is not
    // stable: rows sharing an address would have no fixed order.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.address < b.address; });
    return rows;
  }();
  return table;
}

DecodedView DecodeParameters(const Bytes& response, int startRegister) {
  DecodedView view;
  for (const ParameterValue& v : readParameterValues(response, startRegister)) {
    // Each key that readParameterValues yields must have a definition, as the result is
    // dereferenced directly.
    const ParameterDefinition& d = *parameterDefinition(v.key);
    view.entries.push_back({d.entry, entryTextOf(d, v.value)});
  }
  return view;
}

const std::vector<BasicPageQuantity>& basicPageQuantities() {
  static const std::vector<BasicPageQuantity> table = {
      {0x0130, 1, "UA 电压 (V)"},       {0x0132, 1, "UB 电压 (V)"},       {0x0134, 1, "UC 电压 (V)"},
      {0x0136, 1, "IA 电流 (A)"},       {0x0138, 1, "IB 电流 (A)"},       {0x013A, 1, "IC 电流 (A)"},
      {0x013C, 1, "总有功功率 (kW)"},   {0x013E, 1, "总无功功率 (kvar)"}, {0x0140, 1, "总视在功率 (kVA)"},
      {0x0142, 1, "PA 有功功率 (kW)"},  {0x0144, 1, "PB 有功功率 (kW)"},  {0x0146, 1, "PC 有功功率 (kW)"},
      {0x0148, 1, "QA 无功功率 (kvar)"}, {0x014A, 1, "QB 无功功率 (kvar)"}, {0x014C, 1, "QC 无功功率 (kvar)"},
      {0x014E, 2, "频率 (Hz)"},         {0x0150, 3, "总功率因数"},        {0x0152, 0, "投入步数"},
  };
  return table;
}

const std::vector<std::uint16_t>& basicPageDisplayRegisters() {
  static const std::vector<std::uint16_t> registers = {
      0x130, 0x131, 0x132, 0x133, 0x135, 0x136, 0x137, 0x139, 0x13A, 0x13B, 0x13E, 0x13F, 0x140,
      0x142, 0x143, 0x144, 0x146, 0x147, 0x148, 0x14A, 0x14B, 0x14C, 0x14D, 0x14E, 0x150, 0x152};
  return registers;
}

std::string basicPageDisplayName(std::uint16_t address) {
  // "LED_", at most four hex digits and the terminator take nine bytes. 0x0130 becomes "LED_130".
  char name[16];
  std::snprintf(name, sizeof name, "LED_%03X", static_cast<unsigned>(address));
  return name;
}

DecodedView DecodeBasicPage(const Bytes& response, int startRegister) {
  const std::size_t received = registersReceived(response);
  const auto& displays = basicPageDisplayRegisters();
  DecodedView view;
  for (const BasicPageQuantity& quantity : basicPageQuantities()) {
    const int k = quantity.address - startRegister;
    // A quantity fills two registers, so k + 1 must have arrived too: from start 0x0130, 0x0132
    // has k = 2 and needs four registers. The negative test comes first because the cast would
    // turn -1 into a huge index.
    if (k < 0 || static_cast<std::size_t>(k) + 1 >= received) continue;
    // A quantity is shown only if its first register has a display: 0x0136 is in the list, 0x0134
    // is not and is passed over.
    if (std::find(displays.begin(), displays.end(), quantity.address) == displays.end()) continue;
    const std::int32_t raw = commlink::rtu::signedPairHighWordFirst(response, DataStart + 2 * static_cast<std::size_t>(k));
    view.displays.push_back({basicPageDisplayName(quantity.address), fixedPoint(raw, quantity.decimals)});
  }
  return view;
}

std::optional<CyclicSample> cyclicSampleOf(const Bytes& response) {
  // The whole block: its registers end at byte 108, past the step bytes.
  if (registersReceived(response) < BasicBlockRegisters) return std::nullopt;
  const BasicValues values = readBasicBlock(response);
  CyclicSample sample;
  // The register count checked above is what allows each quantity to be dereferenced untested.
  for (std::size_t k = 0; k < static_cast<std::size_t>(CyclicSample::kQuantities); ++k)
    sample.values[k] = values.quantities[k]->value();
  sample.stepsSwitchedIn = static_cast<int>(values.steps.count());
  return sample;
}

std::optional<Spectrum> spectrumOf(const Bytes& response, const std::string& list) {
  const std::vector<Scaled> orders = readHarmonics(response);
  if (orders.empty()) return std::nullopt;
  Spectrum spectrum{list, {}};
  for (const Scaled& order : orders) spectrum.percent.push_back(order.value());
  return spectrum;
}

// Any function other than these two is worded as a read by exceptionOutcome.
bool isWriteFunction(std::uint8_t function) {
  return function == commlink::rtu::kWriteSingleCoil || function == commlink::rtu::kWriteMultipleRegisters;
}

std::string writeOutcome(const Bytes& request, const Bytes& response) {
  // The echo is compared only after an Ok verdict; every other verdict, an exception included,
  // gives the unconfirmed text.
  const commlink::rtu::ReplyCheck check = commlink::rtu::checkReply(request, response);
  // Address and function are the request's already once the check holds.
  const bool echoes = check.verdict == commlink::rtu::Verdict::Ok && commlink::rtu::echoesWrite(request, response);
  return echoes ? "写入成功" : "写入未确认：应答与请求不符";
}

std::optional<std::string> exceptionOutcome(const Bytes& request, const Bytes& response) {
  const commlink::rtu::ReplyCheck check = commlink::rtu::checkReply(request, response);
  if (check.verdict != commlink::rtu::Verdict::Exception) return std::nullopt;
  // The function is taken from the request, because an exception reply carries it with the high
  // bit set and would match neither write code.
  std::string text = isWriteFunction(request.at(1)) ? "写入失败" : "读取失败";
  text += "：控制器异常应答，异常码 " + commlink::FormatHexByte(check.exceptionCode);
  const std::string name = commlink::rtu::exceptionName(check.exceptionCode);
  if (!name.empty()) text += "（" + name + "）";
  return text;
}

}  // namespace protocol
