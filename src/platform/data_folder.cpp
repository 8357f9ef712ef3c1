#include "platform/data_folder.hpp"

#include <cstdlib>

namespace kelpo::platform {
namespace {

constexpr const char* kFolderName = "KelpoDesktop";

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

DataFolder DataFolder::from_environment() { return from_variables(variable("LOCALAPPDATA"), variable("HOME")); }

DataFolder DataFolder::from_variables(const std::optional<std::string>& localappdata,
                                      const std::optional<std::string>& home) {
  if (localappdata) {
    Path folder = Path(*localappdata) / kFolderName;
    return DataFolder(folder, folder);
  }
  if (home) return DataFolder(Path(*home) / ".local" / "share" / kFolderName, std::nullopt);
  return none();
}

DataFolder DataFolder::at(Path root) { return DataFolder(root, root); }

std::optional<DataFolder::Path> DataFolder::file(const char* name) const {
  if (!m_root) return std::nullopt;
  return *m_root / name;
}

std::optional<DataFolder::Path> DataFolder::tray_hint() const {
  if (!m_marker_folder) return std::nullopt;
  return *m_marker_folder / "tray-hint-shown";
}

}  // namespace kelpo::platform
