// The simulator's I/O loop: frames from the line, answers from the slave, timed bytes back.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "link/mbap_frame.h"
#include "platform/port_settings.h"
#include "sim/controller_model.h"
#include "sim/faults.h"
#include "sim/rtu_framer.h"
#include "sim/sim_line.h"
#include "sim/traffic_log.h"

namespace sim {

struct ServerSettings {
  // One controller for each address, all on the one line.
  std::vector<std::uint8_t> addresses{1};
  bool frozen = false;
  platform::BaudRate baud = 9600;
  platform::Parity parity = platform::Parity::None;
  FaultOptions faults;
  // The controllers the faults spoil; empty for all. The timing is the line's, for every one.
  std::vector<std::uint8_t> faultyAddresses;
  std::uint64_t seed = 0;
  // A master whose line settings differ (as far as the line shows them) gets nothing rather
  // than the garbage its UART would make of the reply.
  bool silentOnMismatch = false;
  // Modbus TCP: MBAP frames on the line rather than RTU frames ended by silence.
  bool modbusTcp = false;
};

class Server {
 public:
  Server(SimLine& line, const ServerSettings& settings, TrafficLog& log);

  // Serves until `stopFd` turns readable (0) or the line fails (1).
  int run(int stopFd);

 private:
  struct Outgoing {
    Clock::time_point at;
    std::vector<std::uint8_t> bytes;
    // Set on a reply's first piece: the whole reply and its note, logged when it starts.
    std::vector<std::uint8_t> logBytes;
    std::string logNote;
    bool first = false;
  };

  // Each controller on the bus lives and fails on its own.
  struct Station {
    std::uint8_t address;
    ControllerModel model;
    ReplyShaper shaper;
  };

  // `mbap`: the header of the Modbus TCP request the RTU frame stands for.
  void answer(const ReceivedFrame& frame, Clock::time_point now, const commlink::mbap::Header* mbap = nullptr);
  void receiveMbap(const std::uint8_t* bytes, std::size_t size, Clock::time_point now);
  // The master's format when it differs from the controller's; empty when it matches or the
  // line cannot tell.
  std::optional<CharacterFormat> mismatchedMaster() const;
  void sendDue(Clock::time_point now);

  SimLine& line_;
  ServerSettings settings_;
  TrafficLog& log_;
  RtuFramer framer_;
  commlink::mbap::Framer mbapFramer_;
  std::vector<Station> stations_;
  Clock::time_point start_;
  std::deque<Outgoing> outgoing_;
};

}  // namespace sim
