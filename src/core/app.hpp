#pragma once
// The running application as command bodies and tasks see it: the shell host, the shared
// state registered at start-up and the task pool. One for the whole run.

#include <atomic>
#include <cstdint>
#include <memory>

#include "account/auth_state.hpp"
#include "core/host.hpp"
#include "core/hotkey.hpp"
#include "core/updates.hpp"
#include "runtime/clock.hpp"
#include "runtime/tasks.hpp"
#include "workspace/workspace.hpp"

namespace kelpo::core {

// Process-wide flags through which the start-up window rule, the close rule of "main" and the
// quit dialog talk to each other.
struct Flags {
  std::atomic<bool> autostart_launch{false};
  std::atomic<bool> main_window_shown{false};
  std::atomic<bool> close_hides_main{false};
  std::atomic<std::uint64_t> quit_cancel_count{0};
};
Flags& flags();

struct App {
  Host& host;
  account::Auth& auth;
  workspace::Workspace& workspace;
  hotkey::State& hotkey;
  updates::Enabled updates_enabled;
  updates::Pending& pending;
  const updates::UpdaterConfig& updater_config;
  runtime::TaskPool& tasks;
  runtime::Clock& clock;
};

}  // namespace kelpo::core
