/*
 * Reads, writes and changes the settings record kept as JSON. Parsing is all or nothing: one bad
 * value in a known member discards the record, and load_settings then falls back to the defaults.
 * settings_json writes the same member names that parse_settings reads, so the two must change
 * together. change_settings joins load, change and save into one step under the application's
 * write lock.
 */
#include "core/settings/settings.hpp"

#include <mutex>
#include <system_error>

#include "base/fileio.hpp"
#include "base/json.hpp"
#include "core/seam/app.hpp"

namespace kelpo::core {
namespace {

using json::Json;

// A switch member: true, false or null; anything else makes the record unusable.
bool read_switch(const Json& v, std::optional<bool>& out) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}

}  // namespace

std::optional<Settings> parse_settings(std::string_view bytes) {
  // A name twice at the top makes the file unusable; inside a member this version does not know
  // (one from a newer version, say) it does not matter.
  auto doc = json::parse_members_object(bytes);
  if (!doc) return std::nullopt;
  Settings s;
  // A member missing from the file keeps its default from Settings, and an unknown name matches no
  // branch, so ok stays true.
  for (const auto& [key, v] : doc->items()) {
    bool ok = true;
    if (key == "autostart") {
      ok = read_switch(v, s.autostart);
    } else if (key == "storage") {
      // A non-string becomes nullopt before get_ref could throw on it, so a wrong type and an
      // unknown mode are refused alike.
      const auto mode = v.is_string() ? parse_storage_mode(v.get_ref<const std::string&>()) : std::nullopt;
      ok = mode.has_value();
      if (ok) s.storage = *mode;
    } else if (key == "networkRoot") {
      ok = v.is_string();
      if (ok) s.network_root = v.get<std::string>();
    } else if (key == "networkUser") {
      ok = v.is_string();
      if (ok) s.network_user = v.get<std::string>();
    } else if (key == "driveLetter") {
      if (v.is_null())
        s.drive_letter.reset();
      else if (v.is_string())
        s.drive_letter = v.get<std::string>();
      else
        ok = false;
    } else if (key == "hotkey") {
      ok = read_switch(v, s.hotkey);
    } else if (key == "storageChosen") {
      ok = read_switch(v, s.storage_chosen);
    } else if (key == "openExplorer") {
      ok = read_switch(v, s.open_explorer);
    }
    // For example, a hotkey of 1 gives none for the whole file, even when the members before it
    // were read well.
    if (!ok) return std::nullopt;
  }
  return s;
}

namespace {

Json switch_json(const std::optional<bool>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

Settings load_settings(const std::filesystem::path& data_dir) {
  auto bytes = fileio::read_file(data_dir / "settings.json");
  if (!bytes) return {};
  return parse_settings(*bytes).value_or(Settings{});
}

std::string settings_json(const Settings& s) {
  Json doc = Json::object();
  doc["autostart"] = switch_json(s.autostart);
  doc["storage"] = storage_mode_text(s.storage);
  doc["networkRoot"] = s.network_root;
  doc["networkUser"] = s.network_user;
  doc["driveLetter"] = s.drive_letter ? Json(*s.drive_letter) : Json(nullptr);
  doc["hotkey"] = switch_json(s.hotkey);
  doc["storageChosen"] = switch_json(s.storage_chosen);
  doc["openExplorer"] = switch_json(s.open_explorer);
  return json::dump_pretty(doc);
}

Result<void> save_settings(const std::filesystem::path& data_dir, const Settings& settings) {
  std::error_code ec;
  // A folder that already exists is no error, so this also serves the first save, when there may
  // be none.
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return fail(std::string(kSettingsSaveFailed), ec.message());
  // Forced to disk before and after the rename: after a power cut an empty file would read as
  // the defaults without a word.
  auto written = fileio::replace_file(data_dir / "settings.json", data_dir / "settings.json.tmp",
                                      settings_json(settings), fileio::Flush::yes);
  if (!written) return fail(std::string(kSettingsSaveFailed), written.error().detail);
  return {};
}

// Without a data folder this gives the defaults, whereas change_settings fails. It does not take
// the write lock.
Settings read_settings(const platform::DataFolder& data) {
  const auto& dir = data.root();
  return dir ? load_settings(*dir) : Settings{};
}

namespace detail {

// Gives back the record as saved, with the change applied to what the file held at that moment,
// not to a copy the caller read earlier.
Result<Settings> change_settings(App& app, const std::function<Result<void>(Settings&)>& change) {
  const auto& dir = app.data.root();
  if (!dir) return fail(std::string(kSettingsPlaceMissing));
  // Held from the load to the end of the save. Otherwise two callers could load the same record,
  // and the second save would undo the first one's change.
  std::lock_guard write(app.settings_write);
  Settings settings = load_settings(*dir);
  // Runs under the lock; a failure here leaves before the save, so the file stays as it was.
  TRY(change(settings));
  TRY(save_settings(*dir, settings));
  return settings;
}

}  // namespace detail

}  // namespace kelpo::core
