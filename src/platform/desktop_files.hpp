#pragma once
// The files through which the Linux desktop learns about the program: the user's own autostart
// entries, the file managers' extensions and the file manager's bookmarks, where they live and
// how the program writes and removes them. Each file is written whole under a temporary name in
// its folder and renamed into place. A file whose content is not exactly what the program writes
// (another program's, or one the user changed) is never overwritten or removed.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace kelpo::platform {

// The user's configuration and data folders of the desktop.
struct DesktopFolders {
  std::filesystem::path config;  // $XDG_CONFIG_HOME, else $HOME/.config
  std::filesystem::path data;    // $XDG_DATA_HOME, else $HOME/.local/share

  // From the environment; none without HOME unless both XDG variables name folders. An XDG
  // variable that is empty or not an absolute path counts as unset.
  static std::optional<DesktopFolders> from_environment();
  static std::optional<DesktopFolders> from_variables(const std::optional<std::string>& config_home,
                                                      const std::optional<std::string>& data_home,
                                                      const std::optional<std::string>& home);

  // The entries the desktop starts when the user's session begins.
  std::filesystem::path autostart() const { return config / "autostart"; }
  // The bookmarks the file managers show beside their places.
  std::filesystem::path bookmarks() const { return config / "gtk-3.0" / "bookmarks"; }
  // GNOME Files: every executable below it is an entry of its Scripts menu.
  std::filesystem::path nautilus_scripts() const { return data / "nautilus" / "scripts"; }
  // Dolphin: service menus.
  std::filesystem::path dolphin_service_menus() const { return data / "kio" / "servicemenus"; }
  // Nemo: actions.
  std::filesystem::path nemo_actions() const { return data / "nemo" / "actions"; }
  // The user's own icon theme: the picture of `name` at `size` × `size` pixels.
  std::filesystem::path theme_icon(std::string_view name, int size) const {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    return data / "icons" / "hicolor" / folder / "apps" / (std::string(name) + ".png");
  }
};

// Whether the bytes of a file at the program's name are the program's own.
using IsOwnContent = std::function<bool(std::string_view bytes)>;

// Writes `bytes` to `file` (its folders made when missing) with the permission bits `mode`,
// through a temporary in the same folder. An existing file is replaced only when it is a regular
// file whose content `ours` accepts; otherwise it is left alone and the answer is false. True when
// the file now holds `bytes`.
Result<bool> write_own_file(const std::filesystem::path& file, std::string_view bytes, mode_t mode,
                            const IsOwnContent& ours);

// Removes `file` when it is a regular file whose content `ours` accepts; anything else stays.
// A missing file is no failure.
Result<void> remove_own_file(const std::filesystem::path& file, const IsOwnContent& ours);

// The file manager's bookmarks file: one "URI[ label]" a line. The program keeps lines of its
// own in it and leaves every other line exactly as it is (also a last line without a line feed).
// Copies share one lock, which serialises the program's own read-change-writes of the file.
class Bookmarks {
 public:
  explicit Bookmarks(std::optional<std::filesystem::path> file) : m_file(std::move(file)) {}

  // The line "<URI of folder> <label>": it replaces the first line for that folder whose label
  // `ours` accepts, or is appended; other lines of ours for that folder go. Without a file name
  // nothing happens.
  Result<void> put(const std::filesystem::path& folder, std::string_view label,
                   const std::function<bool(std::string_view label)>& ours) const;
  // Removes every line for the folder whose label `ours` accepts. A file left without any line
  // is removed.
  Result<void> remove(const std::filesystem::path& folder,
                      const std::function<bool(std::string_view label)>& ours) const;

  const std::optional<std::filesystem::path>& file() const { return m_file; }

 private:
  Result<void> change(const std::filesystem::path& folder, const std::optional<std::string_view>& label,
                      const std::function<bool(std::string_view label)>& ours) const;

  std::optional<std::filesystem::path> m_file;
  std::shared_ptr<std::mutex> m_lock = std::make_shared<std::mutex>();
};

// "file://" and the path, every byte but unreserved characters and '/' percent-encoded.
std::string file_uri(const std::filesystem::path& path);

// What the program reaches of the user's desktop: its folders (none without a home) and the
// bookmarks file in them.
struct DesktopFiles {
  std::optional<DesktopFolders> folders;
  Bookmarks bookmarks{std::nullopt};

  static DesktopFiles from_environment();
  static DesktopFiles at(const DesktopFolders& folders);
  static DesktopFiles none() { return DesktopFiles{}; }
};

}  // namespace kelpo::platform
