#pragma once
// What the panel shows besides the active job, how an order check's answer is told, and how a
// job that the order service definitely refused is dropped (by the panel's own check and by the
// start-up check task alike).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "account/auth_state.hpp"
#include "account/order_info.hpp"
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

// The answer of one check of the active job's order with the order service.
struct OrderCheck {
  enum class Kind {
    fresh,       // the order's data was read: `info`
    no_verdict,  // answered, but nothing is known about the order
    temporary,   // the service could not be reached or gave an unusable answer
    definite,    // the job can no longer be worked on: `text` says why
  };
  Kind kind = Kind::no_verdict;
  account::OrderInfo info;
  std::string text;
};

// Checks the order of that job snapshot with the order service; never retries.
using OrderChecker = std::function<OrderCheck(account::Auth&, const workspace::JobSnapshot&)>;

// The offline flag after an answer: set by a temporary failure, cleared by any other answer but
// a definite one, which leaves it.
void note_order_check(workspace::Workspace& workspace, const OrderCheck& check);

// Drops the active job after a definite answer; the caller holds the operation lock. Stops every
// job (giving the drive letter back), rewrites the resume record without job and drive letter,
// logs the drop, keeps the reason as the dropped-job notice and tells "main" with "job-cleared".
// Failures of the record, the log and the event are ignored.
void drop_active_job(App& app, std::string_view reason);

}  // namespace kelpo::core
