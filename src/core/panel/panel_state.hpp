#pragma once
// What the panel shows in one reply (company, storage place, the active job with its order data,
// the drive letter, whether the order service was reached), and how a job that the order service
// definitely refused is dropped (by the panel's own check and by the start-up check task alike).

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"
#include "core/panel/order_check.hpp"
#include "sync/storage_mode.hpp"
#include "workspace/workspace.hpp"

namespace kelpo::core {

struct App;

inline constexpr std::string_view kJobDroppedLine = "active job dropped: definite answer from Paltrex";
inline constexpr std::string_view kJobClearedEvent = "job-cleared";

// The company and storage place the panel shows.
struct PanelContext {
  std::string network_root;
  std::optional<std::string> company_name;
  sync::StorageMode storage_mode = sync::StorageMode::tolvu;
  friend bool operator==(const PanelContext&, const PanelContext&) = default;
};

// From the settings (their defaults without a data folder) and the selected company. Never fails.
PanelContext load_panel_context(App& app);

// The offline flag after an answer: set by a temporary failure, cleared by any other answer but
// a definite one, which leaves it.
void note_order_check(workspace::Workspace& workspace, const OrderCheck& check);

// Drops the active job after a definite answer; the caller holds the operation lock. Stops every
// job (giving the drive letter back), rewrites the resume record without job and drive letter,
// logs the drop, keeps the reason as the dropped-job notice and tells "main" with "job-cleared".
// Failures of the record, the log and the event are ignored.
void drop_active_job(App& app, std::string_view reason);

// The panel's reply. Under the operation lock: with set-up complete, checks the active job's
// order with the service once more (`app.check_order`), keeps fresh order data and the offline
// flag, and drops the job on a definite answer. Without an active job the reply offers the job
// picker with the dropped-job notice. Fails only while set-up is not complete.
Result<json::Json, std::string> panel_state(App& app);

}  // namespace kelpo::core
