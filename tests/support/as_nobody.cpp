// Running a piece of a test as nobody.
#include "tests/support/as_nobody.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// Forks a child that gives up its rights, runs the work and writes the text to a pipe; the parent
// reads to the end, then reaps the child and accepts the text only on exit code 0.
std::optional<std::string> runAsNobody(const std::function<std::string()>& work) {
  const passwd* nobody = getpwnam("nobody");
  if (!nobody) return std::nullopt;
  const group* nogroup = getgrnam("nogroup");
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nogroup ? nogroup->gr_gid : nobody->pw_gid;
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return std::nullopt;
  }
  if (child == 0) {
    ::close(fds[0]);
    // Groups go first: once the user id is dropped, the process may no longer change them.
    if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) _exit(3);
    const std::string out = work();
    if (::write(fds[1], out.data(), out.size()) != static_cast<ssize_t>(out.size())) _exit(4);
    _exit(0);
  }
  ::close(fds[1]);
  std::string all;
  char buffer[512];
  // Read before waitpid: a child with more text than the pipe holds would otherwise block forever.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return all;
}

}  // namespace testsupport
