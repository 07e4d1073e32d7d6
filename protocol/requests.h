// Request sending over the link: SendCommand, the catalogue's buttons, the writes, the
// digital-output switch, the single read by page, and the cyclic read with its timer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "protocol/catalogue.h"
#include "protocol/main_face.h"
#include "protocol/protocol_state.h"

namespace protocol {

// Puts MeterID in front of the command text ("%.2x %s") and hands the request frame text to
// CommLink's SendFrame, then disables Commstat. With no port open it shows "请先打开串口！",
// with MeterID 255 "仪表ID输入有误！"; then nothing is sent and Commstat keeps its state.
// Does not wait for an answer. A command text with a bad token raises FrameTextError
// (from SendFrame, nothing written), which is left to the caller.
void SendCommand(MainFace& face, const std::string& commandText);

// The address list's value now: the low byte of cid's text read as a decimal integer, as the
// toggle reads it; std::invalid_argument for a text that is not a number.
std::uint8_t chosenAddress(const MainFace& face);

// SendCommand to the address cid shows at this moment instead of MeterID, which only the
// toggle sets: the pages' reads, writes and switches, so that none leaves as a broadcast
// (address 00) before 读取 was ever pressed, and none goes to an address the operator has
// since changed. MeterID and a running cycle are left as they are. A write (05, 0x10) that
// leaves puts "写入中，等待应答…" in the engineering window's status line. While the line is
// receiving (lineReceiving) the request is not sent into the bytes arriving: it waits, the
// latest in place of one still waiting, and leaves once the line is quiet (sendWaitingRequest).
void sendToChosenAddress(MainFace& face, const std::string& commandText);

// Whether bytes are arriving: a drain is collecting a reply, bytes wait for their drain to
// begin, or the last byte came within the inter-frame silence (commlink::lineQuietIn).
bool lineReceiving();

// Whether what waits for a quiet line (a held tick, a button's request) must wait on: a drain
// is collecting, or the last byte came within the silence; bytes waiting for a drain that
// does not begin hold it once only.
bool mustWaitForQuiet();
// Sends the button's request that waits for the line, as sendToChosenAddress would have; true
// when it left (it then has the line, and a held tick is dropped).
bool sendWaitingRequest(MainFace& face);
bool requestWaiting();

// SendCommand to this address, as sendToChosenAddress does for cid's: for a series of requests
// to a list of addresses (a parameter set applied). True when the frame left.
bool sendToAddress(MainFace& face, std::uint8_t address, const std::string& commandText);

// The click of a catalogue button: sendToChosenAddress with its row's command text.
void sendCatalogueCommand(MainFace& face, std::string_view control);

// The click of a write button: sendToChosenAddress with the composed text
// (composeWriteCommand), or the member's message in the window's box and nothing sent.
void writeParameters(MainFace& face, std::string_view control);

// Switches the digital output chosen in DO_ID to DO_STATE.
void RzBitBtn8Click(MainFace& face);

// Sends the single read of the page shown; on page 2 or with no page shown, nothing.
void RzBitBtn38Click(MainFace& face);

inline constexpr const char* CyclicStoppedCaption = "循环读";  // RzBitBtn16 while stopped
inline constexpr const char* BitBtn1StoppedCaption = "读取";
inline constexpr const char* CyclicRunningCaption = "停止";   // both buttons while running

// What a press of the cyclic read toggle does to the window's controls.
struct CyclicToggle {
  std::string BitBtn1Caption;
  std::string RzBitBtn16Caption;
  bool RzBitBtn31Visible = true;
  bool Timer1Enabled = false;
  int Timer1Interval = 0;  // milliseconds; set it only when Timer1Enabled
};

// Timer1's interval for AutoInterval seconds: the product taken in 64 bits and capped at
// the largest int a timer takes. An AutoInterval of 0 or below (blank missing, 0, negative or
// no number) polls every second: a cycle that shows 停止 must send something.
inline constexpr int DefaultTimer1Interval = 1000;
int timerIntervalFor(std::int32_t autoIntervalSeconds);

// The toggle RzBitBtn16Click, shared by BitBtn1 and RzBitBtn16. On every press it reads
// AutoInterval ([Auto] blank) and sets MeterID from the low byte of cid's text read as a
// decimal integer; then it starts the cycle when RzBitBtn16's caption is "循环读" and
// stops it otherwise. It sends nothing, and forgets a held tick. A cid text that is not a number raises
// std::invalid_argument ("'%s' is not a valid integer value") with MeterID unchanged.
CyclicToggle RzBitBtn16Click(const std::string& rzBitBtn16Caption, const std::string& cidText);

// One tick of Timer1: the cyclic request (the face told of it once it has left), then the
// pending window events run once. A tick that falls while a reply is still arriving
// (tickWouldWait) sends nothing and is held instead, so that no tick cuts a reply; the
// drain's end sends it (sendHeldTick).
void Timer1Timer(MainFace& face);

// Whether a tick now would wait: a reply is arriving while a drain collects it
// (commlink::replyInProgress), the last byte came within the inter-frame silence, and, for one
// tick only, while its first bytes wait for their drain to begin (commlink::replyWaiting).
bool tickWouldWait();

// Whether a tick is held and no other request has left since it was held; one that did has
// the line now, and the held tick is to be dropped.
bool heldTickReady();
// Sends the cyclic request of a held tick once the reply it waited for has ended, as a tick
// does (the face told of it), if heldTickReady; drops it otherwise. True when it sent: the
// window then starts Timer1's interval afresh, so that the cadence returns to the interval.
bool sendHeldTick(MainFace& face);
// Forgets a held tick; every press of the cyclic read toggle does.
void dropHeldTick();

// The bytes of one cyclic exchange on the wire: the request (address, 03, start, count, CRC)
// and the reply to it (address, 03, byte count, 53 registers, CRC).
inline constexpr std::size_t CyclicExchangeBytes = 8 + 5 + 2 * 0x35;
// Shown beside the port state while the cycle runs on an interval shorter than one exchange
// at the port's baud rate: each tick then waits for the reply before it, and the replies come
// as fast as the line allows rather than at the interval.
inline constexpr const char* IntervalShorterThanReplyNote = " 间隔小于应答时间 ";
// Whether an interval of `intervalMs` is shorter than CyclicExchangeBytes take at CommLink's
// baud rate and parity; false without a port object.
bool intervalShorterThanExchange(int intervalMs);

}  // namespace protocol
