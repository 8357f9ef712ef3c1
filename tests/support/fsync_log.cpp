#include "support/fsync_log.hpp"

#include <memory>
#include <mutex>
#include <string>

#include <sys/syscall.h>
#include <unistd.h>

namespace kelpo::test {
namespace {
std::mutex g_mutex;
std::vector<std::filesystem::path> g_flushed;
std::shared_ptr<const std::function<void(const std::filesystem::path&)>> g_hook;

std::filesystem::path path_of(int fd) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// After the real flush: the hook, outside the lock (it may flush files itself).
void after_flush(int fd) {
  std::shared_ptr<const std::function<void(const std::filesystem::path&)>> hook;
  {
    std::lock_guard g(g_mutex);
    hook = g_hook;
  }
  if (hook) (*hook)(path_of(fd));
}
}  // namespace

void note_flushed(int fd) {
  std::filesystem::path path = path_of(fd);
  std::lock_guard g(g_mutex);
  g_flushed.push_back(std::move(path));
}

void on_flushed(std::function<void(const std::filesystem::path&)> hook) {
  std::lock_guard g(g_mutex);
  g_hook = hook ? std::make_shared<const std::function<void(const std::filesystem::path&)>>(std::move(hook)) : nullptr;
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
  const int result = static_cast<int>(::syscall(SYS_fsync, fd));
  kelpo::test::after_flush(fd);
  return result;
}

extern "C" int fdatasync(int fd) {
  kelpo::test::note_flushed(fd);
  const int result = static_cast<int>(::syscall(SYS_fdatasync, fd));
  kelpo::test::after_flush(fd);
  return result;
}
