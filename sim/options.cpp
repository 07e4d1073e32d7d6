// Command-line parsing: every option, its range, and the one-line complaints.
#include "sim/options.h"

#include <algorithm>
#include <charconv>
#include <functional>

#include "link/network_line.h"
#include "platform/text_codec.h"

namespace sim {

namespace {

// Turns the command line into an Options value or a one-line complaint. optionSpecs() is a table
// with one entry per option, mostly built by small factory functions, and each entry carries a
// function that checks its value and stores it. parseOptions() walks the arguments from left to
// right, looks each one up in the table and applies it, then checks the rules that involve several
// options. An empty string from any step means success, and the first non-empty one ends the parse
// through failed().
template <typename T>
bool parseNumber(const std::string& text, T lo, T hi, T& out) {
  T v{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The end pointer must reach the end of the text, so "12x" is refused although it starts with a
  // number. out is written only after this test, so a bad value leaves it unchanged.
  if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) return false;
  out = v;
  return true;
}

// One row of the option table. parseOptions() finds it by name, fetches a value if the row asks
// for one and then calls apply, so a new option needs a row but no change to the loop.
struct OptionSpec {
  // With its leading dashes, since it is compared with the option name as typed.
  const char* name;
  // False for plain switches such as --frozen, whose apply ignores its string argument.
  bool takesValue;
  // Applies the value; returns the complaint, empty when the value was good.
  std::function<std::string(Options&, const std::string&)> apply;
};

// Builds a row for a number from lo to hi, both included. set runs only after the range check, so
// a setter may narrow the number: --exception-code is limited to 1 to 255 and therefore fits its
// byte. The row keeps the name as a bare pointer, so it has to be a string literal or something
// else that outlives the table.
template <typename T, typename Set>
OptionSpec numberOption(const char* name, T lo, T hi, Set set) {
  return {name, true, [name, lo, hi, set](Options& o, const std::string& v) -> std::string {
            T n{};
            if (!parseNumber(v, lo, hi, n))
              return std::string(name) + ": '" + v + "' is not a number from " +
                     std::to_string(lo) + " to " + std::to_string(hi);
            set(o, n);
            return {};
          }};
}

// The pointer to member selects which fault of o.faults the row sets, so one function serves all
// five rate options. FaultRate::parse() does the checking: "3" means every third reply, "2.5%" a
// chance for each, while "0" and "0%" are refused.
OptionSpec rateOption(const char* name, FaultRate FaultOptions::*member) {
  return {name, true, [name, member](Options& o, const std::string& v) -> std::string {
            auto r = FaultRate::parse(v);
            if (!r) return std::string(name) + ": '" + v +
                           "' is neither a count N (every Nth reply) nor a rate P% (0 < P <= 100)";
            o.faults.*member = *r;
            return {};
          }};
}

// "none, odd, even, mark, space"
std::string parityOptionNames() {
  std::string names;
  // Built from the platform's table of names, so a parity added there appears in the complaint
  // without a change here.
  for (const platform::ParityName& row : platform::ParityNames)
    names += (names.empty() ? "" : ", ") + std::string(row.optionName);
  return names;
}

// Builds a row for a list of addresses, shared by --address and --faulty. Both refuse a duplicate,
// so "1,17,1" fails, and so does "1-8,3" if the parser accepts such a mix.
OptionSpec addressListOption(const char* name, std::vector<std::uint8_t> Options::*member) {
  return {name, true, [name, member](Options& o, const std::string& v) -> std::string {
            const std::optional<std::vector<int>> list = platform::parseAddressList(v);
            if (!list)
              return std::string(name) + ": '" + v +
                     "' is not an address from 1 to 254, a list such as 1,17,37 or a range such as 1-8";
            std::vector<std::uint8_t>& out = o.*member;
            // A list replaces what the field held, be it a default or the list of an earlier use
            // of the same option; the two are not merged.
            out.clear();
            for (int a : *list) {
              // On --address two controllers there would answer over each other.
              if (std::find(out.begin(), out.end(), a) != out.end())
                return std::string(name) + ": " + std::to_string(a) + " is given twice";
              out.push_back(static_cast<std::uint8_t>(a));
            }
            return {};
          }};
}

// Builds a row that stores its text as given, also used for the listening addresses of --tcp and
// --modbus-tcp, whose form is not checked here. An empty value has to be refused because
// parseOptions() tells which line was chosen by which of these fields is non-empty.
OptionSpec pathOption(const char* name, std::string Options::*member) {
  return {name, true, [name, member](Options& o, const std::string& v) -> std::string {
            if (v.empty()) return std::string(name) + " needs a non-empty path";
            o.*member = v;
            return {};
          }};
}

const std::vector<OptionSpec>& optionSpecs() {
  // Built on the first call and then kept, so the row pointers parseOptions() takes into it stay
  // valid. Some lower limits matter elsewhere: --burst starts at 1 because a gap of 0 means no
  // bursts, and --burst-size starts at 1 because the reply shaper takes a remainder by it.
  static const std::vector<OptionSpec> specs = {
      pathOption("--pty", &Options::ptyLink),
      pathOption("--port", &Options::port),
      pathOption("--tcp", &Options::tcp),
      pathOption("--modbus-tcp", &Options::modbusTcp),
      {"--dial", true,
       [](Options& o, const std::string& v) -> std::string {
         // The prefix is added only so that the parser for network port names can check the value;
         // the field stores HOST:PORT without it.
         if (!commlink::parseNetworkPortName("socket://" + v)) return "--dial: '" + v + "' is no HOST:PORT to dial";
         o.dial = v;
         return {};
       }},
      numberOption<platform::BaudRate>("--baud", 50, 4000000, [](Options& o, platform::BaudRate v) { o.baud = v; }),
      {"--parity", true,
       [](Options& o, const std::string& v) -> std::string {
         const std::optional<platform::Parity> parity = platform::parityFromOptionName(v);
         if (!parity) return "--parity: '" + v + "' is not one of " + parityOptionNames();
         o.parity = *parity;
         return {};
       }},
      addressListOption("--address", &Options::addresses),
      addressListOption("--faulty", &Options::faultyAddresses),
      numberOption<std::uint64_t>("--seed", 0, UINT64_MAX,
                                  [](Options& o, std::uint64_t v) { o.seed = v; }),
      {"--frozen", false, [](Options& o, const std::string&) -> std::string {
         o.frozen = true;
         return {};
       }},
      rateOption("--drop", &FaultOptions::drop),
      rateOption("--flip-crc", &FaultOptions::flipCrc),
      rateOption("--wrong-address", &FaultOptions::wrongAddress),
      rateOption("--exception", &FaultOptions::exception),
      rateOption("--truncate", &FaultOptions::truncate),
      numberOption<int>("--exception-code", 1, 255, [](Options& o, int v) {
        o.faults.exceptionCode = static_cast<std::uint8_t>(v);
      }),
      numberOption<int>("--delay", 0, 60000, [](Options& o, int v) { o.faults.delayMs = v; }),
      numberOption<int>("--burst", 1, 60000, [](Options& o, int v) { o.faults.burstGapMs = v; }),
      numberOption<int>("--burst-size", 1, 256, [](Options& o, int v) { o.faults.burstSize = v; }),
      {"--pace", false, [](Options& o, const std::string&) -> std::string {
         o.faults.pace = true;
         return {};
       }},
      pathOption("--log", &Options::logFile),
      {"--mismatch", true,
       [](Options& o, const std::string& v) -> std::string {
         if (v != "garbage" && v != "silent") return "--mismatch: '" + v + "' is neither garbage nor silent";
         // Only the two accepted words get this far, so anything but "silent" means garbage.
         o.silentOnMismatch = v == "silent";
         return {};
       }},
  };
  return specs;
}

// Starts from a fresh result, so options applied before the complaint are not handed back with it.
ParsedOptions failed(const std::string& why) {
  ParsedOptions p;
  p.outcome = ParsedOptions::Outcome::Error;
  // The arguments quoted in it are the user's: one line, and nothing for the terminal to obey.
  p.error = platform::escapeControlCharacters(why);
  return p;
}

}  // namespace

// The first thing that ends the parse wins: "--help --bogus" gives the help, "--bogus --help" an
// error. When an option is repeated, the later value replaces the earlier one.
ParsedOptions parseOptions(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  Options& o = parsed.options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      parsed.outcome = ParsedOptions::Outcome::Help;
      return parsed;
    }
    if (args[i] == "--version") {
      parsed.outcome = ParsedOptions::Outcome::Version;
      return parsed;
    }
    // Only arguments that begin with two dashes are split. Others, such as -x or a stray word, are
    // kept whole, match no row and are quoted in full in the complaint below.
    const platform::LongOption option =
        args[i].rfind("--", 0) == 0 ? platform::splitLongOption(args[i]) : platform::LongOption{args[i], std::nullopt};
    const OptionSpec* rule = nullptr;
    for (const auto& s : optionSpecs())
      if (option.name == s.name) rule = &s;
    if (!rule) {
      // A leading dash suggests a mistyped option, anything else a stray word, and the two get
      // different complaints.
      if (option.name.rfind("-", 0) == 0) return failed("unknown option " + option.name);
      return failed("unexpected argument '" + option.name + "'");
    }
    std::string value;
    // The loop moves on by one argument only, so stepping over a value given as an argument of its
    // own, as in "--baud 9600", is left to this call, which is handed i for it.
    if (std::string why = platform::takeOptionValue(args, i, option, rule->takesValue, value); !why.empty())
      return failed(why);
    if (std::string why = rule->apply(o, value); !why.empty()) return failed(why);
  }
  // Counts the kinds of line chosen, each test adding 0 or 1: --pty with --tcp gives 2 and is
  // refused, while --pty given twice still gives 1.
  const int lines = !o.ptyLink.empty() + !o.port.empty() + !o.tcp.empty() + !o.modbusTcp.empty() + !o.dial.empty();
  if (lines > 1) return failed("--pty, --port, --tcp, --modbus-tcp and --dial exclude each other");
  if (lines == 0)
    return failed("give --pty LINK, --port DEVICE, --tcp [ADDRESS:]PORT, --modbus-tcp [ADDRESS:]PORT or --dial HOST:PORT");
  // Checked after the loop because --faulty may come before --address. With --address 1-8,
  // --faulty 9 is refused; an empty faulty list passes, as there is nothing to look up.
  for (std::uint8_t a : o.faultyAddresses)
    if (std::find(o.addresses.begin(), o.addresses.end(), a) == o.addresses.end())
      return failed("--faulty: no controller at " + std::to_string(a) + " (see --address)");
  return parsed;
}

