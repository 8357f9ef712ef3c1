#pragma once
// The user's settings in "settings.json" of the data folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <mutex>

#include "base/error.hpp"

namespace kelpo::core {

enum class StorageMode { tolvu, network };

std::string_view storage_mode_text(StorageMode mode);
std::optional<StorageMode> parse_storage_mode(std::string_view text);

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

// Serialises read-change-write of the settings within the process: hold it around
// load_settings ... save_settings so that no writer's change is lost.
std::mutex& settings_write_mutex();

}  // namespace kelpo::core
