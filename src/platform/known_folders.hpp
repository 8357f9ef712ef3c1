#pragma once
// The user's known folders that the program uses: the Downloads folder. On this platform it is
// the XDG download folder named in user-dirs.dirs, else the home folder's "Downloads". Found anew
// by every call, since the user may move it while the program runs.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelpo::platform {

class KnownFolders {
 public:
  using Path = std::filesystem::path;

  // From HOME and XDG_CONFIG_HOME as the process has them when it starts.
  static KnownFolders from_environment();
  // The same rules for given variable values (none: unset).
  static KnownFolders from_variables(std::optional<std::string> home, std::optional<std::string> config_home);

  // XDG_DOWNLOAD_DIR from user-dirs.dirs in the configuration folder (XDG_CONFIG_HOME when it is
  // an absolute path, else HOME/.config) when it is set there to an absolute path or one under
  // "$HOME"; else HOME/Downloads, whether or not it exists; none without HOME.
  std::optional<Path> downloads() const;

 private:
  KnownFolders(std::optional<std::string> home, std::optional<std::string> config_home)
      : m_home(std::move(home)), m_config_home(std::move(config_home)) {}
  std::optional<std::string> m_home;
  std::optional<std::string> m_config_home;
};

// The value of XDG_DOWNLOAD_DIR in the text of a user-dirs.dirs file, with "$HOME" replaced by
// `home`; none when the file does not set it to a usable path. The last setting wins, as when
// the file is read by a shell.
std::optional<std::filesystem::path> xdg_download_dir(std::string_view user_dirs, const std::string& home);

}  // namespace kelpo::platform
