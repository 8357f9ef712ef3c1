// The commands of the account: sign-in, companies and the service's records.

#include "core/commands.hpp"

namespace kelpo::core {

const std::vector<Command>& account_commands() {
  using M = Mode;
  // Built once, on the first call, under C++'s thread-safe initialisation of local statics; later
  // calls return the same vector. It is const, so pointers into its rows stay valid until static
  // destruction.
  static const std::vector<Command> table = {
      not_built("begin_login", M::async, arg::optional_bool("differentAccount")),
      not_built("auth_status", M::async),
      not_built("clear_login", M::async),
      not_built("sign_out", M::async, arg::boolean("deleteFiles")),
      not_built("list_companies", M::async),
      not_built("select_company", M::async, arg::text("tenantId")),
      not_built("read_records", M::async, arg::text("tenantId"), arg::optional_u32("customerPage"),
                arg::optional_u32("orderPage")),
  };
  return table;
}

}  // namespace kelpo::core
