// RFC 2217: Telnet with the COM-PORT-OPTION over a connection, carrying the line's raw bytes.
#include <algorithm>
#include <array>
#include <deque>
#include <mutex>
#include <vector>

#include "link/network_forms.h"

namespace commlink {

namespace {

// Telnet (RFC 854, 856, 858) and the COM-PORT-OPTION (RFC 2217).
enum : std::uint8_t {
  SE = 240,
  SB = 250,
  WILL = 251,
  WONT = 252,
  DO = 253,
  DONT = 254,
  IAC = 255,
  BINARY = 0,
  SGA = 3,
  COM_PORT = 44,
  SET_BAUDRATE = 1,
  SET_DATASIZE = 2,
  SET_PARITY = 3,
  SET_STOPSIZE = 4,
  SET_CONTROL = 5,
  SERVER_REPLY = 100,  // a server's answer to a command carries the command's code plus 100
};

// Bounds what a server can make the decoder store: bytes past the 64th are dropped while the
// subnegotiation is still followed to its end. Only its first two bytes are ever looked at, so the
// cut costs nothing.
constexpr std::size_t kLongestSubnegotiation = 64;
// Decoded bytes held for a reader; beyond them what comes waits in the socket.
constexpr std::size_t kHeldBytes = 4096;

// The value that SET_PARITY carries on the wire. The last return is reached only by a value
// outside the five cases, which then counts as no parity.
std::uint8_t parityCode(platform::Parity parity) {
  switch (parity) {
    case platform::Parity::None: return 1;
    case platform::Parity::Odd: return 2;
    case platform::Parity::Even: return 3;
    case platform::Parity::Mark: return 4;
    case platform::Parity::Space: return 5;
  }
  return 1;
}

// Doubles each 0xFF so that the far end does not take it for the start of a command: 01 FF 02 is
// appended as 01 FF FF 02. Needed for the line's data and for the values inside a subnegotiation
// alike.
void appendEscaped(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(data[i]);
    if (data[i] == IAC) out.push_back(IAC);
  }
}

// Refused means that the server answered DONT to the COM-PORT-OPTION; Unconfirmed covers both a
// time-out and a connection that failed on the way.
enum class Setup { Confirmed, Refused, Unconfirmed };

// Has no thread of its own: the decoder moves on only when a caller reads, waits, purges or asks
// for the count. Lock order is mutex_, then writing_, because an answer to a command is sent while
// mutex_ is held; code holding writing_ must not take mutex_.
class ComPortLine final : public Line {
 public:
  explicit ComPortLine(std::shared_ptr<Line> raw) : raw_(std::move(raw)) {}

