#pragma once
// Moving the active job between the local cache and the network share from the panel: what a
// switch would mean, and the switch itself. No file moves between the two places.

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"
#include "core/settings/settings.hpp"

namespace kelpo::core {

struct App;

// The failure of a switch that needs the settings first starts with this; the page shows the rest
// and opens the settings.
inline constexpr std::string_view kSettingsPrefix = "AYAR_GEREKLI:";

struct SwitchCheck {
  enum Outcome { same, needs_settings, wait, go };
  // The reply's `status` of each outcome.
  static constexpr std::string_view kStatus[] = {"same", "needsSettings", "wait", "go"};
  Outcome outcome = same;
  std::optional<std::string> message;  // what is missing or failing, for needs_settings
  std::uint64_t unsent = 0;            // files not uploaded yet, for wait
};
static_assert(std::size(SwitchCheck::kStatus) == SwitchCheck::go + 1);

// Whether the share of the settings can be used: a problem text, or none.
std::optional<std::string> network_switch_check(App& app, const Settings& settings);
Result<SwitchCheck> switch_check(App& app, StorageMode target);

// The commands.
Result<json::Json> storage_switch_check(App& app, StorageMode target);
Result<void> storage_switch(App& app, StorageMode target, bool wait);

}  // namespace kelpo::core
