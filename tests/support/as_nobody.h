// Running a piece of a test as the unprivileged user nobody, in a child process.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace testsupport {

// Forks; the child drops every group and becomes nobody (nogroup), runs `work` and hands its
// text back through a pipe. Empty when the child could not be made or could not become nobody.
std::optional<std::string> runAsNobody(const std::function<std::string()>& work);

}  // namespace testsupport
