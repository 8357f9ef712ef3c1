#pragma once
// The running application as command bodies and tasks see it: the shell host, the user's data
// folder and stores, the shared state and the task pool. Every member refers to state that the
// `Application` owns for the whole run; the handle itself is cheap and never owns anything.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "account/auth_state.hpp"
#include "core/seam/host.hpp"
#include "platform/known_folders.hpp"
#include "platform/launcher.hpp"
#include "runtime/tasks.hpp"
#include "runtime/user_platform.hpp"
#include "workspace/workspace.hpp"

// The handle holds these by reference only, so it names them without their headers: the rooms
// of core that define them sit above the handle.
namespace kelpo::core {
class GeometrySaves;
class PendingShellAction;
struct OrderCheck;
namespace hotkey {
class State;
}
namespace updates {
class Pending;
struct UpdaterConfig;

// Updates switched on: the configured update public key is not blank. Fixed for the run.
struct Enabled {
  bool on = false;
};
}  // namespace updates

// Checks the order of that job snapshot with the order service; never retries. The same alias
// as in order_check.hpp, where the answer is defined: a different one there does not compile.
using OrderChecker = std::function<OrderCheck(account::Auth&, const workspace::JobSnapshot&)>;

// The flags through which the start-up window rule, the close rule of "main" and the quit dialog
// talk to each other. One set per application.
struct Flags {
  std::atomic<bool> autostart_launch{false};
  std::atomic<bool> main_window_shown{false};
  std::atomic<bool> close_hides_main{false};
  std::atomic<std::uint64_t> quit_cancel_count{0};
  // Set while a connection diagnosis runs: only one runs at a time.
  std::atomic<bool> diagnosis_running{false};
};

// The user's computer and the clock (data, desktop, credentials, drives, shares, clock) are
// the handle's own base: whatever needs several of them is handed the handle as that.
struct App : runtime::UserPlatform {
  Host& host;
  Flags& flags;
  // Held by change_settings around its read and write, so that no writer's change is lost.
  std::mutex& settings_write;
  account::Auth& auth;
  workspace::Workspace& workspace;
  hotkey::State& hotkey;
  updates::Enabled updates_enabled;
  updates::Pending& pending;
  const updates::UpdaterConfig& updater_config;
  runtime::TaskPool& tasks;
  // The user's default web browser.
  platform::Launcher& browser;
  // When "window.json" was last written.
  GeometrySaves& geometry;
  // Stopped when the application is torn down: long waits of command bodies and tasks end.
  std::stop_token ending;
  // A file-manager action that waits for set-up to be complete.
  PendingShellAction& shell_action;
  // The check of the active job's order with the order service (the panel's and the start-up
  // check task's).
  const OrderChecker& check_order;
  // The user's Downloads folder, found anew by each call.
  const platform::KnownFolders& known_folders;
  // The computer's own name and its host name, sent with a sign-in.
  const std::optional<std::string>& computer_name;
  const std::optional<std::string>& host_name;
};

}  // namespace kelpo::core
