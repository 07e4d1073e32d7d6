// The I/O loop: waits on the line, the end of a frame, the next piece of a reply, and a stop.
#include "sim/server.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "link/rtu_frame.h"
#include "sim/modbus_slave.h"

namespace sim {

namespace {

// The Modbus TCP frame of a reply shaped as RTU: its PDU without the CRC, the unit id its
// address (another one where the fault says so). A reply cut short goes out as what is left
// of it, with the length of that; one whose CRC the fault spoiled carries a protocol id that
// is not Modbus's, the one check of the frame that Modbus TCP has.
std::vector<std::uint8_t> mbapReply(const commlink::mbap::Header& request, const std::vector<std::uint8_t>& rtuRequest,
                                    const std::vector<std::uint8_t>& reply) {
  namespace rtu = commlink::rtu;
  if (reply.size() < 2) return {};
  const std::optional<std::size_t> whole = rtu::expectedReplyLength(rtuRequest, reply);
  const bool cut = whole && reply.size() < *whole;
  const std::size_t end = cut || reply.size() < 4 ? reply.size() : reply.size() - 2;
  const bool damaged = !cut && !rtu::crcHolds(reply);
  const commlink::mbap::Header header{request.transaction, static_cast<std::uint16_t>(damaged ? 1 : 0),
                                      static_cast<std::uint16_t>(end), reply[0]};
  return commlink::mbap::frameOf(header, rtu::ByteView(reply).subspan(1, end - 1));
}

}  // namespace

Server::Server(SimLine& line, const ServerSettings& settings, TrafficLog& log)
    : line_(line),
      settings_(settings),
      log_(log),
      framer_(commlink::rtu::interFrameGap(settings.baud, platform::hasParityBit(settings.parity))),
      start_(Clock::now()) {
  const auto characterTime =
      commlink::rtu::characterTime(settings.baud, platform::hasParityBit(settings.parity));
  stations_.reserve(settings.addresses.size());
  for (std::size_t i = 0; i < settings.addresses.size(); ++i) {
    // The first controller keeps the seed as it is, so a run with one address repeats the
    // runs of before; the others follow their own course. The faults draw from their own
    // stream, so that they do not shift the model's.
    const std::uint64_t seed = settings.seed + i;
    const std::uint8_t address = settings.addresses[i];
    FaultOptions faults = settings.faults;
    const auto& faulty = settings.faultyAddresses;
    if (!faulty.empty() && std::find(faulty.begin(), faulty.end(), address) == faulty.end())
      faults.drop = faults.flipCrc = faults.wrongAddress = faults.exception = faults.truncate = {};
    stations_.push_back({address, ControllerModel(seed, settings.frozen),
                         ReplyShaper(faults, seed ^ 0x9E3779B97F4A7C15ull, characterTime)});
  }
}

void Server::receiveMbap(const std::uint8_t* bytes, std::size_t size, Clock::time_point now) {
  mbapFramer_.receive({bytes, size});
  std::vector<std::uint8_t> skipped;
  while (std::optional<commlink::mbap::Frame> frame = mbapFramer_.take(skipped)) {
    if (!skipped.empty()) log_.write("RX", std::exchange(skipped, {}), "no reply: no Modbus TCP frame");
    answer(ReceivedFrame{commlink::mbap::toRtu(frame->header.unit, frame->pdu), 0}, now, &frame->header);
  }
  if (!skipped.empty()) log_.write("RX", skipped, "no reply: no Modbus TCP frame");
}

void Server::answer(const ReceivedFrame& frame, Clock::time_point now, const commlink::mbap::Header* mbap) {
  if (frame.overflow > 0) {
    log_.write("RX", frame.bytes,
               "no reply: " + std::to_string(frame.overflow) + " bytes beyond the longest frame");
    return;
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_);
  if (!frame.bytes.empty() && frame.bytes[0] == kBroadcastAddress) {
    // Every controller carries out a broadcast write; none answers it.
    SlaveAnswer a;
    for (Station& s : stations_) {
      s.model.advanceTo(elapsed);
      a = answerRequest(frame.bytes, s.address, s.model.state());
    }
    log_.write("RX", frame.bytes, "no reply: " + a.silence);
    return;
  }
  // A frame for nobody here is judged by the first controller, which names why it stays silent.
  auto station = std::find_if(stations_.begin(), stations_.end(), [&](const Station& s) {
    return !frame.bytes.empty() && s.address == frame.bytes[0];
  });
  if (station == stations_.end()) station = stations_.begin();
  station->model.advanceTo(elapsed);
  SlaveAnswer a = answerRequest(frame.bytes, station->address, station->model.state());
  if (a.silent()) {
    log_.write("RX", frame.bytes, "no reply: " + a.silence);
    return;
  }
  ShapedReply shaped = station->shaper.shape(std::move(a.reply));
  if (shaped.dropped) {
    log_.write("RX", frame.bytes, "no reply: dropped");
    return;
  }
  const std::optional<CharacterFormat> master = mismatchedMaster();
  if (master && settings_.silentOnMismatch) {
    log_.write("RX", frame.bytes, "no reply: the master's line is " + std::to_string(master->baud) +
                                      " baud, parity " + platform::parityName(master->parity).optionName);
    return;
  }
  log_.write("RX", frame.bytes);
  if (master) {
    // The controller answers what it took for its request; the master's UART, set otherwise,
    // makes garbage of the reply, as on a wire.
    const std::string why = "the master's line is " + std::to_string(master->baud) + " baud, parity " +
                            platform::parityName(master->parity).optionName;
    shaped.bytes = garbageOf(shaped.bytes, {settings_.baud, settings_.parity}, *master);
    shaped.faults = "garbage: " + why;
    // The garbage keeps the reply's timing: its bytes shared out over the reply's pieces.
    const std::size_t pieces = shaped.chunks.size();
    for (std::size_t c = 0; c < pieces; ++c)
      shaped.chunks[c].bytes.assign(shaped.bytes.begin() + static_cast<long>(c * shaped.bytes.size() / pieces),
                                    shaped.bytes.begin() + static_cast<long>((c + 1) * shaped.bytes.size() / pieces));
    std::erase_if(shaped.chunks, [](const Chunk& c) { return c.bytes.empty(); });
    if (shaped.chunks.empty()) {
      log_.write("TX", {}, "not sent: " + why + ", where the reply makes no character");
      return;
    }
  }
  // The log shows the frames as RTU whatever the line, so that one reading of it serves all.
  const std::vector<std::uint8_t> logged = shaped.bytes;
  if (mbap) {
    shaped.bytes = mbapReply(*mbap, frame.bytes, shaped.bytes);
    shaped.chunks = station->shaper.schedule(shaped.bytes);
  }
  // A reply never overtakes the one before it.
  Clock::time_point base = outgoing_.empty() ? now : std::max(now, outgoing_.back().at);
  bool first = true;
  for (auto& c : shaped.chunks) {
    Outgoing o{base + c.at, std::move(c.bytes), {}, {}, first};
    if (first) {
      o.logBytes = logged;
      o.logNote = shaped.faults;
    }
    outgoing_.push_back(std::move(o));
    first = false;
  }
}

std::optional<CharacterFormat> Server::mismatchedMaster() const {
  const auto* view = dynamic_cast<const MasterFormatView*>(&line_);
  if (!view) return std::nullopt;
  const CharacterFormat own{settings_.baud, settings_.parity};
  const std::optional<CharacterFormat> master = view->masterFormat(own);
  if (!master || *master == own) return std::nullopt;
  return master;
}

void Server::sendDue(Clock::time_point now) {
  while (!outgoing_.empty() && outgoing_.front().at <= now) {
    Outgoing o = std::move(outgoing_.front());
    outgoing_.pop_front();
    if (o.first) log_.write("TX", o.logBytes, o.logNote);
    if (line_.writeAll(o.bytes.data(), o.bytes.size()) != o.bytes.size()) {
      log_.write("TX", o.bytes, "not sent: nobody reads the line");
      // The rest of that reply would only arrive as garbage.
      while (!outgoing_.empty() && !outgoing_.front().first) outgoing_.pop_front();
    }
  }
}

int Server::run(int stopFd) {
  std::uint8_t buffer[512];
  auto* upkept = dynamic_cast<LineUpkeep*>(&line_);
  const Clock::duration upkeepPeriod = upkept ? Clock::duration(upkept->upkeepPeriod()) : Clock::duration::zero();
  Clock::time_point nextUpkeep = Clock::now();
  for (;;) {
    Clock::time_point now = Clock::now();
    if (upkept && now >= nextUpkeep) {
      upkept->upkeep();
      nextUpkeep = now + upkeepPeriod;
    }
    sendDue(now);
    if (auto frame = framer_.takeFrame(now)) {
      answer(*frame, now);
      continue;  // a reply without delay is due at once
    }

    std::optional<Clock::time_point> wake = framer_.deadline();
    if (!outgoing_.empty() && (!wake || outgoing_.front().at < *wake)) wake = outgoing_.front().at;
    if (upkept && (!wake || nextUpkeep < *wake)) wake = nextUpkeep;
    timespec timeout{};
    timespec* timeoutPtr = nullptr;
    if (wake) {
      auto left = std::max(Clock::duration::zero(), *wake - now);
      auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
      timeout.tv_nsec = static_cast<long>(ns % 1000000000);
      timeoutPtr = &timeout;
    }
    pollfd fds[2] = {{line_.pollFd(), POLLIN, 0}, {stopFd, POLLIN, 0}};
    int ready = ::ppoll(fds, 2, timeoutPtr, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "capctl-sim: waiting on the line failed: %s\n", std::strerror(errno));
      return 1;
    }
    if (fds[1].revents) return 0;
    if (fds[0].revents) {
      const int n = line_.read(buffer, static_cast<int>(sizeof buffer));
      if (n < 0 || (n == 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)))) {
        std::fprintf(stderr, "capctl-sim: the line failed: %s\n",
                     n == SimLine::Failed ? std::strerror(errno) : "hung up");
        return 1;
      }
      if (settings_.modbusTcp)
        receiveMbap(buffer, static_cast<std::size_t>(n), Clock::now());
      else
        framer_.receive(buffer, static_cast<std::size_t>(n), Clock::now());
    }
  }
}

}  // namespace sim
