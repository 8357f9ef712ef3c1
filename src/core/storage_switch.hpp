#pragma once
// Moving the active job between the local cache and the network share from the panel: what a
// switch would mean, and the switch itself. No file moves between the two places.

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/json.hpp"
#include "core/settings.hpp"

namespace kelpo::core {

struct App;

struct SwitchCheck {
  enum Outcome { same, needs_settings, wait, go };
  Outcome outcome = same;
  std::optional<std::string> message;  // what is missing or failing, for needs_settings
  std::uint64_t unsent = 0;            // files not uploaded yet, for wait
};

// Whether the share of the settings can be used: a problem text, or none.
std::optional<std::string> network_switch_check(App& app, const Settings& settings);
Result<SwitchCheck> switch_check(App& app, StorageMode target);

// The commands.
Result<json::Json> storage_switch_check(App& app, StorageMode target);
Result<void> storage_switch(App& app, StorageMode target, bool wait);

}  // namespace kelpo::core
