#include "support/fsync_log.hpp"

#include <mutex>
#include <string>

#include <sys/syscall.h>
#include <unistd.h>

namespace kelpo::test {
namespace {
std::mutex g_mutex;
std::vector<std::filesystem::path> g_flushed;
}  // namespace

void note_flushed(int fd) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
  std::lock_guard g(g_mutex);
  g_flushed.emplace_back(n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string());
}

void clear_flushed() {
  std::lock_guard g(g_mutex);
  g_flushed.clear();
}

std::vector<std::filesystem::path> flushed() {
  std::lock_guard g(g_mutex);
  return g_flushed;
}

}  // namespace kelpo::test

// Defined in the test program, these take the place of the C library's for all of its code.
extern "C" int fsync(int fd) {
  kelpo::test::note_flushed(fd);
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) {
  kelpo::test::note_flushed(fd);
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}