  // Offers what a transparent line needs, asks for the COM-PORT-OPTION, and sets the far
  // port once the server has agreed to it; true once the server confirmed rate and parity.
  Setup configure(platform::BaudRate baud, platform::Parity parity, std::chrono::milliseconds timeout) {
    // One deadline covers both waits below, so time spent on agreeing to the option is taken from
    // the time left for the confirmations.
    const auto until = std::chrono::steady_clock::now() + timeout;
    {
      // Noted before the offers go out, so that negotiate() takes the server's DO or WILL as the
      // answer to them and does not reply again.
      std::lock_guard<std::mutex> hold(mutex_);
      sentWill_[BINARY] = sentWill_[SGA] = sentWill_[COM_PORT] = true;
      sentDo_[BINARY] = sentDo_[SGA] = true;
    }
    sendRaw({IAC, WILL, BINARY, IAC, DO, BINARY, IAC, WILL, SGA, IAC, DO, SGA, IAC, WILL, COM_PORT});
    if (!pumpUntil(until, [&] { return comPortOn_ || comPortRefused_; })) return Setup::Unconfirmed;
    if (comPortRefused_) return Setup::Refused;
    const auto b = static_cast<std::uint32_t>(baud);
    // Most significant byte first: 9600 is 0x2580 and goes out as 00 00 25 80.
    const std::uint8_t rate[4] = {std::uint8_t(b >> 24), std::uint8_t(b >> 16), std::uint8_t(b >> 8), std::uint8_t(b)};
    std::vector<std::uint8_t> out;
    // Gathers the commands in one buffer for a single write. The value is escaped because a byte
    // of the rate may be 0xFF, which would otherwise break up the subnegotiation.
    auto command = [&](std::uint8_t code, const std::uint8_t* value, std::size_t size) {
      out.insert(out.end(), {IAC, SB, COM_PORT, code});
      appendEscaped(out, value, size);
      out.insert(out.end(), {IAC, SE});
    };
    const std::uint8_t eight = 8, one = 1, noFlowControl = 1, parityValue = parityCode(parity);
    command(SET_BAUDRATE, rate, 4);
    command(SET_DATASIZE, &eight, 1);
    command(SET_PARITY, &parityValue, 1);
    command(SET_STOPSIZE, &one, 1);
    command(SET_CONTROL, &noFlowControl, 1);
    sendRaw(out);
    // Data size, stop size and flow control are requested too, but the result does not depend on
    // their replies.
    return pumpUntil(until, [&] { return confirmed_[SET_BAUDRATE] && confirmed_[SET_PARITY]; }) ? Setup::Confirmed
                                                                                                  : Setup::Unconfirmed;
  }

  void close() override { raw_->close(); }
  bool isOpen() const override { return raw_->isOpen(); }

  bool purge(bool input, bool output) override {
    std::lock_guard<std::mutex> hold(mutex_);
    // Telnet commands among what is dropped are still answered: a purge never loses one.
    const int failure = pump();
    if (input) data_.clear();
    // The raw input is not purged: dropping undecoded bytes could take half a command away and
    // leave state_ out of step with the stream.
    return failure == 0 && raw_->purge(false, output);
  }

  int bytesWaiting() const override {
    std::lock_guard<std::mutex> hold(mutex_);
    const int failure = pump();
    // Decoded bytes come before a failure, so a reader gets what arrived before a hang-up and only
    // then learns of it.
    if (!data_.empty()) return static_cast<int>(data_.size());
    return failure;
  }

  int read(std::uint8_t* buffer, int max) override {
    std::lock_guard<std::mutex> hold(mutex_);
    const int failure = pump();
    const int n = std::min<int>(max, static_cast<int>(data_.size()));
    // With nothing held this is pump()'s result, 0 or the negative failure; with bytes held but no
    // room in the buffer it is 0.
    if (n <= 0) return data_.empty() ? failure : 0;
    std::copy_n(data_.begin(), n, buffer);
    data_.erase(data_.begin(), data_.begin() + n);
    return n;
  }

  std::size_t writeAll(const std::uint8_t* data, std::size_t size, std::chrono::milliseconds deadline) override {
    std::vector<std::uint8_t> out;
    out.reserve(size + 8);
    appendEscaped(out, data, size);
    std::size_t sent;
    {
      // Only writing_ is taken, so a slow write does not keep readers from data already decoded.
      std::lock_guard<std::mutex> hold(writing_);
      sent = raw_->writeAll(out.data(), out.size(), deadline);
    }
    if (sent == out.size()) return size;
    // How many of the caller's bytes went out whole.
    std::size_t whole = 0;
    // Maps wire bytes back to the caller's. For 01 FF 02, four bytes on the wire, with 2 sent: 01
    // brings at to 1, FF brings it to 3, which is past 2, so the result is 1. A half-sent pair
    // does not count.
    for (std::size_t at = 0; whole < size; ++whole) {
      at += data[whole] == IAC ? 2 : 1;
      if (at > sent) break;
    }
    return whole;
  }

