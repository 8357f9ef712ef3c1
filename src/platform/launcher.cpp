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

class DesktopLauncher final : public Launcher {
 public:
  Result<void> open_url(std::string_view url) override {
    // Only web addresses: anything else could make the opener run a local file.
    if (!url.starts_with("https://") && !url.starts_with("http://")) return fail("browser", "not a web address");
    std::string program = "xdg-open";
    std::string address(url);
    char* argv[] = {program.data(), address.data(), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ);
    if (rc != 0) return fail("browser", std::string("xdg-open: ") + std::strerror(rc));
    // The opener hands the address on and ends; wait for it so that it leaves no zombie.
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return {};
  }
};

}  // namespace

std::unique_ptr<Launcher> make_desktop_launcher() { return std::make_unique<DesktopLauncher>(); }

}  // namespace kelpo::platform
