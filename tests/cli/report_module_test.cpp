// The report's renderer as the module capctl-read loads when it writes a report: found beside
// the program's real file, never in the current folder; one that cannot be loaded is named
// with the loader's reason, and every other command works without it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/cli/cli_harness.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"

#ifndef CAPCTL_REPORT_MODULE
// A build without the window has no module (and says it cannot draw, parameter_files_test).
#define CAPCTL_REPORT_MODULE ""
#define CAPCTL_OTHER_VERSION_MODULE ""
#endif

namespace {

using namespace clitest;
namespace fs = std::filesystem;

constexpr char kModule[] = "capctl-read-report.so";

bool builtWithModule() { return fs::path(CAPCTL_REPORT_MODULE).filename() == kModule; }

// A copy of capctl-read alone in a folder of its own, run from `cwd`.
struct CopiedReader {
  TempDir home;
  fs::path program = home / "capctl-read";
  CopiedReader() { fs::copy_file(testsupport::binaryPath("capctl-read"), program); }
  ReadRun run(const TempDir& out, const fs::path& cwd, std::vector<std::string> args) const {
    args.insert(args.begin(), {"-c", "cd \"$0\" && exec \"$@\"", cwd.string(), program.string()});
    return runProgram("/bin/sh", out, args);
  }
};

struct UnloadableCase {
  const char* name;
  // Puts whatever the case needs beside the copy or in the current folder.
  std::function<void(const fs::path& beside, const fs::path& cwd)> arrange;
  // What the message says after the module's path beside the program.
  const char* reason;
};

void PrintTo(const UnloadableCase& c, std::ostream* os) { *os << c.name; }

class UnloadableModule : public ::testing::TestWithParam<UnloadableCase> {};

TEST_P(UnloadableModule, FailsTheReportWithTheReasonAndNothingElse) {
  if (!builtWithModule()) GTEST_SKIP() << "built without the window: no report module";
  TempDir dir, cwd;
  Simulator sim{dir, {"--frozen"}};
  ASSERT_TRUE(sim.ready()) << sim.process().standardError();
  const CopiedReader reader;
  GetParam().arrange(reader.home.path(), cwd.path());

  // Refused before the port is opened: a port that is not there is not named.
  const fs::path pdf = dir / "report.pdf";
  const ReadRun report = reader.run(dir, cwd.path(), {"--port", (dir / "no-port").string(), "report", "--out", pdf.string()});
  EXPECT_EQ(report.status, 1) << report.err;
  EXPECT_NE(report.err.find(std::string("capctl-read: report: cannot load ") + kModule +
                            ", the module that draws the PDF: " + (reader.home / kModule).string() + ": " +
                            GetParam().reason),
            std::string::npos)
      << report.err;
  EXPECT_EQ(report.err.find("no-port"), std::string::npos) << report.err;
  EXPECT_FALSE(fs::exists(pdf));

  expectFrozenMeasure(reader.run(dir, cwd.path(), {"--port", sim.link().string(), "measure"}));
  EXPECT_EQ(reader.run(dir, cwd.path(), {"--help"}).status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Modules, UnloadableModule,
    ::testing::Values(
        UnloadableCase{"Missing", [](const fs::path&, const fs::path&) {},
                       "cannot open shared object file: No such file or directory"},
        // Someone who may write the current folder does not choose the code the program loads.
        UnloadableCase{"OnlyInTheCurrentFolder",
                       [](const fs::path&, const fs::path& cwd) { fs::copy_file(CAPCTL_REPORT_MODULE, cwd / kModule); },
                       "cannot open shared object file: No such file or directory"},
        UnloadableCase{"NotALibrary",
                       [](const fs::path& beside, const fs::path&) {
                         testsupport::writeBytes(beside / kModule, std::string(200, 'x'));
                       },
                       "invalid ELF header"},
        UnloadableCase{"OfAnotherVersion",
                       [](const fs::path& beside, const fs::path&) {
                         fs::copy_file(CAPCTL_OTHER_VERSION_MODULE, beside / kModule);
                       },
                       "it is of version 0.0.0, this capctl-read of "}),
    [](const auto& info) { return std::string(info.param.name); });

// Started through a symbolic link in another folder, capctl-read finds the module beside its
// real file (the build folder's), and draws.
TEST(ReportModule, IsFoundBesideTheProgramsRealFile) {
  if (!builtWithModule()) GTEST_SKIP() << "built without the window: no report module";
  TempDir dir;
  Simulator sim{dir, {"--frozen"}};
  ASSERT_TRUE(sim.ready()) << sim.process().standardError();
  const fs::path link = dir / "capctl-read";
  fs::create_symlink(testsupport::binaryPath("capctl-read"), link);
  const fs::path pdf = dir / "report.pdf";
  const ReadRun report = runProgram(link.string(), dir, {"--port", sim.link().string(), "report", "--out", pdf.string()});
  ASSERT_EQ(report.status, 0) << report.err;
  EXPECT_EQ(testsupport::readBytes(pdf).substr(0, 5), "%PDF-");
}

}  // namespace
