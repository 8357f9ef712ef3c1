#pragma once
// The user's settings in "settings.json" of the data folder.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.hpp"
#include "platform/data_folder.hpp"
#include "sync/storage_mode.hpp"

namespace kelpo::core {

using sync::parse_storage_mode;
using sync::storage_mode_text;
using sync::StorageMode;

// Switches are three-valued: nullopt is "not set" and is written back as null.
struct Settings {
  std::optional<bool> autostart;  // none: on
  StorageMode storage = StorageMode::tolvu;
  std::string network_root;
  std::string network_user;
  std::optional<std::string> drive_letter;
  std::optional<bool> hotkey;  // none: on
  std::optional<bool> storage_chosen;
  std::optional<bool> open_explorer;

  friend bool operator==(const Settings&, const Settings&) = default;
};

struct App;

inline constexpr std::string_view kSettingsSaveFailed = "Ayar kaydedilemedi.";
inline constexpr std::string_view kSettingsPlaceMissing = "Ayar konumu bulunamadı.";

// The record as the data folder holds it now: the defaults without a data folder or a usable
// file. Every reader of the settings asks this.
Settings read_settings(const platform::DataFolder& data);

namespace detail {
Result<Settings> change_settings(App& app, const std::function<Result<void>(Settings&)>& change);
}  // namespace detail

// The one way to write the settings: under the application's settings lock the record is read,
// `change` alters it (it may answer a failure, and then nothing is written) and the whole record
// is written back, so no two writers lose each other's change. Fails with kSettingsPlaceMissing
// without a data folder (`change` is not called) and with kSettingsSaveFailed when the write
// fails. Answers the record as written.
template <class Change>
Result<Settings> change_settings(App& app, Change&& change) {
  return detail::change_settings(app, [&change](Settings& settings) -> Result<void> {
    if constexpr (std::is_void_v<std::invoke_result_t<Change&, Settings&>>) {
      change(settings);
      return {};
    } else {
      return change(settings);
    }
  });
}

// The file itself, for the two functions above and for tests that lay out or inspect a file.

// Never fails: a missing, unreadable or invalid file gives the complete default record.
Settings load_settings(const std::filesystem::path& data_dir);

// The record from the file's bytes; none when they are no usable record (load_settings then
// gives the defaults).
std::optional<Settings> parse_settings(std::string_view bytes);

// Writes the whole record through "settings.json.tmp"; the only failure text is
// kSettingsSaveFailed.
Result<void> save_settings(const std::filesystem::path& data_dir, const Settings& settings);

// The file's bytes for a record (two-blank indentation, all eight members, no final line feed).
std::string settings_json(const Settings& settings);

}  // namespace kelpo::core
