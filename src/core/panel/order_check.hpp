#pragma once
// One check of the active job's order with the order service, as the panel and the start-up
// check task see its answer.

#include <functional>
#include <string>

#include "account/auth_state.hpp"
#include "account/order_info.hpp"
#include "platform/data_folder.hpp"
#include "workspace/workspace.hpp"

namespace kelpo::core {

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

// Checks the order of that job snapshot with the order service; never retries. The handle
// (app.hpp) declares the same alias without this header.
using OrderChecker = std::function<OrderCheck(account::Auth&, const workspace::JobSnapshot&)>;

// The check with the order service itself: the company's client (signed in, that company
// selected, its access confirmed), then the order's summary. Its diagnostics lines go to the
// log of `data`, which must outlive the checker.
OrderChecker service_order_checker(const platform::DataFolder& data);

}  // namespace kelpo::core
