/*
 * Both entry points fork, and the child leaves through _exit, so exit handlers and buffers
 * inherited from the parent do not run a second time. The parent makes every random choice before
 * the fork, then waits by the clock or by counting inotify events, kills, and reaps the child
 * before returning.
 */
#include "support/killer.hpp"

#include <stdexcept>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kelpo::test {

Killer::Killer() : Killer(std::random_device{}()) {}

namespace {

// A rename inside the folder counts as two changes, one moved-from and one moved-to.
constexpr std::uint32_t kChanges = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE;
constexpr int kMostChanges = 20;

// Waits until `count` changes were reported (or the waiting takes too long).
void wait_for_changes(int watch, int count) {
  alignas(inotify_event) char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (count > 0 && std::chrono::steady_clock::now() < deadline) {
    pollfd p{watch, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::read(watch, buffer, sizeof buffer);
    // One read can return several events of different lengths, so each step adds the name length.
    // With 2 changes left and 3 events read, the walk stops after the second.
    for (ssize_t at = 0; at < n && count > 0; --count)
      at += static_cast<ssize_t>(sizeof(inotify_event) + reinterpret_cast<const inotify_event*>(buffer + at)->len);
  }
}

}  // namespace

void Killer::run_and_kill(const std::function<void(std::uint64_t)>& write, std::uint64_t first,
                          std::chrono::microseconds longest, const std::optional<std::filesystem::path>& folder) {
  int watch = -1;
  // The watch has to exist before the fork, or the child's first changes could be missed.
  if (folder && std::uniform_int_distribution<int>(0, 1)(m_random) == 1) {
    watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || ::inotify_add_watch(watch, folder->c_str(), kChanges) < 0)
      throw std::runtime_error("cannot watch " + folder->string());
  }
  const auto wait =
      std::chrono::microseconds(std::uniform_int_distribution<std::int64_t>(0, longest.count())(m_random));
  const int changes = std::uniform_int_distribution<int>(1, kMostChanges)(m_random);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    try {
      for (std::uint64_t i = first;; ++i) write(i);
    } catch (...) {
    }
    ::_exit(3);
  }
  if (watch >= 0) {
    wait_for_changes(watch, changes);
    ::close(watch);
  } else {
    std::this_thread::sleep_for(wait);
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

int Killer::in_child(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int code = 3;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  int status = 0;
  // A signal death gives -1 and an exception gives 3. Only the low 8 bits of the body's result
  // survive, so 256 reads as 0.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace kelpo::test
