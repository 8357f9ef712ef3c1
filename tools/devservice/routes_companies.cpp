// The companies a signed-in account may use, and the access check for one of them.

#include "base/uuid.hpp"
#include "routes.hpp"
#include "util.hpp"

namespace kelpo::devservice::routes {

using json::Json;
using Kind = Records::Kind;

// Every company that lists the account as owner or member, in the records' order; a company
// whose subscription has ended is listed too (its access check refuses it).
void list_companies(Context& ctx) {
  Records& records = ctx.service.records();
  auto lock = records.lock();
  Json list = Json::array();
  for (const Json& company : records.all(Kind::companies)) {
    const std::string id = company.value("tenantId", "");
    if (!records.is_member(ctx.email, id)) continue;
    list.push_back({{"tenantId", id}, {"tenantName", company.value("tenantName", "")}});
  }
  reply_json(ctx.res, 200, list);
}

// 200 while the account is owner or member and the subscription is active, 403 otherwise.
void company_access(Context& ctx) {
  const std::string tenant_id = ctx.req.matches[1];
  if (!is_uuid_shape(tenant_id)) return reply_error(ctx.res, 400, "invalid_request", "Not a company id.");
  Records& records = ctx.service.records();
  auto lock = records.lock();
  if (!records.has_access(ctx.email, tenant_id)) return reply_error(ctx.res, 403, "forbidden");
  reply_json(ctx.res, 200, Json::object());
}

}  // namespace kelpo::devservice::routes
