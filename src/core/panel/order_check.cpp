/*
 * Translates the account layer's answer about an order into the kinds that the panel and the
 * start-up check know. The order's data travels only with a current answer, the text only with a
 * definite one.
 */
#include "core/panel/order_check.hpp"

#include "account/order_lookup.hpp"
#include "platform/diagnostics.hpp"

namespace kelpo::core {

OrderChecker service_order_checker(const platform::DataFolder& data) {
  return [&data](account::Auth& auth, const workspace::JobSnapshot& job) {
    const account::DiagnosticLog log = [&data](std::string_view line) { platform::append_diagnostic(data, line); };
    account::ActiveOrderCheck answer = account::check_active_order(auth, log, job.tenant_id, job.job_id);
    using From = account::ActiveOrderCheck::Kind;
    using To = OrderCheck::Kind;
    switch (answer.kind) {
      case From::current:
        return OrderCheck{To::fresh, std::move(answer.info), {}};
      case From::undecided:
        return OrderCheck{To::no_verdict, {}, {}};
      case From::offline:
        return OrderCheck{To::temporary, {}, {}};
      case From::definite:
        return OrderCheck{To::definite, {}, std::move(answer.text)};
    }
    // Reached only by a kind that no case names; the default OrderCheck then reports no_verdict.
    return OrderCheck{};
  };
}

}  // namespace kelpo::core
