#pragma once
// The handlers of the dev service's routes; routes.cpp lists them with their paths and guards.

#include "service.hpp"

namespace kelpo::devservice::routes {

// Sign-in, tokens and the browser pages (routes_session.cpp).
void start_pairing(Context& ctx);
void exchange_pairing(Context& ctx);
void connect_page(Context& ctx);
void confirm_pairing(Context& ctx);
void signout_page(Context& ctx);
void refresh_tokens(Context& ctx);
void revoke_tokens(Context& ctx);

// Companies and company access (routes_companies.cpp).
void list_companies(Context& ctx);
void company_access(Context& ctx);

// The object store (routes_objects.cpp).
void list_objects(Context& ctx);
void get_object(Context& ctx);
void put_object(Context& ctx);
void delete_object(Context& ctx);

// The order service's records and summaries, and their test control (routes_records.cpp).
void read_records(Context& ctx);
void order_summary(Context& ctx);
void set_records_paging(Context& ctx);
void add_records_order(Context& ctx);
void add_records_customer(Context& ctx);
void reset_records(Context& ctx);

// The update manifest and package (routes_updates.cpp).
void update_manifest(Context& ctx);
void update_package(Context& ctx);

// The test control (routes_control.cpp).
void reset(Context& ctx);
void add_fault(Context& ctx);
void clear_faults(Context& ctx);
void request_log(Context& ctx);
void clear_request_log(Context& ctx);
void set_user_active(Context& ctx);
void end_sessions(Context& ctx);
void set_membership(Context& ctx);
void update_company(Context& ctx);
void set_update_release(Context& ctx);

}  // namespace kelpo::devservice::routes