  Wait waitReadable(int timeoutMs) override {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(mutex_);
        // Checked before the connection is waited on: bytes already decoded no longer make the
        // socket readable, and the wait could sleep on top of them.
        if (!data_.empty()) return Wait::Readable;
      }
      const int left = timeoutMs < 0 ? -1 : msUntil(until);
      // Waits without mutex_, so that other callers can read or purge meanwhile. A negative
      // timeout waits without limit and never uses the deadline.
      const Wait w = raw_->waitReadable(left);
      if (w != Wait::Readable) return w;
      std::lock_guard<std::mutex> hold(mutex_);
      const int failure = pump();
      if (!data_.empty()) return Wait::Readable;
      if (failure != 0) return failure == Gone ? Wait::Gone : failure == Closed ? Wait::Woken : Wait::Failed;
      // Only Telnet came: not yet anything to read.
      if (left == 0) return Wait::TimedOut;
    }
  }

  int pollFd() const override { return raw_->pollFd(); }
  bool holdsBytesBack() const override { return false; }
  bool framesByTiming() const override { return false; }
  std::string describe() const override { return raw_->describe(); }

 private:
  // Pumps before it first waits, since the answer may already be there. A raw wait that times out
  // goes round once more for a last look; a failed connection gives false without asking done().
  template <typename Done>
  bool pumpUntil(std::chrono::steady_clock::time_point until, Done done) {
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(mutex_);
        if (pump() < 0) return false;
        if (done()) return true;
      }
      const int left = msUntil(until);
      if (left == 0) return false;
      const Wait w = raw_->waitReadable(left);
      if (w != Wait::Readable && w != Wait::TimedOut) return false;
    }
  }

  // Takes writing_ itself, so the caller must not hold it; holding mutex_ is fine, as negotiate()
  // does.
  void sendRaw(const std::vector<std::uint8_t>& bytes) const {
    std::lock_guard<std::mutex> hold(writing_);
    raw_->writeAll(bytes.data(), bytes.size(), std::chrono::milliseconds(1000));
  }

  // Takes in what the connection holds, under mutex_: data into data_, Telnet commands
  // answered or noted. 0, or the raw line's failure once nothing more is there.
  int pump() const {
    std::uint8_t chunk[512];
    // The limit is checked between reads, so data_ can pass it by one chunk less a byte: 4095 held
    // plus 512 read makes 4607.
    while (data_.size() < kHeldBytes) {
      const int n = raw_->read(chunk, sizeof chunk);
      if (n < 0) return n;
      if (n == 0) return 0;
      for (int i = 0; i < n; ++i) take(chunk[i]);
    }
    return 0;
  }

  // The state lives in members, so a command split between two reads carries on: IAC may end one
  // chunk and DO begin the next.
  void take(std::uint8_t byte) const {
    switch (state_) {
      case State::Data:
        if (byte == IAC)
          state_ = State::Command;
        else
          data_.push_back(byte);
        return;
      case State::Command:
        if (byte == IAC) {
          data_.push_back(IAC);
          state_ = State::Data;
        } else if (byte >= WILL) {
          // IAC was dealt with above, so only WILL, WONT, DO and DONT, 251 to 254, get here.
          verb_ = byte;
          state_ = State::Option;
        } else if (byte == SB) {
          sub_.clear();
          state_ = State::Sub;
        } else {
          state_ = State::Data;  // NOP, GA, AYT and the like: nothing for the line
        }
        return;
      case State::Option:
        negotiate(verb_, byte);
        state_ = State::Data;
        return;
      case State::Sub:
        if (byte == IAC)
          state_ = State::SubCommand;
        else if (sub_.size() < kLongestSubnegotiation)
          sub_.push_back(byte);
        return;
      case State::SubCommand:
        if (byte == IAC) {
          if (sub_.size() < kLongestSubnegotiation) sub_.push_back(IAC);
          state_ = State::Sub;
          return;
        }
        // Any command other than SE abandons the subnegotiation unread.
        if (byte == SE) subnegotiation();
        state_ = State::Data;
        return;
    }
  }

  // As RFC 1143 has it: a request that changes nothing is not answered, so two ends never
  // loop on each other.
  void negotiate(std::uint8_t verb, std::uint8_t option) const {
    // COM_PORT is offered by this end only; a server's own WILL for it is answered with DONT.
    const bool ours = option == BINARY || option == SGA || option == COM_PORT;
    const bool theirs = option == BINARY || option == SGA;
    switch (verb) {
      case DO:
        if (ours) {
          if (!willOn_[option] && !sentWill_[option]) sendRaw({IAC, WILL, option});
          willOn_[option] = true;
          if (option == COM_PORT) comPortOn_ = true;
        } else if (!refusedWill_[option]) {
          // Remembered per option, so a repeated DO draws no second WONT.
          refusedWill_[option] = true;
          sendRaw({IAC, WONT, option});
        }
        return;
      case DONT:
        // A DONT that merely turns down an offer finds willOn_ false and gets no answer.
        if (willOn_[option]) sendRaw({IAC, WONT, option});
        willOn_[option] = sentWill_[option] = false;
        if (option == COM_PORT) comPortRefused_ = true;
        return;
      case WILL:
        if (theirs) {
          if (!doOn_[option] && !sentDo_[option]) sendRaw({IAC, DO, option});
          doOn_[option] = true;
        } else if (!refusedDo_[option]) {
          refusedDo_[option] = true;
          sendRaw({IAC, DONT, option});
        }
        return;
      case WONT:
        if (doOn_[option]) sendRaw({IAC, DONT, option});
        doOn_[option] = sentDo_[option] = false;
        return;
    }
  }

  void subnegotiation() const {
    if (sub_.size() < 2 || sub_[0] != COM_PORT) return;
    const std::uint8_t code = sub_[1];
    // Replies 101 to 105 map to commands 1 to 5: 101 sets confirmed_[SET_BAUDRATE]. The bounds
    // also keep the index inside the array.
    if (code > SERVER_REPLY && code <= SERVER_REPLY + SET_CONTROL) confirmed_[code - SERVER_REPLY] = true;
  }

  enum class State { Data, Command, Option, Sub, SubCommand };

  std::shared_ptr<Line> raw_;
  // Everything the decoder holds is taken and changed under mutex_; writes to the connection
  // go one at a time under writing_, so that an answer to a command never falls into a frame.
  mutable std::mutex mutex_;
  mutable std::mutex writing_;
  // Mutable, like the rest of the decoder, because bytesWaiting() is const and still has to pump.
  mutable std::deque<std::uint8_t> data_;
  mutable State state_ = State::Data;
  mutable std::uint8_t verb_ = 0;
  mutable std::vector<std::uint8_t> sub_;
  // Indexed by the option byte, so 256 entries cover every value a server can send. The sent
  // arrays record offers made, the On arrays what both ends agreed.
  mutable std::array<bool, 256> sentWill_{}, willOn_{}, refusedWill_{}, sentDo_{}, doOn_{}, refusedDo_{};
  mutable bool comPortOn_ = false, comPortRefused_ = false;
  mutable std::array<bool, SET_CONTROL + 1> confirmed_{};
};

}  // namespace

// Returns the line only once rate and parity are confirmed, leaving why untouched; otherwise the
// connection is closed, why says what happened and the result is null.
std::shared_ptr<Line> comPortLine(std::shared_ptr<Line> raw, const NetworkAddress& address,
                                  platform::BaudRate baud, platform::Parity parity,
                                  std::chrono::milliseconds timeout, ConnectError& why) {
  auto line = std::make_shared<ComPortLine>(std::move(raw));
  const Setup setup = line->configure(baud, parity, timeout);
  if (setup == Setup::Confirmed) return line;
  line->close();
  const std::string where = endpointText(address);
  if (setup == Setup::Refused)
    why = {ConnectError::Kind::Other, "对方不支持 RFC 2217 串口设置：" + where};
  else
    why = {ConnectError::Kind::TimedOut, "串口服务器未确认波特率和校验位：" + where};
  return nullptr;
}

}  // namespace commlink
