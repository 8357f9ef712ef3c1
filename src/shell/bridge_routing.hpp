#pragma once
// Where a page's call goes once the bridge has read it: the shell's own commands
// ("plugin:<facility>|<command>") are answered here, for the windows and the page they are
// granted to; every other name goes to the application's command handler. Runs on the main
// thread and knows nothing of GTK: the host hands it the calling window's label and address, and
// lends it its windows through `BridgeWindows`.

#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"
#include "core/seam/host.hpp"
#include "core/seam/reply.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/config.hpp"
#include "shell/subscriptions.hpp"

namespace kelpo::shell {

// Failure texts of the host and its own commands, in English like the bridge's.
inline constexpr std::string_view kNoWindow = "no window {}";
inline constexpr std::string_view kBadEvent = "invalid event name";
inline constexpr std::string_view kTooManyListeners = "too many listeners";

// What the shell's own commands do to the host's windows.
class BridgeWindows {
 public:
  // False when there is no window of that label.
  virtual bool hide_window(std::string_view label) = 0;
  // Hands the event to the listeners of that window's page.
  virtual void deliver_event(std::string_view label, std::string_view event, const json::Json& payload) = 0;

 protected:
  ~BridgeWindows() = default;
};

class BridgeRouting {
 public:
  // The context, the subscriptions and the windows must outlive the routing.
  BridgeRouting(const ShellContext& context, Subscriptions& subscriptions, BridgeWindows& windows)
      : m_context(context), m_subscriptions(subscriptions), m_windows(windows) {}

  void set_command_handler(core::CommandHandler handler) { m_command_handler = std::move(handler); }

  // One call from the page of the window `label`, whose view shows `page_uri` ("" for none).
  void route(std::string_view label, std::string_view page_uri, BridgeRequest request, core::Reply reply);

 private:
  void shell_command(std::string_view label, BridgeRequest request, const core::Reply& reply);

  const ShellContext& m_context;
  Subscriptions& m_subscriptions;
  BridgeWindows& m_windows;
  core::CommandHandler m_command_handler;
};

}  // namespace kelpo::shell
