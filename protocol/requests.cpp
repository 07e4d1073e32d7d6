// SendCommand, the catalogue's buttons, the writes, the single reads and the cyclic read toggle.
#include "protocol/requests.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <utility>

#include "link/UCommTrm.h"
#include "link/frame_text.h"
#include "link/rx_drain.h"
#include "protocol/parameter_writes.h"
#include "protocol/protocol_testing.h"
#include "protocol/text_format.h"
#include "settings/ini_file.h"

namespace protocol {

// Not constinit: the waiting request's std::string is constant-initialized by GCC but not by
// clang over libstdc++ 12 (the fuzz build). Nothing reads it before main.
ProtocolState protocolState;

// Assigns into the existing object, so the references MeterID and AutoInterval stay bound to it. A
// held tick and a waiting request are cleared as well.
void ResetProtocolStateForTesting() { protocolState = ProtocolState{}; }

std::string MainFace::cidText() const { return std::to_string(MeterID); }

namespace {

// SendCommand's steps for any address; true when the frame was handed to the link.
bool sendTo(MainFace& face, std::uint8_t address, const std::string& commandText) {
  if (!commlink::CommHandle || !commlink::CommLink) {
    face.messages().showMessage("请先打开串口！");
    return false;
  }
  // 255 is refused here for every sender, so callers need no message of their own for it.
  if (address == 255) {
    face.messages().showMessage("仪表ID输入有误！");
    return false;
  }
  // SendFrame raises on a bad token, so Commstat is disabled only after the frame has been
  // accepted.
  commlink::CommLink->SendFrame(commlink::FormatHexByte(address) + " " + commandText);
  face.setCommstatEnabled(false);
  return true;
}

// The command text has no address yet, so its function code stands at position 0, the only place
// these searches look.
bool isWrite(const std::string& commandText) {
  return commandText.rfind("05 ", 0) == 0 || commandText.rfind("10 ", 0) == 0;
}

}  // namespace

void SendCommand(MainFace& face, const std::string& commandText) { sendTo(face, MeterID, commandText); }

std::uint8_t chosenAddress(const MainFace& face) {
  const std::string text = face.cidText();
  const auto address = convertInteger(text);
  if (!address) throw std::invalid_argument("'" + text + "' is not a valid integer value");
  // Only the low byte counts: 257 gives address 1, and 511 gives 255, which sendTo then refuses.
  return static_cast<std::uint8_t>(*address & 0xFF);
}

bool sendToAddress(MainFace& face, std::uint8_t address, const std::string& commandText) {
  return sendTo(face, address, commandText);
}

void sendToChosenAddress(MainFace& face, const std::string& commandText) {
  const std::uint8_t address = chosenAddress(face);
  // Only a request that could be sent is allowed to wait. With the port closed or address 255 it
  // falls through to sendTo, which shows the message at the click.
  if (commlink::CommHandle && commlink::CommLink && address != 255 && lineReceiving()) {
    // A bad token is the click's error, now, as the send would raise it.
    (void)commlink::ParseFrameText(commandText);
    // The address is stored with the text, so changing the list during the wait does not redirect
    // the request.
    protocolState.waitingAddress = address;
    protocolState.waitingRequest = commandText;
    face.requestWaitsForQuiet();
    return;
  }
  if (sendTo(face, address, commandText) && isWrite(commandText))
    face.noteForEngineering(statusNote("写入中，等待应答…"));
}

bool lineReceiving() {
  return commlink::replyInProgress() || commlink::replyWaiting() ||
         commlink::lineQuietIn() > std::chrono::microseconds::zero();
}

// Not a plain query: with only undrained bytes present, the first call sets waitedForDrain and
// answers true, and the second clears it and answers false. Call it once per decision;
// lineReceiving asks a similar question without changing state.
bool mustWaitForQuiet() {
  if (commlink::replyInProgress() || commlink::lineQuietIn() > std::chrono::microseconds::zero()) return true;
  if (commlink::replyWaiting() && !protocolState.waitedForDrain) {
    protocolState.waitedForDrain = true;
    return true;
  }
  protocolState.waitedForDrain = false;
  return false;
}

bool requestWaiting() { return !protocolState.waitingRequest.empty(); }

bool sendWaitingRequest(MainFace& face) {
  if (!requestWaiting()) return false;
  // The slot is emptied before the send, so a request that is refused or raises an error is not
  // tried again.
  const std::string commandText = std::exchange(protocolState.waitingRequest, {});
  const std::uint64_t before = commlink::CommLink ? commlink::CommLink->sendCount() : 0;
  if (sendTo(face, protocolState.waitingAddress, commandText) && isWrite(commandText))
    face.noteForEngineering(statusNote("写入中，等待应答…"));
  // Judged by the link's send count rather than by sendTo's result, which says only that the frame
  // was handed over.
  return commlink::CommLink && commlink::CommLink->sendCount() != before;
}

void sendCatalogueCommand(MainFace& face, std::string_view control) {
  sendToChosenAddress(face, catalogueCommand(control));
}

void writeParameters(MainFace& face, std::string_view control) {
  // The entries are checked before the address or the line is looked at, so a refused write never
  // replaces a request already waiting.
  const auto outcome = composeWriteCommand(face, control);
  if (const auto* refused = std::get_if<WriteRefused>(&outcome)) {
    face.messages().showMessage(refused->message);
    return;
  }
  sendToChosenAddress(face, std::get<WriteCommand>(outcome).commandText);
}

void RzBitBtn8Click(MainFace& face) {
  if (auto command = doSwitchCommand(face.DO_IDItemIndex(), face.DO_STATEItemIndex()))
    sendToChosenAddress(face, *command);
}

void RzBitBtn38Click(MainFace& face) {
  if (auto command = singleReadCommand(face.RzPageControl4ActivePage())) sendToChosenAddress(face, *command);
}

int timerIntervalFor(std::int32_t autoIntervalSeconds) {
  if (autoIntervalSeconds <= 0) return DefaultTimer1Interval;
  // The product needs 64 bits: 3000000 seconds is 3000000000 ms, which is above the int limit of
  // 2147483647 and is capped there.
  const std::int64_t ms = std::int64_t{autoIntervalSeconds} * 1000;
  return static_cast<int>(std::min<std::int64_t>(ms, std::numeric_limits<int>::max()));
}

// The order matters on a bad cid text: AutoInterval has already been refreshed when the exception
// leaves, while MeterID and any held tick are untouched. The caption passed in is the only record
// of whether the cycle runs, and any text other than the stopped caption stops it.
CyclicToggle RzBitBtn16Click(const std::string& rzBitBtn16Caption, const std::string& cidText) {
  AutoInterval = settings::ReadAutoInterval();
  const auto address = convertInteger(cidText);
  if (!address) throw std::invalid_argument("'" + cidText + "' is not a valid integer value");
  MeterID = static_cast<std::uint8_t>(*address & 0xFF);
  dropHeldTick();

  CyclicToggle result;
  if (rzBitBtn16Caption == CyclicStoppedCaption) {
    result.BitBtn1Caption = CyclicRunningCaption;
    result.RzBitBtn16Caption = CyclicRunningCaption;
    result.RzBitBtn31Visible = false;
    result.Timer1Interval = timerIntervalFor(AutoInterval);
    result.Timer1Enabled = result.Timer1Interval > 0;
  } else {
    result.BitBtn1Caption = BitBtn1StoppedCaption;
    result.RzBitBtn16Caption = CyclicStoppedCaption;
    result.RzBitBtn31Visible = true;
    result.Timer1Enabled = false;
  }
  return result;
}

namespace {

std::uint64_t sendsSoFar() { return commlink::CommLink ? commlink::CommLink->sendCount() : 0; }

// The cyclic request, the face told of it once it has left.
void sendCyclicRequest(MainFace& face) {
  // SendCommand returns nothing, so a change in the count is what shows that a request left. A
  // refusal leaves it equal and the face is not told.
  const std::uint64_t before = sendsSoFar();
  SendCommand(face, CyclicReadCommand);
  if (sendsSoFar() != before) face.cyclicRequestLeft(sendsSoFar());
}

}  // namespace

void Timer1Timer(MainFace& face) {
  // tickWouldWait reads tickHeld, so it has to run before the flag is set. Ticks held in a row
  // collapse into one, since there is a single flag.
  if (tickWouldWait()) {
    protocolState.tickHeld = true;
    // Taken afresh at each held tick, so only requests that leave after the latest one cause it to
    // be dropped.
    protocolState.sendsWhenTickHeld = sendsSoFar();
    face.requestWaitsForQuiet();
    return;
  }
  // Cleared before sending, so that sendHeldTick does not send a second request for the same tick.
  protocolState.tickHeld = false;
  sendCyclicRequest(face);
  face.processPendingEvents();
}

bool tickWouldWait() {
  // Bytes waiting with no drain running yet hold a tick once only: should the drain they
  // announce never come, the next tick goes out.
  return commlink::replyInProgress() || commlink::lineQuietIn() > std::chrono::microseconds::zero() ||
         (!protocolState.tickHeld && commlink::replyWaiting());
}

// If the count was 7 when the tick was held and a button's request has made it 8, the tick is no
// longer ready.
bool heldTickReady() { return protocolState.tickHeld && sendsSoFar() == protocolState.sendsWhenTickHeld; }

bool sendHeldTick(MainFace& face) {
  // Readiness is taken first because heldTickReady tests the flag cleared on the next line. The
  // flag goes down in either case, so a tick that is not ready is forgotten, not retried.
  const bool ready = heldTickReady();
  protocolState.tickHeld = false;
  if (!ready) return false;
  sendCyclicRequest(face);
  return true;
}

void dropHeldTick() { protocolState.tickHeld = false; }

bool intervalShorterThanExchange(int intervalMs) {
  const commlink::TCommTrm* link = commlink::CommLink;
  if (!link) return false;
  // CyclicExchangeBytes comes to 119: 8 for the request, 5 of framing in the reply and 106 for 53
  // registers. An interval exactly equal to the exchange time does not count as shorter.
  const auto exchange =
      commlink::rtu::wireTime(CyclicExchangeBytes, link->FBaudRate, platform::hasParityBit(link->FParity));
  return std::chrono::milliseconds(intervalMs) < exchange;
}

}  // namespace protocol
