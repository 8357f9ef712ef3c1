#pragma once
// Hands an address to the user's default web browser, and a folder to the file manager.

#include <filesystem>
#include <memory>
#include <string_view>

#include "base/error.hpp"

namespace kelpo::platform {

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Starts the browser on the address and does not wait for it. Fails when it cannot be started.
  virtual Result<void> open_url(std::string_view url) = 0;
  // Shows a folder (an absolute path) in the file manager and does not wait for it. Fails when
  // the file manager cannot be started.
  virtual Result<void> open_folder(const std::filesystem::path& folder) = 0;
};

// xdg-open for both, started with posix_spawn and an argument vector (never through a shell); the child
// is reaped in the background.
std::unique_ptr<Launcher> make_desktop_launcher();

}  // namespace kelpo::platform
