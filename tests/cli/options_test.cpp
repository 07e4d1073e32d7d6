// The command line: what each option and word sets, every bad argument with its message and
// exit status 2, and --help in step with the manual page.
#include "cli/options.h"

#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/cli/cli_harness.h"
#include "tests/support/fixtures.h"

namespace {

using cli::Options;
using cli::ParsedOptions;
using cli::ReadingKind;

// args are the words after the program name. check looks at just the fields its case is about, and
// name ends up in the test's name, so it must be unique in the table.
struct AcceptedCase {
  const char* name;
  std::vector<std::string> args;
  std::function<void(const Options&)> check;
};

class AcceptedOptions : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedOptions, SetWhatTheySay) {
  const ParsedOptions parsed = cli::parseOptions(GetParam().args);
  ASSERT_EQ(parsed.outcome, ParsedOptions::Outcome::Run) << parsed.error;
  GetParam().check(parsed.options);
}

// A leading minus sign alone does not make an option: in set-pt -1 380 the -1 stays a word of the
// write, and the parser accepts it without judging its range.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, AcceptedOptions,
    ::testing::Values(
        AcceptedCase{"Defaults", {"measure"},
                     [](const Options& o) {
                       // These stay unset instead of taking a default, so a value that was given
                       // can be told from one that was not.
                       EXPECT_FALSE(o.port);
                       EXPECT_FALSE(o.baud);
                       EXPECT_FALSE(o.parity);
                       EXPECT_FALSE(o.rs485);
                       EXPECT_EQ(o.addresses, std::vector<int>{1});
                       EXPECT_EQ(o.timeoutMs, 1000);
                       EXPECT_FALSE(o.byteTimeoutMs);
                       EXPECT_EQ(o.retries, 0);
                       EXPECT_EQ(o.format, cli::Format::Text);
                       EXPECT_FALSE(o.watchSeconds);
                       EXPECT_FALSE(o.serve);
                       ASSERT_EQ(o.readings.size(), 1u);
                       EXPECT_EQ(o.readings[0].kind, ReadingKind::Measure);
                     }},
        AcceptedCase{"PortBaudParity", {"--port", "/dev/ttyUSB0", "--baud", "19200", "--parity", "even", "energy"},
                     [](const Options& o) {
                       EXPECT_EQ(o.port, "/dev/ttyUSB0");
                       EXPECT_EQ(o.baud, 19200);
                       EXPECT_EQ(o.parity, platform::Parity::Even);
                       EXPECT_EQ(o.readings.at(0).kind, ReadingKind::Energy);
                     }},
        AcceptedCase{"Rs485Rts", {"--rs485", "rts", "measure"},
                     [](const Options& o) { EXPECT_EQ(o.rs485, platform::Rs485Mode::Rts); }},
        AcceptedCase{"Rs485KernelInline", {"measure", "--rs485=kernel"},
                     [](const Options& o) { EXPECT_EQ(o.rs485, platform::Rs485Mode::Kernel); }},
        AcceptedCase{"ValuesAfterEqualsAndOptionsAfterTheWord", {"params", "--address=7", "--timeout=250", "--parity=space"},
                     [](const Options& o) {
                       EXPECT_EQ(o.addresses, std::vector<int>{7});
                       EXPECT_EQ(o.timeoutMs, 250);
                       EXPECT_EQ(o.parity, platform::Parity::Space);
                       EXPECT_EQ(o.readings.at(0).kind, ReadingKind::Params);
                     }},
        AcceptedCase{"ByteTimeout", {"--byte-timeout", "16", "measure"},
                     [](const Options& o) { EXPECT_EQ(o.byteTimeoutMs, 16); }},
        AcceptedCase{"AddressListAndRange", {"--address", "1,3,5-7,254", "di"},
                     [](const Options& o) { EXPECT_EQ(o.addresses, (std::vector<int>{1, 3, 5, 6, 7, 254})); }},
        AcceptedCase{"AddressBusOfEight", {"--address", "1-8", "measure"},
                     [](const Options& o) { EXPECT_EQ(o.addresses, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8})); }},
        AcceptedCase{"HarmonicsAllIsTheSixInCatalogueOrder", {"harmonics", "all"},
                     [](const Options& o) {
                       using C = cli::HarmonicChannel;
                       EXPECT_EQ(o.readings.at(0).channels, (std::vector<C>{C::UA, C::UB, C::UC, C::IA, C::IB, C::IC}));
                     }},
        AcceptedCase{"DoAloneIsAReading", {"do"},
                     [](const Options& o) {
                       // do is both a reading and a write, and the words after it decide: none
                       // gives a DigitalOutputs reading, while do 2 on is a write.
                       EXPECT_EQ(o.readings.at(0).kind, ReadingKind::DigitalOutputs);
                       EXPECT_TRUE(o.write.empty());
                     }},
        AcceptedCase{"DoWithArgumentsIsAWrite", {"do", "2", "on"},
                     [](const Options& o) {
                       EXPECT_TRUE(o.readings.empty());
                       EXPECT_EQ(o.write, (std::vector<std::string>{"do", "2", "on"}));
                     }},
        AcceptedCase{"NegativeNumberIsAWordNotAnOption", {"set-pt", "-1", "380"},
                     [](const Options& o) { EXPECT_EQ(o.write, (std::vector<std::string>{"set-pt", "-1", "380"})); }},
        AcceptedCase{"WatchInFractionsOfASecond", {"--watch", "0.5", "--format", "csv", "measure"},
                     [](const Options& o) {
                       // 0.5 has an exact binary form, so it can be compared with EXPECT_EQ.
                       EXPECT_EQ(o.watchSeconds, 0.5);
                       EXPECT_EQ(o.format, cli::Format::Csv);
                     }},
        AcceptedCase{"ServeAPortAloneBindsLoopbackAndReadsMeasureAndEnergy", {"--serve", "9105"},
                     [](const Options& o) {
                       // A port with no address binds loopback only. Because no reading was named,
                       // the list is filled with two; naming one, as in the next case, replaces
                       // both.
                       EXPECT_TRUE(o.serve);
                       EXPECT_EQ(o.serveHost, "127.0.0.1");
                       EXPECT_EQ(o.servePort, 9105);
                       ASSERT_EQ(o.readings.size(), 2u);
                       EXPECT_EQ(o.readings[0].kind, ReadingKind::Measure);
                       EXPECT_EQ(o.readings[1].kind, ReadingKind::Energy);
                     }},
        AcceptedCase{"ServeWithColonOnly", {"--serve", ":9105", "energy"},
                     [](const Options& o) {
                       EXPECT_EQ(o.serveHost, "127.0.0.1");
                       EXPECT_EQ(o.readings.size(), 1u);
                     }},
        AcceptedCase{"ServeEveryInterface", {"--serve", "0.0.0.0:9105"},
                     [](const Options& o) { EXPECT_EQ(o.serveHost, "0.0.0.0"); }},
        AcceptedCase{"ServeIpv6Loopback", {"--serve", "[::1]:9105"},
                     [](const Options& o) {
                       // The brackets keep the colons of an IPv6 address apart from the one before
                       // the port and are not part of serveHost: [::1]:9105 gives ::1 and 9105.
                       EXPECT_EQ(o.serveHost, "::1");
                       EXPECT_EQ(o.servePort, 9105);
                     }},
        AcceptedCase{"ClearEnergyWithYes", {"clear-energy", "--yes"},
                     [](const Options& o) { EXPECT_EQ(o.write, std::vector<std::string>{"clear-energy"}); }}),
    [](const auto& info) { return std::string(info.param.name); });

