// Parsing capctl-read's command line, and its manual-page-like --help.
#include "cli/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

#include "platform/text_codec.h"
#include "protocol/parameter_apply.h"

namespace cli {

namespace {

// Ties a channel's command-line spelling to its enumerator. The table is read both ways: command()
// searches it by name, and channelName() indexes it by the enumerator's number.
struct ChannelName {
  const char* name;
  HarmonicChannel channel;
};
// Rows must stand in the numeric order of HarmonicChannel, starting at 0 without gaps, because
// channelName() uses the enumerator as the row index. The same order decides how "harmonics all"
// lists its channels. Names are in capitals since the user's word is passed through upper() before
// it is compared.
constexpr ChannelName kChannels[] = {{"UA", HarmonicChannel::UA}, {"UB", HarmonicChannel::UB},
                                     {"UC", HarmonicChannel::UC}, {"IA", HarmonicChannel::IA},
                                     {"IB", HarmonicChannel::IB}, {"IC", HarmonicChannel::IC}};

// Changes ASCII a to z only and does not depend on the locale: 'a' is 97 and becomes 65, 'A'.
// Other bytes, such as those of UTF-8 text, pass through unchanged.
std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return text;
}

// A whole decimal number from `from` to `to`; nothing for anything else.
std::optional<long> wholeNumber(const std::string& text, long from, long to) {
  // The length cap also counts leading zeros, so thirteen digits are refused even when they spell
  // 1. Twelve digits can still exceed a 32-bit long; strtol then returns the largest long, which
  // lies above every upper limit used in this file, so the range check refuses it.
  if (text.empty() || text.size() > 12) return std::nullopt;
  // Digits are checked first because strtol itself would accept leading spaces and a sign, and
  // would stop quietly at the first other character: "+5", " 5" and "5x" are all refused here.
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  // Both limits are inclusive: with 0 to 65535, "65535" passes and "65536" gives nothing.
  if (value < from || value > to) return std::nullopt;
  return value;
}

// Reads a duration of 0 to 86400 seconds, one day, both ends included. Fractions and exponents are
// accepted since strtod does the reading: "0.5" gives 0.5 and "1e3" gives 1000.
std::optional<double> seconds(const std::string& text) {
  // For an empty text strtod converts nothing, returns 0 and leaves end on the terminator, so
  // without this test "" would count as 0 seconds.
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so a value left by an
  // earlier call would look like a failure here.
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  // The test of *end refuses trailing text such as "10s". strtod also reads "nan" and "inf";
  // isfinite is needed for the first, because both comparisons with a NaN are false and would let
  // it through.
  if (errno != 0 || *end != '\0' || !std::isfinite(value) || value < 0 || value > 86400) return std::nullopt;
  return value;
}


// "HOST:PORT", ":PORT", "PORT", "[::1]:PORT"; the host is 127.0.0.1 unless given.
bool serveAddress(const std::string& text, Options& o) {
  // The port starts as the whole text, so "9105" without a colon needs no branch of its own and
  // leaves the host empty.
  std::string host, port = text;
  // Brackets mark where an IPv6 host ends. In "[::1]:9105" the "]:" is found at 4, so the host is
  // the three characters from 1, "::1", and the port is what follows from 6, "9105".
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find("]:");
    // A bracketed host without a port, "[::1]", is refused here: the port is required in every
    // form.
    if (close == std::string::npos) return false;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    // The split is at the last colon, so a colon left in the host means an IPv6 address without
    // brackets. "::1:9105" is refused because its last group could be a port or part of the
    // address.
    if (host.find(':') != std::string::npos) return false;
  }
  const auto number = wholeNumber(port, 0, 65535);
  // Nothing has been written to the options before this point, so a refused text leaves both host
  // and port as they were.
  if (!number) return false;
  // An empty host, as in ":9105", keeps the value already in serveHost. The host's own spelling is
  // not checked here.
  if (!host.empty()) o.serveHost = host;
  o.servePort = static_cast<int>(*number);
  return true;
}

