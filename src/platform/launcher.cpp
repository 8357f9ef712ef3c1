#include "platform/launcher.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace kelpo::platform {
namespace {

// Starts the desktop's opener on one argument, which never begins with "-".
Result<void> xdg_open(std::string argument) {
  std::string program = "xdg-open";
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ);
  if (rc != 0) return fail("launcher", std::string("xdg-open: ") + std::strerror(rc));
  // The opener hands the argument on and ends; wait for it so that it leaves no zombie.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

class DesktopLauncher final : public Launcher {
 public:
  Result<void> open_url(std::string_view url) override {
    // Only web addresses: anything else could make the opener run a local file.
    if (!url.starts_with("https://") && !url.starts_with("http://")) return fail("browser", "not a web address");
    return xdg_open(std::string(url));
  }

  Result<void> open_folder(const std::filesystem::path& folder) override {
    if (!folder.is_absolute()) return fail("file manager", "not an absolute path");
    return xdg_open(folder.string());
  }
};

}  // namespace

std::unique_ptr<Launcher> make_desktop_launcher() { return std::make_unique<DesktopLauncher>(); }

}  // namespace kelpo::platform