// error is the entire message, compared for equality, so a reworded message has to be changed here
// too. The program name is not part of it; capctl-read puts that in front when it prints.
struct RefusedCase {
  const char* name;
  std::vector<std::string> args;
  std::string error;
};

class RefusedOptions : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedOptions, AreOneLineWithTheReason) {
  const ParsedOptions parsed = cli::parseOptions(GetParam().args);
  EXPECT_EQ(parsed.outcome, ParsedOptions::Outcome::Error);
  EXPECT_EQ(parsed.error, GetParam().error);
}

// Addresses 0 and 255 lie just outside the limits of 1 to 254, and a range has to rise: 8-1 is
// refused where 1-8 gives eight addresses. Words are case-sensitive, so RTS is refused where rts
// is accepted. In the last two cases control bytes are spelled out, byte 01 as \x01 and a line
// break as \n, while byte F6 passes unchanged.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, RefusedOptions,
    ::testing::Values(
        RefusedCase{"Nothing", {}, "no reading or write given (see --help)"},
        RefusedCase{"UnknownOption", {"--bogus", "measure"}, "unknown option --bogus (see --help)"},
        RefusedCase{"MissingValue", {"measure", "--port"}, "--port needs a value"},
        RefusedCase{"EmptyPort", {"--port=", "measure"}, "--port needs a device"},
        RefusedCase{"BaudNotANumber", {"--baud", "fast", "measure"}, "--baud must be a baud rate such as 9600, not 'fast'"},
        RefusedCase{"BaudZero", {"--baud", "0", "measure"}, "--baud must be a baud rate such as 9600, not '0'"},
        RefusedCase{"ParityUnknown", {"--parity", "N", "measure"},
                    "--parity must be none, odd, even, mark or space, not 'N'"},
        RefusedCase{"Rs485Unknown", {"--rs485", "RTS", "measure"},
                    "--rs485 must be auto, kernel, rts or off, not 'RTS'"},
        RefusedCase{"AddressZero", {"--address", "0", "measure"},
                    "--address must be 1 to 254, several with commas or a range such as 1-8, not '0'"},
        RefusedCase{"Address255", {"--address", "255", "measure"},
                    "--address must be 1 to 254, several with commas or a range such as 1-8, not '255'"},
        RefusedCase{"AddressRangeBackwards", {"--address", "8-1", "measure"},
                    "--address must be 1 to 254, several with commas or a range such as 1-8, not '8-1'"},
        RefusedCase{"AddressEmptyItem", {"--address", "1,,2", "measure"},
                    "--address must be 1 to 254, several with commas or a range such as 1-8, not '1,,2'"},
        RefusedCase{"TimeoutZero", {"--timeout", "0", "measure"}, "--timeout must be 1 to 60000 milliseconds, not '0'"},
        RefusedCase{"ByteTimeoutZero", {"--byte-timeout", "0", "measure"},
                    "--byte-timeout must be 1 to 60000 milliseconds, not '0'"},
        RefusedCase{"ByteTimeoutInSeconds", {"--byte-timeout", "0.05", "measure"},
                    "--byte-timeout must be 1 to 60000 milliseconds, not '0.05'"},
        RefusedCase{"RetriesNegative", {"--retries", "-1", "measure"}, "--retries must be 0 to 100, not '-1'"},
        RefusedCase{"FormatUnknown", {"--format", "xml", "measure"}, "--format must be text, csv or json, not 'xml'"},
        RefusedCase{"WatchNegative", {"--watch", "-1", "measure"}, "--watch must be 0 to 86400 seconds, not '-1'"},
        RefusedCase{"WatchNotANumber", {"--watch", "1s", "measure"}, "--watch must be 0 to 86400 seconds, not '1s'"},
        RefusedCase{"ServePortTooLarge", {"--serve", "127.0.0.1:70000"},
                    "--serve must be ADDR:PORT or PORT (0 to 65535), not '127.0.0.1:70000'"},
        RefusedCase{"ServeWithoutPort", {"--serve", "localhost:"},
                    "--serve must be ADDR:PORT or PORT (0 to 65535), not 'localhost:'"},
        RefusedCase{"YesTakesNoValue", {"--yes=1", "clear-energy"}, "--yes takes no value"},
        RefusedCase{"UnknownWord", {"read"}, "unknown reading or write 'read' (see --help)"},
        RefusedCase{"ReadingWithArguments", {"measure", "UA"}, "measure takes no arguments"},
        RefusedCase{"HarmonicsWithoutChannel", {"harmonics"}, "usage: harmonics UA|UB|UC|IA|IB|IC|all"},
        RefusedCase{"HarmonicsUnknownChannel", {"harmonics", "UD"},
                    "harmonics takes UA, UB, UC, IA, IB, IC or all, not 'UD'"},
        RefusedCase{"SetPtOneValue", {"set-pt", "35000"}, "usage: set-pt PT1 PT2"},
        RefusedCase{"SetCtTwoValues", {"set-ct", "600", "700"}, "usage: set-ct CT1 [CT2 CT3]"},
        RefusedCase{"DoOneArgument", {"do", "1"}, "usage: do N on|off (N from 1 to 4)"},
        RefusedCase{"WriteUnderWatch", {"--watch", "5", "set-ct", "600"}, "set-ct is a write; --watch repeats readings only"},
        RefusedCase{"WriteUnderServe", {"--serve", "9105", "do", "1", "on"}, "do is a write; --serve exposes readings only"},
        RefusedCase{"ServeOfParams", {"--serve", "9105", "params"}, "--serve exposes measure and energy, not params"},
        RefusedCase{"ClearEnergyWithoutYes", {"clear-energy"},
                    "clear-energy sets every energy counter to zero; add --yes to do it"},
        // Found by fuzzing: an argument's line break made the one line two, and its control
        // characters reached the terminal as they were.
        RefusedCase{"ControlCharactersShownEscaped", {"s\x01\xF6\n"},
                    "unknown reading or write 's\\x01\xF6\\n' (see --help)"},
        RefusedCase{"AnEscapeSequenceShownEscaped", {"--baud", "\x1B[2J", "measure"},
                    "--baud must be a baud rate such as 9600, not '\\x1B[2J'"}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs the real program. The port path does not exist, so an attempt to open it would show in the
// message; status 2 with just this line means the arguments are judged first.
TEST(CommandLine, ABadArgumentExitsTwoWithOneLineAndTouchesNoPort) {
  clitest::TempDir dir;
  const clitest::ReadRun r = clitest::runRead(dir, {"--port", (dir / "nothing-here").string(), "--baud", "fast", "measure"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "capctl-read: --baud must be a baud rate such as 9600, not 'fast'\n");
}

// --help against docs/man/capctl-read.1: the same options, readings, writes and exit
// statuses, with the same descriptions once line breaks and roff markup are gone.
std::string collapse(const std::string& text) {
  // Runs of blanks, tabs and line breaks become one space, and those at either end go: two blanks,
  // a, a line break, a tab, b and a blank give "a b".
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\t') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Removes the font switches \fB, \fI, \fR and \fP, turns \- into a plain hyphen and drops the \%
// marks, so \fB\-\-port\fR becomes --port.
std::string plainRoff(std::string line) {
  line = std::regex_replace(line, std::regex(R"(\\f[BIRP])"), "");
  line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
  line = std::regex_replace(line, std::regex(R"(\\%)"), "");
  return line;
}

// Reads one section of the usage text into a map from option or number to its description. A
// non-blank line with no indent is a heading and switches inside on or off; an item starts four
// spaces in; lines indented by eight or more carry on its description. Other lines, blank ones
// included, end the item.
std::map<std::string, std::string> helpSection(const std::string& help, const std::string& name) {
  std::map<std::string, std::string> items;
  std::istringstream in(help);
  bool inside = false;
  std::string key, line;
  // One space separates an option from its argument, and two or more start the description: "
  // --port DEV  Serial port" gives --port, DEV and Serial port. The argument has its own group so
  // that it stays out of the description.
  static const std::regex item(R"(    (--[a-z][a-z0-9-]*|\d+)(?: ([^ ].*?))?(?:  +(.*))?)");
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != ' ') {
      inside = line == name;
      continue;
    }
    if (!inside) continue;
    std::smatch m;
    if (std::regex_match(line, m, item)) {
      key = m[1];
      items[key] = m[3];
    } else if (!key.empty() && line.rfind("        ", 0) == 0) {
      items[key] += " " + line;
    } else {
      key.clear();
    }
  }
  for (auto& [k, v] : items) v = collapse(v);
  return items;
}

// The counterpart of helpSection for roff source, giving a map of the same shape so that the two
// compare with ==. .SH enters or leaves the section, .TP announces that the next line is a tag,
// and the lines after the tag are its description until another .TP, .PP or .SH.
std::map<std::string, std::string> manSection(const std::string& man, const std::string& name) {
  std::map<std::string, std::string> items;
  std::istringstream in(man);
  bool inside = false, tag = false;
  std::string key, line;
  while (std::getline(in, line)) {
    if (line.rfind(".SH", 0) == 0) {
      // A heading of two words is quoted in roff, as in .SH "EXIT STATUS", so both forms are
      // accepted.
      inside = line == ".SH " + name || line == ".SH \"" + name + "\"";
      key.clear();
      continue;
    }
    if (!inside) continue;
    if (line == ".TP") {
      tag = true;
      continue;
    }
    if (line.rfind(".PP", 0) == 0) {
      key.clear();
      continue;
    }
    if (tag) {
      tag = false;
      std::smatch m;
      // The .B, .BI or .BR macro comes off first, then the escapes, since the pattern below wants
      // the dashes at the start of the line: .BI \-\-port " DEV" ends as the key --port.
      const std::string plain = plainRoff(std::regex_replace(line, std::regex(R"(^\.B[IR]? )"), ""));
      // plain is a named string because m points into it. A tag that is neither an option nor a
      // number clears key, and its description is left out.
      if (std::regex_search(plain, m, std::regex(R"(^(--[a-z][a-z0-9-]*|\d+))"))) key = m[1];
      else key.clear();
      continue;
    }
    if (!key.empty()) items[key] += " " + plainRoff(line);
  }
  for (auto& [k, v] : items) v = collapse(v);
  return items;
}

// An unreadable file gives an empty text and so no items, which the section comparisons below
// report as a mismatch.
std::string manPage() {
  std::ifstream in(testsupport::fixturePath("../../docs/man/capctl-read.1"));
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Since --help has to print exactly usageText(), the tests below can call that function and need
// not run the program.
TEST(Manual, HelpIsTheUsageText) {
  clitest::TempDir dir;
  const clitest::ReadRun r = clitest::runRead(dir, {"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, cli::usageText());
}

TEST(Manual, OptionsMatchTheManualPage) {
  const auto help = helpSection(cli::usageText(), "OPTIONS");
  const auto man = manSection(manPage(), "OPTIONS");
  // Two empty maps would compare equal, so a pattern that no longer fits the usage text has to
  // fail here.
  ASSERT_FALSE(help.empty());
  EXPECT_EQ(help, man);
  // ... and the parser knows every one of them.
  for (const auto& [option, text] : help) {
    if (option == "--help") continue;
    // Given alone, a known option may still be an error, such as "--port needs a value"; what may
    // not come back is a message that begins with "unknown option". rfind from position 0 returns
    // 0 only for such a beginning.
    EXPECT_NE(cli::parseOptions({option}).error.rfind("unknown option", 0), 0u) << option;
  }
}

TEST(Manual, ExitStatusesMatchTheManualPage) {
  const auto help = helpSection(cli::usageText(), "EXIT STATUS");
  const auto man = manSection(manPage(), "EXIT STATUS");
  // The fixed count catches a status lost from both texts at once; it has to change when an exit
  // status is added or removed.
  EXPECT_EQ(help.size(), 9u);
  EXPECT_EQ(help, man);
}

TEST(Manual, ReadingsAndWritesMatchTheManualPage) {
  // Cleaned as a whole so that a word written with roff hyphens, such as set\-pt, is found as
  // set-pt.
  const std::string man = plainRoff(manPage());
  const std::string help = cli::usageText();
  for (const char* word : {"measure", "energy", "harmonics", "params", "do", "di", "set-pt", "set-ct", "set-interval",
                           "set-mode", "clear-energy", "UA|UB|UC|IA|IB|IC|all", "energy|relay", "on|off"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
    EXPECT_NE(man.find(word), std::string::npos) << word;
  }
}

}  // namespace