// "9600,19200": the items between commas; one empty item for an empty text, which every
// rule refuses.
std::vector<std::string> commaList(const std::string& text) {
  // The result has at least one item, which is what lets the --baud and --parity rules call
  // front() on their lists. Empty items are kept so that the rules can refuse them: "9600,,19200"
  // gives "9600", "" and "19200", and "9600," ends with an empty item.
  std::vector<std::string> items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    // Without a further comma the count is npos, which makes substr take the rest of the text.
    items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

// What parseOptions() needs to know of one option: whether to fetch a value for it, and how to
// check that value and store it. For an option without a value the text handed to apply is
// ignored.
struct OptionRule {
  bool takesValue;
  std::function<std::string(Options&, const std::string&)> apply;  // an error, or empty
};

// The table is built on the first call and the same map is returned from then on, so an iterator
// from one call may be compared with end() from another, as parseOptions() does. Keys include the
// two dashes. "--help", "--version" and "--" have no entry because parseOptions() handles them
// before the lookup.
const std::map<std::string, OptionRule>& optionRules() {
  static const std::map<std::string, OptionRule> rules{
      {"--port", {true, [](Options& o, const std::string& v) -> std::string {
         if (v.empty()) return "--port needs a device";
         o.port = v;
         return {};
       }}},
      {"--baud", {true, [](Options& o, const std::string& v) -> std::string {
         // Cleared first so that a repeated --baud replaces the earlier list instead of adding to
         // it.
         o.baudRates.clear();
         for (const std::string& item : commaList(v)) {
           const auto n = wholeNumber(item, 1, 4000000);
           // The message quotes the whole value, not the item that failed, so the user sees the
           // text as typed.
           if (!n) return "--baud must be a baud rate such as 9600, not '" + v + "'";
           o.baudRates.push_back(static_cast<int>(*n));
         }
         // baud holds the first rate of the list: "9600,19200" sets it to 9600. Whether more than
         // one rate is allowed depends on the command word, which may come later, so
         // parseOptions() decides that at the end.
         o.baud = o.baudRates.front();
         return {};
       }}},
      {"--parity", {true, [](Options& o, const std::string& v) -> std::string {
         // Follows the same scheme as --baud: replace the list, refuse it at the first bad item,
         // then keep its first entry as the single setting.
         o.parities.clear();
         for (const std::string& item : commaList(v)) {
           const auto parity = platform::parityFromOptionName(item);
           if (!parity) return "--parity must be none, odd, even, mark or space, not '" + v + "'";
           o.parities.push_back(*parity);
         }
         o.parity = o.parities.front();
         return {};
       }}},
      {"--rs485", {true, [](Options& o, const std::string& v) -> std::string {
         const auto mode = platform::rs485ModeFromName(v);
         if (!mode) return "--rs485 must be auto, kernel, rts or off, not '" + v + "'";
         o.rs485 = *mode;
         return {};
       }}},
      {"--address", {true, [](Options& o, const std::string& v) -> std::string {
         const auto list = protocol::parseAddressList(v);
         if (!list) return "--address must be 1 to 254, several with commas or a range such as 1-8, not '" + v + "'";
         o.addresses = *list;
         // The list alone cannot tell an address the user typed from a preset one, so the fact
         // that the option was given is kept separately.
         o.addressesGiven = true;
         return {};
       }}},
      {"--timeout", {true, [](Options& o, const std::string& v) -> std::string {
         const auto n = wholeNumber(v, 1, 60000);
         if (!n) return "--timeout must be 1 to 60000 milliseconds, not '" + v + "'";
         o.timeoutMs = static_cast<int>(*n);
         return {};
       }}},
      {"--byte-timeout", {true, [](Options& o, const std::string& v) -> std::string {
         const auto n = wholeNumber(v, 1, 60000);
         if (!n) return "--byte-timeout must be 1 to 60000 milliseconds, not '" + v + "'";
         o.byteTimeoutMs = static_cast<int>(*n);
         return {};
       }}},
      {"--retries", {true, [](Options& o, const std::string& v) -> std::string {
         // Zero is allowed here, unlike for the two time-outs, and means that a failed request is
         // not repeated.
         const auto n = wholeNumber(v, 0, 100);
         if (!n) return "--retries must be 0 to 100, not '" + v + "'";
         o.retries = static_cast<int>(*n);
         return {};
       }}},
      {"--format", {true, [](Options& o, const std::string& v) -> std::string {
         // The names are compared exactly, so "CSV" is refused.
         if (v == "text") o.format = Format::Text;
         else if (v == "csv") o.format = Format::Csv;
         else if (v == "json") o.format = Format::Json;
         else return "--format must be text, csv or json, not '" + v + "'";
         return {};
       }}},
      {"--watch", {true, [](Options& o, const std::string& v) -> std::string {
         const auto s = seconds(v);
         if (!s) return "--watch must be 0 to 86400 seconds, not '" + v + "'";
         o.watchSeconds = *s;
         return {};
       }}},
      {"--serve", {true, [](Options& o, const std::string& v) -> std::string {
         if (!serveAddress(v, o)) return "--serve must be ADDR:PORT or PORT (0 to 65535), not '" + v + "'";
         // Besides turning the server on, this flag lets the command line go without a reading:
         // parseOptions() then fills in measure and energy.
         o.serve = true;
         return {};
       }}},
      {"--save", {true, [](Options& o, const std::string& v) -> std::string {
         // An empty path is refused here because the later checks only ask whether saveTo holds a
         // value, and an empty text would count as one.
         if (v.empty()) return "--save needs a file or a folder";
         o.saveTo = v;
         return {};
       }}},
      {"--out", {true, [](Options& o, const std::string& v) -> std::string {
         if (v.empty()) return "--out needs a file";
         o.reportOut = v;
         return {};
       }}},
      {"--site", {true, [](Options& o, const std::string& v) -> std::string {
         // Any text is taken, the empty one included, so this rule has no error to return.
         o.site = v;
         return {};
       }}},
      {"--operator", {true, [](Options& o, const std::string& v) -> std::string {
         o.operatorName = v;
         return {};
       }}},
      {"--all", {false, [](Options& o, const std::string&) -> std::string {
         o.all = true;
         return {};
       }}},
      {"--yes", {false, [](Options& o, const std::string&) -> std::string {
         // Only clear-energy and apply ask for this flag; with other commands it is accepted and
         // has no effect on the checks here.
         o.yes = true;
         return {};
       }}},
  };
  return rules;
}

// The reading or write that the words after the options name.
std::string command(const std::vector<std::string>& words, Options& o) {
  // The caller must pass at least one word, since front() of an empty list is undefined;
  // parseOptions() calls this only when there are words.
  const std::string& verb = words.front();
  const std::size_t args = words.size() - 1;
  // Checks the number of arguments after the verb, both limits included, and returns the usage
  // line or an empty text. It does not look at the arguments themselves.
  auto expect = [&](std::size_t from, std::size_t to, const char* usage) -> std::string {
    if (args < from || args > to) return std::string("usage: ") + usage;
    return {};
  };
  // Stores a reading that has no arguments. Since only the first word is taken as the verb,
  // "measure energy" is refused as measure with an argument rather than read as two readings.
  auto reading = [&](ReadingKind kind) -> std::string {
    if (args != 0) return verb + " takes no arguments";
    o.readings.push_back({kind, {}});
    return {};
  };
  if (verb == "measure") return reading(ReadingKind::Measure);
  if (verb == "energy") return reading(ReadingKind::Energy);
  if (verb == "params") return reading(ReadingKind::Params);
  if (verb == "di") return reading(ReadingKind::DigitalInputs);
  // The word has two meanings, told apart by the argument count: "do" alone reads the outputs,
  // while "do 2 on" fails this test and reaches the writes below.
  if (verb == "do" && args == 0) return reading(ReadingKind::DigitalOutputs);
  if (verb == "harmonics") {
    if (args != 1) return "usage: harmonics UA|UB|UC|IA|IB|IC|all";
    ReadingChoice choice{ReadingKind::Harmonics, {}};
    const std::string which = upper(words[1]);
    // "all" matches every row and gives the six channels in table order; "ua" becomes "UA" and
    // gives one. No match leaves the list empty, which is how an unknown name is noticed.
    for (const ChannelName& c : kChannels)
      if (which == "ALL" || which == c.name) choice.channels.push_back(c.channel);
    if (choice.channels.empty()) return "harmonics takes UA, UB, UC, IA, IB, IC or all, not '" + words[1] + "'";
    o.readings.push_back(choice);
    return {};
  }

  if (verb == "scan") {
    if (args != 0) return "scan takes no arguments";
    o.scan = true;
    return {};
  }
  if (verb == "report") {
    const std::string error = expect(0, 0, "report --out FILE.pdf");
    // The verb is kept together with its arguments, so parseOptions() can tell the file commands
    // apart by front(). The file named by --out is an option and may follow the verb, so its
    // presence is checked there too.
    if (error.empty()) o.fileCommand = words;
    return error;
  }
  if (verb == "diff" || verb == "apply") {
    // For diff the second file is optional, so the stored list has two or three words, the verb
    // counted.
    const std::string error = verb == "diff" ? expect(1, 2, "diff FILE [FILE2]") : expect(1, 1, "apply FILE --yes");
    if (error.empty()) o.fileCommand = words;
    return error;
  }

  std::string error;
  // This chain checks only how many arguments a write has, not their values: "set-pt a b" passes
  // here. set-ct takes one or three, which a single range cannot express, so two are refused
  // before expect() is asked for 1 to 3.
  if (verb == "set-pt") error = expect(2, 2, "set-pt PT1 PT2");
  else if (verb == "set-ct") error = args == 2 ? "usage: set-ct CT1 [CT2 CT3]" : expect(1, 3, "set-ct CT1 [CT2 CT3]");
  else if (verb == "set-interval") error = expect(1, 1, "set-interval N (0 or manual, 1 to 10 seconds)");
  else if (verb == "set-mode") error = expect(1, 1, "set-mode energy|relay");
  else if (verb == "do") error = expect(2, 2, "do N on|off (N from 1 to 4)");
  else if (verb == "clear-energy") error = expect(0, 0, "clear-energy --yes");
  else return "unknown reading or write '" + verb + "' (see --help)";
  if (!error.empty()) return error;
  // The words are stored as typed, verb first. A filled write list is also what marks the command
  // as a write for the checks in parseOptions().
  o.write = words;
  return {};
}

}  // namespace