// The defaults and ranges quoted here are plain text, not taken from optionSpecs(), so a change to
// an option has to be made in both places. The text contains percent signs and must be printed as
// it is, as main does with fputs, and not used as a printf format.
std::string usageText() {
  // In a raw string line breaks and indentation are printed as they stand. The text begins right
  // after the opening parenthesis so that no blank line comes first.
  return R"(Usage: capctl-sim (--pty LINK | --port DEVICE | --tcp [ADDRESS:]PORT |
                  --modbus-tcp [ADDRESS:]PORT | --dial HOST:PORT) [options]

A simulated 21-step capacitor-switching controller: a Modbus RTU slave
(functions 01, 02, 03, 05, 06, 0x10) that any master can poll.

Line:
  --pty LINK          create a pseudo-terminal and make LINK a symbolic link to it
                      (a stale link is replaced, any other file is left alone);
                      the link is removed on exit
  --port DEVICE       open a serial device: COMn, /dev/ttyUSB0, ...
  --tcp [ADDRESS:]PORT
                      listen for masters on TCP (127.0.0.1 unless ADDRESS is given;
                      port 0 takes a free one, named in the start-up line),
                      RTU frames as raw bytes; one master at a time, the next one
                      taken when it hangs up
  --modbus-tcp [ADDRESS:]PORT
                      the same, speaking Modbus TCP: MBAP frames, the unit id as the
                      address, each reply with its request's transaction id
  --dial HOST:PORT    act as a DTU: dial into a master listening there (its
                      listen:// port) and serve it RTU frames as raw bytes; dialled
                      again once a second while refused and after a hang-up
  --baud N            baud rate, default 9600; on a pty it sets the frame gap and --pace,
                      and a master at another baud rate gets garbage (see --mismatch)
  --parity P          none (default), odd, even, mark or space
  --address LIST      slave address 1 to 254, default 1; a list (1,17,37) or a range
                      (1-8) puts one controller at each address on the line, each with
                      its own model and its own count of the faults

Model:
  --seed N            seed of the live model and of random faults (default: random,
                      printed at start) so that a run can be repeated
  --frozen            keep every value fixed (the same for every seed)

Faults (R is a count N, every Nth reply, or a rate P%, each reply with P% chance):
  --drop R            send no reply
  --flip-crc R        flip a bit of the reply's CRC (over Modbus TCP, which has none,
                      of the MBAP protocol id)
  --wrong-address R   answer from the next address, with a valid CRC
  --exception R       answer with an exception (code from --exception-code, default 4)
  --exception-code C  exception code 1 to 255
  --truncate R        send only the first half of the reply
  --faulty LIST       the flags above spoil only the replies of these addresses
                      (of --address); default all of them
  --delay MS          wait MS milliseconds before each reply
  --burst GAP         send each reply in bursts with GAP milliseconds between them,
                      as a USB adapter does
  --burst-size N      bytes per burst, default 8
  --pace              send each byte at its character time for --baud
  --mismatch M        on a pty, a master whose baud rate or parity differs from
                      --baud and --parity gets the garbage its UART would make of the
                      reply (garbage, the default) or nothing (silent)

Other:
  --log FILE          append every request and reply in hex, one line each, with a
                      millisecond timestamp
  --help              this text
  --version           the version, then exit

SIGINT and SIGTERM end the simulator cleanly.
)";
}

// Begins with a std::string because + cannot join two string literals.
std::string versionText() { return std::string("capctl-sim ") + CAPCTL_VERSION + "\n"; }

}  // namespace sim
