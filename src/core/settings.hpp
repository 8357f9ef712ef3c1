#pragma once
// The user's settings in "settings.json" of the data folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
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

inline constexpr std::string_view kSettingsSaveFailed = "Ayar kaydedilemedi.";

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