// Gives the same words that command() accepts as verbs, so a message built from them names what
// the user would type. A new ReadingKind needs a case here and a verb there.
const char* readingName(ReadingKind kind) {
  switch (kind) {
    case ReadingKind::Measure: return "measure";
    case ReadingKind::Energy: return "energy";
    case ReadingKind::Harmonics: return "harmonics";
    case ReadingKind::Params: return "params";
    case ReadingKind::DigitalOutputs: return "do";
    case ReadingKind::DigitalInputs: return "di";
  }
  // Reached only by a value that is none of the listed kinds; the result is then an empty text,
  // not a null pointer.
  return "";
}

// The index is not checked against the table, so a new enumerator needs its row in kChannels
// before it can be passed here.
const char* channelName(HarmonicChannel channel) { return kChannels[static_cast<int>(channel)].name; }

// Works in three stages: options are applied as they are met while other words are collected, then
// command() interprets the words, then the combinations are checked. Leaving the combinations to
// the end makes the order of arguments free, so "scan --all" and "--all scan" give the same
// result. The first error ends the parsing.
ParsedOptions parseOptions(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  Options& o = parsed.options;
  // Captures the result by reference and returns a copy of it, so options applied before the error
  // are still in it; the outcome tells the caller whether to use them.
  auto fail = [&](const std::string& error) {
    parsed.outcome = ParsedOptions::Outcome::Error;
    // The arguments quoted in it are the user's: one line, and nothing for the terminal to obey.
    parsed.error = platform::escapeControlCharacters(error);
    return parsed;
  };

  std::vector<std::string> words;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Anything that does not begin with two dashes is a word, so "-" and "-5" are words and not
    // options. The size test comes before the comparison of the first two characters.
    if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      if (!optionsEnded && (arg == "-h" || arg == "-?")) {
        // Help ends the parsing at once: errors in later arguments are not seen, while a bad
        // option before it has already been reported.
        parsed.outcome = ParsedOptions::Outcome::Help;
        return parsed;
      }
      words.push_back(arg);
      continue;
    }
    // Must come before the lookup, which has no rule for it. After it even text that starts with
    // dashes is a word, so "diff -- --old.json" can name such a file.
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help") {
      parsed.outcome = ParsedOptions::Outcome::Help;
      return parsed;
    }
    if (arg == "--version") {
      parsed.outcome = ParsedOptions::Outcome::Version;
      return parsed;
    }
    const platform::LongOption option = platform::splitLongOption(arg);
    const auto rule = optionRules().find(option.name);
    if (rule == optionRules().end()) return fail("unknown option " + option.name + " (see --help)");
    std::string value;
    // The value may stand in the argument after the option, so the index goes along with the list:
    // a value left unconsumed would be taken for a word by the loop. An error here returns before
    // the rule has changed anything.
    if (std::string error = platform::takeOptionValue(args, i, option, rule->second.takesValue, value); !error.empty())
      return fail(error);
    // Rules run in the order of the arguments, so for a repeated option the later value wins.
    if (std::string error = rule->second.apply(o, value); !error.empty()) return fail(error);
  }

  // A server may be started without any word; every other use needs one.
  if (words.empty() && !o.serve) return fail("no reading or write given (see --help)");
  if (!words.empty())
    if (std::string error = command(words, o); !error.empty()) return fail(error);

  // scan is the one command that may keep several baud rates or parities. Address lists are not
  // limited here, since readings and writes may go to several addresses too.
  if (o.scan) {
    if (o.watchSeconds || o.serve) return fail("scan runs once; --watch and --serve go with readings");
  } else {
    if (o.baudRates.size() > 1) return fail("--baud takes one baud rate; a list goes with scan");
    if (o.parities.size() > 1) return fail("--parity takes one parity; a list goes with scan");
    if (o.all) return fail("--all goes with scan");
  }
  if (!o.write.empty()) {
    // These checks keep a write from being repeated by a timer or tied to a server; front() is the
    // verb, which gives the message its subject.
    if (o.watchSeconds) return fail(o.write.front() + " is a write; --watch repeats readings only");
    if (o.serve) return fail(o.write.front() + " is a write; --serve exposes readings only");
    if (o.write.front() == "clear-energy" && !o.yes)
      return fail("clear-energy sets every energy counter to zero; add --yes to do it");
  }
  // The size test must stay first, since front() of an empty list is undefined, and the list is
  // empty for writes, scan, the file commands and a bare --serve. "--save x set-ct 600" is refused
  // by that first test.
  if (o.saveTo && (o.readings.size() != 1 || o.readings.front().kind != ReadingKind::Params || o.watchSeconds || o.serve))
    return fail("--save keeps a parameter set: it goes with params alone, without --watch and --serve");
  if (!o.fileCommand.empty()) {
    if (o.watchSeconds || o.serve) return fail(o.fileCommand.front() + " runs once; --watch and --serve go with readings");
    if (o.fileCommand.front() == "report" && !o.reportOut) return fail("report needs --out FILE.pdf");
    // One address is required however it was written: "--address 1-1" would have to yield a single
    // entry, while a range of eight is refused.
    if (o.fileCommand.front() == "report" && o.addresses.size() != 1) return fail("report is of one address");
    if (o.fileCommand.front() == "apply" && !o.yes)
      return fail("apply writes the file's parameters into the controller; add --yes to do it");
  }
  // Writes, scan and the file commands have been refused together with --serve by now, so an empty
  // reading list means that no word was given, and the default pair can be filled in.
  if (o.serve) {
    if (o.readings.empty()) o.readings = {{ReadingKind::Measure, {}}, {ReadingKind::Energy, {}}};
    // Checks the chosen reading by kind, so harmonics, params, do and di are each refused by name.
    // The default pair passes as well.
    for (const ReadingChoice& r : o.readings)
      if (r.kind != ReadingKind::Measure && r.kind != ReadingKind::Energy)
        return fail(std::string("--serve exposes measure and energy, not ") + readingName(r.kind));
  }
  // The outcome is not set on this path; it keeps the value a new ParsedOptions starts with.
  return parsed;
}

