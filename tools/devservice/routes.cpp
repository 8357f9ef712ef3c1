#include "routes.hpp"

namespace kelpo::devservice {

// Every endpoint of the service: method, path, who may call it, handler. A new endpoint is
// one line here and its handler.
const std::vector<Route>& route_table() {
  using namespace routes;
  static const std::vector<Route> table = {
      // Browser sign-in with a proof key, and the session's tokens.
      {"POST", "/desktop/pairings", Guard::open, start_pairing},
      {"POST", "/desktop/pairings/exchange", Guard::open, exchange_pairing},
      {"GET", "/desktop/connect", Guard::open, connect_page},
      {"POST", "/desktop/connect/confirm", Guard::open, confirm_pairing},
      {"GET", "/desktop/signout", Guard::open, signout_page},
      {"POST", "/desktop/token/refresh", Guard::open, refresh_tokens},
      {"POST", "/desktop/token/revoke", Guard::open, revoke_tokens},

      // Companies and the access check of one of them.
      {"GET", "/desktop/companies", Guard::signed_in, list_companies},
      {"GET", "/desktop/access/([^/]+)", Guard::signed_in, company_access},

      // Customer and order records and order summaries of one company.
      {"GET", "/desktop/records", Guard::member, read_records},
      {"GET", "/desktop/records/orders/([^/]+)/summary", Guard::member, order_summary},

      // The object store of one company.
      {"GET", "/api/desktop/workspace/objects", Guard::member, list_objects},
      {"GET", "/api/desktop/workspace/object", Guard::member, get_object},
      {"PUT", "/api/desktop/workspace/object", Guard::member, put_object, true},
      {"DELETE", "/api/desktop/workspace/object", Guard::member, delete_object},

      // Self-update of the desktop program.
      {"GET", "/desktop/updates/latest\\.json", Guard::open, update_manifest},
      {"GET", "/desktop/updates/package", Guard::open, update_package},

      // Test control.
      {"POST", "/_dev/reset", Guard::control, reset},
      {"POST", "/_dev/faults", Guard::control, add_fault},
      {"DELETE", "/_dev/faults", Guard::control, clear_faults},
      {"GET", "/_dev/requests", Guard::control, request_log},
      {"DELETE", "/_dev/requests", Guard::control, clear_request_log},
      {"POST", "/_dev/users/active", Guard::control, set_user_active},
      {"POST", "/_dev/sessions/end", Guard::control, end_sessions},
      {"POST", "/_dev/records/paging", Guard::control, set_records_paging},
      {"POST", "/_dev/records/orders", Guard::control, add_records_order},
      {"POST", "/_dev/records/customers", Guard::control, add_records_customer},
      {"DELETE", "/_dev/records", Guard::control, reset_records},
      {"POST", "/_dev/memberships", Guard::control, set_membership},
      {"POST", "/_dev/companies", Guard::control, update_company},
      {"POST", "/_dev/updates/release", Guard::control, set_update_release},
  };
  return table;
}

}  // namespace kelpo::devservice
