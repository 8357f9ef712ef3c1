/*
 * Derives the data folder from the environment; with only HOME=/home/u set, the result is
 * /home/u/.local/share/KelpoDesktop.
 */
#include "core/paths.hpp"

#include <cstdlib>

namespace kelpo::core {

std::optional<std::filesystem::path> data_dir() {
  if (const char* local = std::getenv("LOCALAPPDATA")) return std::filesystem::path(local) / "KelpoDesktop";
  if (const char* home = std::getenv("HOME")) return std::filesystem::path(home) / ".local" / "share" / "KelpoDesktop";
  return std::nullopt;
}

}  // namespace kelpo::core