// The text is written by hand and nothing ties it to the code above. A changed option, verb, range
// or default has to be changed here too: "N from 1 to 4" for the outputs, for one, also stands in
// command()'s usage message.
std::string usageText() {
  // In a raw string line breaks and spaces are printed as they stand, and backslashes need no
  // escape. The text starts right after the opening parenthesis, so no blank line comes first, and
  // it may not contain a closing parenthesis directly followed by a double quote, which would end
  // it.
  return R"(NAME
    capctl-read - read and set the 21-step capacitor controller from the command line

SYNOPSIS
    capctl-read [OPTIONS] measure|energy|params|do|di
    capctl-read [OPTIONS] harmonics UA|UB|UC|IA|IB|IC|all
    capctl-read [OPTIONS] set-pt PT1 PT2 | set-ct CT1 [CT2 CT3] | set-interval N
                          | set-mode energy|relay | do N on|off | clear-energy --yes
    capctl-read [OPTIONS] --serve [ADDR:]PORT [measure|energy]
    capctl-read [OPTIONS] params --save FILE|FOLDER
    capctl-read [OPTIONS] diff FILE [FILE2] | apply FILE --yes
    capctl-read [OPTIONS] report --out FILE.pdf [--site TEXT] [--operator NAME]
    capctl-read [OPTIONS] [--baud LIST] [--parity LIST] [--address LIST] [--all] scan

DESCRIPTION
    A Modbus RTU master for scripts, logging and monitoring: it asks the controller
    for one block, prints the values with the texts and scales the window shows, and
    ends. The requests, checks and decoding are the communication test tool's own.

READINGS
    measure     the main face: voltages UA UB UC (V), currents IA IB IC (A), power
                factors of phases A B C, and the capacitor steps switched in (1 to 21)
    energy      the eight energy counters Ep_imp ... Eq_net (kWh, kvarh)
    harmonics C the spectrum of UA, UB, UC, IA, IB or IC (all: the six): total
                distortion, then orders 2 to 30, in % of the fundamental
    params      PT1, PT2, CT1, CT2, CT3, the display interval, the digital-output
                working mode, the energy pulse and relay settings
    do, di      the digital outputs DO1 to DO4, the digital inputs DI1 to DI4

WRITES
    Each is checked as the window checks its entries, with its message.
    set-pt PT1 PT2        PT1 0 to 2209999, PT2 100, 220 or 380
    set-ct CT1 [CT2 CT3]  each 5 to 6000
    set-interval N        automatic display interval: 0 (manual) or 1 to 10 seconds
    set-mode energy|relay the digital outputs pulse energy or work as relays
    do N on|off           switch digital output N (1 to 4)
    clear-energy          set every energy counter to zero; needs --yes

PARAMETER FILES
    params --save FILE    read the parameters, print them and keep them in FILE (UTF-8
                          JSON, the schema in capctl-parameter-set(5)); for a FOLDER,
                          each address in <address>-<YYYYMMDD-HHMMSS>.capctl.json there
    diff FILE [FILE2]     the file beside what each address holds (or beside FILE2),
                          a line per parameter, '*' before a difference; writes nothing
    apply FILE            check the file with the writes' checks (nothing is sent when
                          one refuses), then at each address: read what it holds, write
                          each changed group, its echo confirmed, read back and compare;
                          a line per change, FAILED for one that did not take; a failed
                          address never stops the next; needs --yes
    report                the commissioning report of one address as a two-page A4 PDF
                          (--out): readings, steps, energy, harmonics, parameters and the
                          traffic of its reads; --site and --operator, or those the
                          window last used

