// The program's command line: which words answer without a window, and the texts they print.
#include "ui/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ui::CommandLineAction;

// Checks which arguments open the window and which only print, and then the printed texts
// themselves. A table pairs argument lists, without the program's name, with the action expected
// for them; a row's name becomes the test's name. The other tests hold the version against a
// pattern, look for passages in the help, and compare the complaints word for word.
struct ActionCase {
  const char* name;
  std::vector<std::string> args;
  CommandLineAction action;
};

class CommandLineActionTable : public ::testing::TestWithParam<ActionCase> {};

TEST_P(CommandLineActionTable, Decides) {
  EXPECT_EQ(ui::commandLineAction(GetParam().args), GetParam().action);
}

// The first word that matches exactly decides: "--bogus" is passed over and the "--help" after it
// counts, while "--version" before "--help" prints the version. "--helpme" and "--version=2" match
// neither word and so open the window.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineActionTable,
    ::testing::Values(ActionCase{"NoArgumentsStartTheWindow", {}, CommandLineAction::RunWindow},
                      ActionCase{"Help", {"--help"}, CommandLineAction::PrintHelp},
                      ActionCase{"ShortHelp", {"-h"}, CommandLineAction::PrintHelp},
                      ActionCase{"Version", {"--version"}, CommandLineAction::PrintVersion},
                      ActionCase{"UnknownOptionStartsTheWindow", {"--bogus"}, CommandLineAction::RunWindow},
                      ActionCase{"QtOptionStartsTheWindow", {"-platform", "offscreen"},
                                 CommandLineAction::RunWindow},
                      ActionCase{"HelpAfterAnUnknownArgument", {"--bogus", "--help"}, CommandLineAction::PrintHelp},
                      ActionCase{"FirstOfVersionAndHelpDecides", {"--version", "--help"},
                                 CommandLineAction::PrintVersion},
                      ActionCase{"FirstOfHelpAndVersionDecides", {"--help", "--version"},
                                 CommandLineAction::PrintHelp},
                      ActionCase{"LongerWordIsNotHelp", {"--helpme"}, CommandLineAction::RunWindow},
                      ActionCase{"VersionTakesNoValue", {"--version=2"}, CommandLineAction::RunWindow}),
    [](const ::testing::TestParamInfo<ActionCase>& info) { return std::string(info.param.name); });

// The install test compares it with the package's version.
TEST(CommandLineTexts, VersionIsOneLineWithTheProgramAndItsVersion) {
  // MatchesRegex has to match the whole text, so a second line or a missing newline at the end
  // fails.
  EXPECT_THAT(ui::versionText(), ::testing::MatchesRegex("capctl-commtest [0-9]+\\.[0-9]+\\.[0-9]+\n"));
}

TEST(CommandLineTexts, HelpNamesTheOptionsAndTheSettingsFileInUse) {
  const std::string help = ui::helpText({"/home/tech/.config/capctl-commtest/default.ini", "/usr/bin/default.ini"});
  // Searching backwards from position 0 can match only at the start, so the help must begin with
  // these words.
  EXPECT_EQ(help.rfind("Usage: capctl-commtest", 0), 0u);
  for (const char* word : {"--help", "-h", "--version", "$XDG_CONFIG_HOME/capctl-commtest/default.ini",
                           "~/.config/capctl-commtest/default.ini", "TOLVEK21路控制器通讯测试软件"})
    EXPECT_NE(help.find(word), std::string::npos) << word;
  // The newline in the search text makes sure that the path ends the line, with nothing added to
  // it.
  EXPECT_NE(help.find("This copy uses /home/tech/.config/capctl-commtest/default.ini\n"), std::string::npos);
}

TEST(CommandLineTexts, EachLeftOverArgumentIsReportedOnItsOwnLine) {
  EXPECT_TRUE(ui::unknownArgumentComplaints({}).empty());
  EXPECT_EQ(ui::unknownArgumentComplaints({"--bogus", "file.ini"}),
            (std::vector<std::string>{"capctl-commtest: unknown argument '--bogus' ignored (see --help)",
                                      "capctl-commtest: unknown argument 'file.ini' ignored (see --help)"}));
  // As the other programs' refusals, found by fuzzing theirs: one line each, nothing for the
  // terminal to obey.
  EXPECT_EQ(ui::unknownArgumentComplaints({"a\nb\x1B[2J"}),
            std::vector<std::string>{"capctl-commtest: unknown argument 'a\\nb\\x1B[2J' ignored (see --help)"});
}

}  // namespace
