#include "platform/launcher.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace kelpo::platform {
namespace {

// Starts xdg-open on one argument and reaps it in the background.
Result<void> spawn_opener(std::string what, std::string argument) {
  std::string program = "xdg-open";
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ);
  if (rc != 0) return fail(std::move(what), std::string("xdg-open: ") + std::strerror(rc));
  // The opener hands the address on and ends; wait for it so that it leaves no zombie.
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
    return spawn_opener("browser", std::string(url));
  }

  Result<void> open_folder(const std::filesystem::path& folder) override {
    // Only folders: the opener would run a program or open a document given as a file. An
    // absolute path also never reads as one of the opener's options.
    std::error_code ec;
    if (!folder.is_absolute() || !std::filesystem::is_directory(folder, ec))
      return fail("file manager", "not a folder: " + folder.string());
    return spawn_opener("file manager", folder.string());
  }
};

}  // namespace

std::unique_ptr<Launcher> make_desktop_launcher() { return std::make_unique<DesktopLauncher>(); }

}  // namespace kelpo::platform
