// The process ends with tasks still hashing (the program never waits for them): it must end
// cleanly, not crash in the crypto library's own clean-up.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

TEST(CryptoLibrary, AProcessEndingWhileItsTasksHashEndsCleanly) {
  const std::string helper = KELPO_EXIT_WHILE_HASHING;
  // Without the library kept to the end, about three ends in four crashed (SIGSEGV or SIGBUS).
  for (int run = 0; run < 30; ++run) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      execl(helper.c_str(), helper.c_str(), "4", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "run " << run << ": "
        << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                : "exit status " + std::to_string(WEXITSTATUS(status)));
  }
}

}  // namespace
