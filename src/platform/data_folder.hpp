#pragma once
// The per-user data folder and the name of every file the program keeps in it. Found once, from
// the environment, when the application starts, and handed to whatever reads or writes a record;
// tests make one in a folder of their own.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kelpo::platform {

class DataFolder {
 public:
  using Path = std::filesystem::path;

  // LOCALAPPDATA/KelpoDesktop, else HOME/.local/share/KelpoDesktop, else none. A variable that is
  // set but empty still counts, and its value is used as it is.
  static DataFolder from_environment();
  // The same rules for given variable values (none: unset).
  static DataFolder from_variables(const std::optional<std::string>& localappdata,
                                   const std::optional<std::string>& home);
  // A data folder given directly (tests).
  static DataFolder at(Path root);
  // No data folder: every path is none.
  static DataFolder none() { return DataFolder(std::nullopt); }

  // The folder itself; none when it cannot be named. Nothing here creates it.
  const std::optional<Path>& root() const { return m_root; }

  std::optional<Path> settings() const { return file("settings.json"); }
  std::optional<Path> settings_temp() const { return file("settings.json.tmp"); }
  std::optional<Path> window() const { return file("window.json"); }
  std::optional<Path> diagnostics_log() const { return file("diagnostics.log"); }
  std::optional<Path> resume() const { return file("resume.json"); }
  std::optional<Path> job_folders() const { return file("job-folders.json"); }
  std::optional<Path> job_folders_temp() const { return file("job-folders.json.tmp"); }
  std::optional<Path> archive_readonly() const { return file("archive-readonly.json"); }
  // The local cache: the job folders and their sync state in local-cache mode.
  std::optional<Path> cache() const { return file("cache"); }
  // The marker that the hint about the program going on in the tray was given.
  std::optional<Path> tray_hint() const { return file("tray-hint-shown"); }

  // Serialises the program's appends to the diagnostics log, so lines from several threads are
  // neither lost nor mixed. Copies of this data folder share it.
  std::mutex& diagnostics_lock() const { return *m_diagnostics_lock; }
  // Serialises every read and read-modify-write of "job-folders.json" within the process.
  std::mutex& job_folders_lock() const { return *m_job_folders_lock; }

 private:
  explicit DataFolder(std::optional<Path> root) : m_root(std::move(root)) {}
  std::optional<Path> file(const char* name) const;

  std::optional<Path> m_root;
  std::shared_ptr<std::mutex> m_diagnostics_lock = std::make_shared<std::mutex>();
  std::shared_ptr<std::mutex> m_job_folders_lock = std::make_shared<std::mutex>();
};

}  // namespace kelpo::platform
