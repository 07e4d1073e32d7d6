// capctl-read's report drawn by the window's renderer, which lives in a module of its own
// (cli/pdf/report_module.cpp, over Qt's GUI libraries): loaded when a report is asked for, so
// that every other command starts without those libraries.
#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "cli/app.h"
#include "cli/pdf/report_module.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

// Where the module may be: beside the program (the build folder), then in the package's
// private library folder, CAPCTL_REPORT_MODULE_DIR from the program's folder. Both from the
// program's own path, never from the environment or the current folder, which someone other
// than the program's owner may choose.
std::vector<fs::path> moduleCandidates(std::string& whyNot) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) {
    whyNot = "cannot find the program's folder, /proc/self/exe: " + ec.message();
    return {};
  }
  const fs::path dir = exe.parent_path();
  return {dir / kReportModuleFile, (dir / CAPCTL_REPORT_MODULE_DIR / kReportModuleFile).lexically_normal()};
}

ReportWriter loadReportWriter(std::string& whyNot) {
  std::string reasons;
  const auto tried = [&](const fs::path& module, const std::string& why) {
    reasons += (reasons.empty() ? "" : "; ") + (why.starts_with(module.string()) ? why : module.string() + ": " + why);
  };
  const std::vector<fs::path> candidates = moduleCandidates(reasons);
  for (const fs::path& candidate : candidates) {
    // Never closed: Qt is not made to be unloaded, and the process ends after its report.
    void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      tried(candidate, ::dlerror());
      continue;
    }
    const auto entry = reinterpret_cast<decltype(&capctl_read_report_writer)>(::dlsym(module, kReportModuleEntry));
    if (!entry) {
      tried(candidate, ::dlerror());
      continue;
    }
    std::string refused;
    if (const ReportModuleWriter writer = entry(CAPCTL_VERSION, &refused)) return writer;
    tried(candidate, refused);
  }
  whyNot = std::string("cannot load ") + kReportModuleFile + ", the module that draws the PDF: " + reasons;
  return {};
}

}  // namespace

void installReportWriter() { setReportWriterLoader(loadReportWriter); }

}  // namespace cli
