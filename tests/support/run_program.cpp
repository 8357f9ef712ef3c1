/*
 * Feeds a child process its input through a pipe and blocks until that child has ended.
 */
#include "support/run_program.hpp"

#include <cerrno>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/fileio.hpp"

extern char** environ;

namespace kelpo::test {

int run_program(std::vector<std::string> args, std::string_view input, const std::filesystem::path& output) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  // Close-on-exec keeps the pipe's own ends out of the child; the copy that dup2 makes on standard
  // input stays open. A write end left in the child would keep it from ever seeing end of input.
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  const std::string out = output.empty() ? "/dev/null" : output.string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[0]);
  // A failed write is ignored, since the result comes from the exit status alone.
  if (rc == 0) (void)fileio::write_all(fds[1], input);
  ::close(fds[1]);
  if (rc != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Exit status 3 gives 3; a child ended by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kelpo::test
