/*
 * Forks a child that gives up root, if it has it, runs the check and reports through its exit
 * code.
 */
#include "support/other_user.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kelpo::test {

int in_child_as_other_user(std::initializer_list<std::filesystem::path> folders, const std::function<bool()>& body) {
  if (::geteuid() == 0)
    for (const auto& folder : folders) ::chmod(folder.c_str(), 0777);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Group before user, since setuid gives up the right to change groups.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace kelpo::test
