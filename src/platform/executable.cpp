/*
 * Finds the running program's path by reading Linux's /proc/self/exe link, turning errors into no
 * value.
 */
#include "platform/executable.hpp"

#include <system_error>

namespace kelpo::platform {

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

}  // namespace kelpo::platform
