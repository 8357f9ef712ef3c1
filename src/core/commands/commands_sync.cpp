// The commands of sync and storage: the storage mode and its settings, the network share's
// tests, the connection diagnosis and the Downloads mover.

#include "core/commands/commands.hpp"
#include "core/panel/downloads_commands.hpp"
#include "core/storage/storage_settings.hpp"
#include "core/storage/storage_switch.hpp"

namespace kelpo::core {

const std::vector<Command>& sync_commands() {
  using M = Mode;
  static const std::vector<Command> table = {
      bind<storage_switch_check>("storage_switch_check", M::async, arg::storage_mode("target")),
      bind<storage_switch>("storage_switch", M::async, arg::storage_mode("target"), arg::boolean("wait")),
      bind<get_storage_settings>("get_storage_settings", M::async),
      bind<save_storage_settings>("save_storage_settings", M::async, arg::record("input")),
      bind<test_network>("test_network", M::async, arg::text("root"), arg::text("user"), arg::optional_text("password"),
                         arg::boolean("write")),
      bind<network_diagnostics>("network_diagnostics", M::async, arg::text("tenantId"), arg::text("jobId"),
                                arg::boolean("write")),
      bind<downloads_list>("downloads_list", M::async),
      bind<downloads_move>("downloads_move", M::async, arg::text_list("names")),
  };
  return table;
}

}  // namespace kelpo::core