FINDING THE CONTROLLER
    scan                  search the port for controllers whose baud rate, parity and
                          address are not known: each setting of --baud (default 1200
                          to 115200) and --parity (default none, even, odd) at each
                          address of --address (default 1-247), one read of the
                          measurement block's first register each; COMMBAUD and
                          COMMPARITY first when --port is not given, then 9600 8N1,
                          then the others by how common they are. A dead address costs
                          the request's wire time and 50 ms, shortened by the answers
                          seen to 3 x their 99th percentile (at least 20 ms). Bytes
                          that are no answer are printed once per setting as garbage
                          (a wrong baud rate or parity), and that rate's other
                          parities are tried next at those addresses; an echo of the
                          request is no controller, an exception is one. Stops at the
                          first controller unless --all; several ports with commas in
                          --port; a network port over its addresses once (--timeout
                          bounds its connect). A progress line on stderr when it is
                          a terminal; Ctrl+C ends it at once. Exit 0 found, 4 nothing
                          answered

OPTIONS
    --port DEV        COMn, a device path, a name under /dev/, /dev/serial/by-id/...,
                      or socket://HOST:PORT for RTU frames as raw bytes over TCP to a
                      serial server, modbus-tcp://HOST:PORT for Modbus TCP to a gateway
                      (the address as the unit id; the connect waits at most --timeout),
                      rfc2217://HOST:PORT for RTU over Telnet with --baud and --parity
                      set on the server's far port (RFC 2217), or
                      listen://[ADDRESS]:PORT to listen (on 127.0.0.1 unless an address
                      is given) for a DTU that dials in, waiting at most --timeout for
                      it, a second caller refused while one is connected; without it,
                      COMMPORT, COMMBAUD, COMMPARITY and BYTETIMEOUT of the tool's
                      default.ini are used
    --baud N          baud rate, default 9600 (or COMMBAUD); for scan a list
                      (9600,19200)
    --parity P        none (default), odd, even, mark or space; 8 data bits, 1 stop bit;
                      for scan a list (none,even)
    --rs485 MODE      who switches an RS-485 adapter between sending and receiving:
                      kernel (the driver's RS-485 mode, RTS up while sending; a driver
                      without it fails the open), rts (this program raises RTS before
                      each request and drops it once the request has left), off (the
                      adapter switches by itself), or auto (default, or RS485 of
                      default.ini): kernel where the driver has it, else off
    --address LIST    controller address 1 to 254, default 1; several with commas or a
                      range (1-8) are read one after another; for scan the
                      addresses searched, default 1-247
    --all             with scan: every setting and address, not only the first found
    --timeout MS      wait at most MS milliseconds for a reply to begin, default 1000;
                      on a socket:// port as long for each further piece of it
    --byte-timeout MS
                      a reply whose length its request tells, and whose bytes so far
                      are a valid start of it, is not cut by a pause shorter than MS
                      milliseconds between two pieces (a USB adapter holds bytes back
                      up to its latency timer, 16 ms), default 50 (or BYTETIMEOUT); a
                      reply cut short fails MS after its last byte, and one whose
                      length cannot be known ends at the line's inter-frame silence
    --retries N       ask again up to N times after no reply or a damaged reply,
                      default 0; before each retry the line is given one more
                      time-out for a late reply to the try before, which is dropped
    --format F        text (default: name, value and unit, aligned), csv (a header line,
                      then one line per reading with an ISO-8601 time and the address) or
                      json (one object per reading, one per line)
    --watch SECONDS   repeat the reading every SECONDS until Ctrl+C, which ends it after
                      the reading in progress; a failed reading prints its error line
                      (on stderr with csv and json) and the watch goes on
    --serve [ADDR:]PORT
                      answer GET /metrics on ADDR:PORT (ADDR defaults to 127.0.0.1) in the
                      Prometheus text format with the latest measure and energy of every
                      address; the port is read every --watch SECONDS (default 10), never
                      per scrape; PORT 0 picks a free one, printed at start. A port
                      missing at the start, or lost later, is tried again every second,
                      with capctl_up 0 meanwhile. Other methods than GET and HEAD answer
                      405; a request's head must arrive within 5 seconds and an idle
                      kept-alive connection is closed after as long, so slow clients
                      cannot hold the server. An address of every interface (0.0.0.0, ::)
                      is warned of at start: a scrape needs no credentials. Energy is
                      exposed in base units: capctl_active_energy_joules (kWh times 3.6e6)
                      and capctl_reactive_energy_var_seconds (kvarh times 3.6e6)
    --save FILE       with params: keep the parameters in FILE, or a FOLDER's
                      <address>-<YYYYMMDD-HHMMSS>.capctl.json
    --out FILE        where report writes its PDF
    --site TEXT       the report's site; default: the one the window last used
    --operator NAME   the report's operator; default: the one the window last used
    --yes             confirm clear-energy and apply
    --help            this text
    --version         the version, then exit

