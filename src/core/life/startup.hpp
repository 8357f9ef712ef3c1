#pragma once
// What the command line asks of the process.

#include <optional>
#include <span>
#include <string_view>

namespace kelpo::core {

struct Switches {
  // Set when the uninstall clean-up runs instead of the application: true when files are deleted.
  std::optional<bool> cleanup_delete_files;
  bool autostart = false;
};

// Reads the switches from arguments 1..n (argument 0, the program's path, is never looked at);
// each switch matches only a whole argument exactly. The first clean-up switch decides.
Switches read_switches(std::span<const std::string_view> args);

}  // namespace kelpo::core
