#pragma once
// The start-up check task: every two minutes, while set-up is complete with an active job, the
// job's order is checked with the order service again; a definite refusal drops the job and
// opens the panel at its job list. While the service cannot be reached the checks come sooner,
// with a pause that doubles up to five minutes.

#include <chrono>
#include <thread>

#include "core/panel/panel_state.hpp"

namespace kelpo::core {

struct App;

inline constexpr std::chrono::seconds kOrderCheckPeriod{120};
inline constexpr std::chrono::seconds kFirstRetryPause{15};
inline constexpr std::chrono::seconds kLongestRetryPause{300};

// One cycle from the set-up test to the answer's handling. True after a temporary failure.
bool run_order_check_cycle(App& app, const OrderChecker& check);

// The task: waits a period, runs a cycle, and so on until stopped.
std::jthread start_startup_check_task(App& app, OrderChecker check);

}  // namespace kelpo::core
