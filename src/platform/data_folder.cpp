/*
 * Picks one root folder from two environment values or a given path and joins file names to it,
 * without touching the disk.
 */
#include "platform/data_folder.hpp"

#include <cstdlib>

namespace kelpo::platform {
namespace {

constexpr const char* kFolderName = "KelpoDesktop";

// Copies the value, because getenv points into the environment itself, which a later setenv may
// change.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

DataFolder DataFolder::from_environment() { return from_variables(variable("LOCALAPPDATA"), variable("HOME")); }

DataFolder DataFolder::from_variables(const std::optional<std::string>& localappdata,
                                      const std::optional<std::string>& home) {
  // Presence alone decides: an empty value gives the relative root "KelpoDesktop", and `home` is
  // not consulted.
  if (localappdata) {
    return DataFolder(Path(*localappdata) / kFolderName);
  }
  if (home) return DataFolder(Path(*home) / ".local" / "share" / kFolderName);
  return none();
}

DataFolder DataFolder::at(Path root) { return DataFolder(std::move(root)); }

std::optional<DataFolder::Path> DataFolder::file(const char* name) const {
  if (!m_root) return std::nullopt;
  return *m_root / name;
}

}  // namespace kelpo::platform
