// capctl-read's command line: its options, its reading or write, and the usage text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/port_settings.h"

namespace cli {

enum class Format { Text, Csv, Json };

enum class ReadingKind { Measure, Energy, Harmonics, Params, DigitalOutputs, DigitalInputs };

// The six harmonic spectra, in the order of the command catalogue.
enum class HarmonicChannel { UA, UB, UC, IA, IB, IC };

struct ReadingChoice {
  ReadingKind kind = ReadingKind::Measure;
  std::vector<HarmonicChannel> channels;  // harmonics only
};

// The reading's name as typed: "measure", "harmonics", ...
const char* readingName(ReadingKind kind);
const char* channelName(HarmonicChannel channel);

struct Options {
  // Unset: from the tool's default.ini, as the window opens its port.
  std::optional<std::string> port;
  std::optional<int> baud;
  std::optional<platform::Parity> parity;
  std::optional<platform::Rs485Mode> rs485;

  std::vector<int> addresses{1};
  bool addressesGiven = false;
  // scan: the baud rates and parities to try, as listed (--baud 9600,19200); empty for its
  // defaults. Every other command takes one of each, in baud and parity.
  std::vector<int> baudRates;
  std::vector<platform::Parity> parities;
  // scan --all: every setting and address rather than stop at the first controller.
  bool all = false;
  bool scan = false;
  int timeoutMs = 1000;
  // Unset: BYTETIMEOUT of default.ini when the port comes from there, else 50.
  std::optional<int> byteTimeoutMs;
  int retries = 0;
  Format format = Format::Text;
  std::optional<double> watchSeconds;

  bool serve = false;
  std::string serveHost = "127.0.0.1";
  int servePort = 0;

  bool yes = false;

  // A reading (`readings`, several only with --serve) or a write (`write` not empty: the
  // command and its arguments, e.g. {"set-pt", "35000", "380"}).
  std::vector<ReadingChoice> readings;
  std::vector<std::string> write;
  // params --save: a file, or a folder for one file per address.
  std::optional<std::string> saveTo;
  // {"diff", FILE} (against the controller), {"diff", FILE, FILE2}, {"apply", FILE},
  // {"report"}.
  std::vector<std::string> fileCommand;
  std::optional<std::string> reportOut;
  std::optional<std::string> site;
  std::optional<std::string> operatorName;
};

using ParsedOptions = platform::ParsedCommandLine<Options>;

ParsedOptions parseOptions(const std::vector<std::string>& args);

// The text of --help, laid out as a manual page.
std::string usageText();
// The text of --version: "capctl-read 1.0.1" and a line break.
std::string versionText();

// Seconds between two readings of --serve when --watch does not say.
inline constexpr double kDefaultServeInterval = 10.0;

}  // namespace cli
