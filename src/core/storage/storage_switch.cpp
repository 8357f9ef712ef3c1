/*
 * Tells what moving the active job to the other storage would mean, and carries the move out. Both
 * commands start from the same check, which compares the target with the saved mode, tries the
 * share where it is needed and counts unsent files. The switch then waits for quiet syncs when it
 * leaves the cache for the share, saves the new mode and activates the same job again. If that
 * activation fails, the old mode is written back and the job is brought back before the error is
 * returned.
 */
#include "core/storage/storage_switch.hpp"

#include <mutex>

#include "base/text.hpp"
#include "core/seam/app.hpp"
#include "core/settings/settings.hpp"
#include "core/settings/setup_state.hpp"
#include "core/storage/activation_env.hpp"
#include "core/storage/storage_settings.hpp"
#include "places/share.hpp"
#include "platform/diagnostics.hpp"
#include "platform/share_deadline.hpp"
#include "workspace/activation.hpp"
#include "workspace/folder_search.hpp"
#include "workspace/job_folder.hpp"

namespace kelpo::core {
namespace {

using json::Json;

constexpr std::string_view kSentence = "Tolvu ve ağ klasörleri ayrıdır; dosyalar taşınmaz.";
constexpr std::string_view kShareTestFailed = "Bağlantı denenemedi.";
constexpr std::string_view kNoNetworkRoot =
    "Ağ klasörü ayarı yok. Ağ kök yolunu, kullanıcı adını ve şifreyi girip kaydedin.";
constexpr std::string_view kUnsentFiles = "Tolvu'a yüklenmemiş dosyalar var. \"Bekle ve geç\" ile devam edin.";
constexpr std::string_view kConfirmOnShare =
    "Ağ klasöründe bu işe ait olabilecek bir klasör bulundu, onay gerekiyor. Ayarlar'dan ağ moduna geçip işi "
    "yeniden seçin.";

// Marks the storage as chosen along with the mode, also when a failed switch writes the old mode
// back.
Result<void> set_storage_mode(App& app, StorageMode mode) {
  TRY(change_settings(app, [mode](Settings& settings) {
    settings.storage = mode;
    settings.storage_chosen = true;
  }));
  return {};
}

}  // namespace

// Goes from the cheapest test to the dearest and stops at the first that fails: a root that is
// empty or only spaces, the settings and their credential, opening the share, then the customers
// folder on it.
std::optional<std::string> network_switch_check(App& app, const Settings& settings) {
  if (text::trim_unicode_space(settings.network_root).empty()) return std::string(kNoNetworkRoot);
  // The settings taken as an activation takes them.
  auto access = workspace::network_settings_check(app.credentials, settings.network_root, settings.network_user);
  if (!access) return access.error().text;
  auto opened = places::open_network_root(app.shares, access->root, access->user, access->password);
  if (!opened) return opened.error().text;
  if (auto customers = places::ensure_customers_folder(access->root, *opened); !customers)
    return customers.error().text;
  return std::nullopt;
}

Result<SwitchCheck> switch_check(App& app, StorageMode target) {
  TRY(require_steps(app, kActiveJobSteps));
  const Settings settings = read_settings(app.data);
  const std::uint64_t unsent = workspace::pending_uploads_summary(app.workspace);
  // Asked before the share is tried, so naming the mode already in use answers `same` even while
  // the share is down.
  if (target == settings.storage) return SwitchCheck{SwitchCheck::same, std::nullopt, 0};
  // Going to the local cache needs neither the share nor finished uploads, so neither can hold it
  // up.
  if (target == StorageMode::tolvu) return SwitchCheck{SwitchCheck::go, std::nullopt, 0};
  std::optional<std::string> problem;
  // An exception from the share trial becomes a failure of the check itself, not `needs_settings`,
  // so the user is not sent to the settings for it.
  try {
    problem = network_switch_check(app, settings);
  } catch (const std::exception& ex) {
    return fail(std::string(kShareTestFailed), ex.what());
  }
  // A share problem outranks unsent files: with 3 files unsent and a share that cannot be opened
  // the answer is `needs_settings` with a count of 0; once the share opens it is `wait` with 3.
  if (problem) return SwitchCheck{SwitchCheck::needs_settings, std::move(problem), 0};
  if (unsent == 0) return SwitchCheck{SwitchCheck::go, std::nullopt, 0};
  return SwitchCheck{SwitchCheck::wait, std::nullopt, unsent};
}

Result<Json> storage_switch_check(App& app, StorageMode target) {
  const platform::ShareDeadline share_work;
  const SwitchCheck check = TRY(switch_check(app, target));
  Json reply = Json::object();
  // The outcome is the index into the table, so the order of the enum and of the texts must stay
  // the same: `wait` is 2 and picks the third text.
  reply["status"] = SwitchCheck::kStatus[check.outcome];
  reply["message"] = check.message ? Json(*check.message) : Json(nullptr);
  reply["unsent"] = check.unsent;
  reply["sentence"] = kSentence;
  return reply;
}

Result<void> storage_switch(App& app, StorageMode target, bool wait) {
  // Held until the function returns, the wait for the syncs included, so other work that takes
  // this lock stays out for the whole switch.
  std::lock_guard operation(app.workspace.operation_lock);
  // The check of the share, the activation on it and any way back share one limit.
  const platform::ShareDeadline share_work;
  const SwitchCheck check = TRY(switch_check(app, target));
  switch (check.outcome) {
    case SwitchCheck::same:
      return {};
    case SwitchCheck::needs_settings:
      return fail(std::string(kSettingsPrefix) + check.message.value_or(std::string()));
    case SwitchCheck::wait:
      // Refused here, before any setting is written, unless the caller agreed to wait.
      if (!wait) return fail(std::string(kUnsentFiles));
      break;
    case SwitchCheck::go:
      break;
  }
  // Also done for `go`: a count of zero unsent files does not stand in for quiet syncs. A failed
  // wait returns while the old mode is still saved.
  if (read_settings(app.data).storage == StorageMode::tolvu && target == StorageMode::network)
    TRY(wait_syncs_quiet(app));
  const StorageMode old_mode = read_settings(app.data).storage;
  // Taken before the mode changes, because both the new activation and the way back are built from
  // it.
  const auto job = workspace::active_job_snapshot(app.workspace);
  if (!job) return fail(std::string(workspace::kNoActiveJob));
  // The job leaves the slot for a moment, also when a failed switch brings it back: the tray's
  // refresh must not take that for the end of the set-up.
  const workspace::JobSwitchMark switching(app.workspace, true);
  TRY(set_storage_mode(app, target));
  platform::append_diagnostic(app.data, "storage mode switch from the panel");

  const workspace::ActivationEnv env = activation_env(app);
  const workspace::ActivationRequest request{job->tenant_id, job->job_id, job->order_number, job->customer_name,
                                             std::nullopt};
  if (auto activated = workspace::activate_job_flow(app.workspace, env, request); !activated) {
    // Back to where the job was; the page is told why the switch failed.
    (void)set_storage_mode(app, old_mode);
    workspace::bring_job_back(app.workspace, env, *job);
    // A request for confirmation is replaced by a sentence that sends the user to the settings;
    // other errors pass through unchanged.
    if (activated.error().text.starts_with(workspace::kConfirmPrefix)) return fail(std::string(kConfirmOnShare));
    return std::unexpected(std::move(activated).error());
  }
  // The switch never opens the file manager.
  TRY(workspace::after_activation(app.workspace, env, false, {}));
  (void)app.host.emit_to("main", "job-cleared", nullptr);
  (void)app.host.emit_to("panel", "panel-refresh", nullptr);
  return {};
}

}  // namespace kelpo::core