EXIT STATUS
    0     done; for diff, no difference
    1     --serve could not listen on its address; diff found a difference; a file
          could not be saved
    2     bad argument, or a write refused by its check
    3     the port will not open (not with --serve, which waits for it); the
          message says why
    4     no reply within the time-out; for scan, no controller answered
    5     CRC error, or a reply cut short or holding fewer registers than asked for
    6     the reply came from another address or with another function, or did not confirm a write
    7     the controller answered with an exception; the message gives its code and name
    130   Ctrl+C came before every address was read or written (without --watch),
          or ended a scan
    With several addresses, the status of the first that failed. A watch or a server
    ended by Ctrl+C or SIGTERM exits with 0.

EXAMPLES
    capctl-read --port /dev/ttyUSB0 measure
    capctl-read --port /dev/ttyUSB0 --format csv --watch 60 measure >> shift.csv
    capctl-read --port /dev/ttyUSB0 --address 1-8 --format json energy
    capctl-read --port /dev/ttyUSB0 set-ct 600
    capctl-read --port /dev/ttyUSB0 --address 1-8 --serve 9105

FILES
    default.ini       the tool's settings, for the port when --port is not given: the
                      one beside the program when its folder (or that file) may be
                      written, otherwise $XDG_CONFIG_HOME/capctl-commtest/default.ini
                      (~/.config/capctl-commtest/default.ini), and always that one for
                      an installed program (/usr/bin, /usr/local/bin, ...): the file the
                      window uses
)";
}

// The std::string on the left is needed for + to join the parts, as two string literals cannot be
// added. CAPCTL_VERSION must be defined before this line is compiled. The line break at the end is
// part of the result.
std::string versionText() { return std::string("capctl-read ") + CAPCTL_VERSION + "\n"; }

}  // namespace cli
