// capctl-read: the controller from the command line.
#include <signal.h>

#include <iostream>

#include "cli/app.h"

namespace cli {
// From cli/pdf/: where report finds its renderer, if the build has one.
void installReportWriter();
}  // namespace cli

int main(int argc, char** argv) {
  cli::installReportWriter();
  // A closed pipe shows as a failed write, which ends a watch, rather than as a signal.
  ::signal(SIGPIPE, SIG_IGN);
  return cli::run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
