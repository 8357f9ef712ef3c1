// The order service's records: one page of a company's customers and orders, the summary of
// one order, and their test control (page sizes, an order made now, the seed again).

#include <charconv>

#include "routes.hpp"
#include "util.hpp"

namespace kelpo::devservice::routes {
namespace {

using json::Json;

// A page number of the query: 1 when absent, none (after the error reply) when not a number.
std::optional<std::uint32_t> page_param(Context& ctx, const char* key) {
  if (!ctx.req.has_param(key)) return 1;
  const std::string text = ctx.req.get_param_value(key);
  std::uint32_t page = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), page);
  if (ec != std::errc() || end != text.data() + text.size()) {
    reply_error(ctx.res, 400, "invalid_request", std::string(key) + " must be a whole number.");
    return std::nullopt;
  }
  return page;
}

void answer(Context& ctx, const OrderBook::Answer& a) { reply_json(ctx.res, a.status, a.body); }

std::optional<Json> body_object(Context& ctx) {
  auto body = json::parse_object(ctx.req.body);
  if (!body) {
    reply_error(ctx.res, 400, "invalid_request", "A JSON object is required.");
    return std::nullopt;
  }
  return std::move(*body);
}

}  // namespace

void read_records(Context& ctx) {
  auto customer_page = page_param(ctx, "customerPage");
  if (!customer_page) return;
  auto order_page = page_param(ctx, "orderPage");
  if (!order_page) return;
  answer(ctx, ctx.service.orders().records(ctx.tenant_id, ctx.email, *customer_page, *order_page));
}

void order_summary(Context& ctx) {
  answer(ctx, ctx.service.orders().summary(ctx.tenant_id, ctx.email, ctx.req.matches[1].str()));
}

// {"tenantId", "customerPageSize"?, "orderPageSize"?}: answers the company's counts.
void set_records_paging(Context& ctx) {
  auto body = body_object(ctx);
  if (!body) return;
  const auto customers = body->value("customerPageSize", 0u);
  const auto orders = body->value("orderPageSize", 0u);
  reply_json(ctx.res, 200, ctx.service.orders().set_paging(body->value("tenantId", ""), customers, orders));
}

// {"tenantId", "order": {...}}: the order as stored.
void add_records_order(Context& ctx) {
  auto body = body_object(ctx);
  if (!body) return;
  auto added = ctx.service.orders().add_order(body->value("tenantId", ""), body->value("order", Json::object()));
  if (!added) return reply_error(ctx.res, 400, "invalid_request", added.error().describe());
  reply_json(ctx.res, 200, *added);
}

// {"tenantId", "customer": {...}}: the customer as stored.
void add_records_customer(Context& ctx) {
  auto body = body_object(ctx);
  if (!body) return;
  auto added = ctx.service.orders().add_customer(body->value("tenantId", ""), body->value("customer", Json::object()));
  if (!added) return reply_error(ctx.res, 400, "invalid_request", added.error().describe());
  reply_json(ctx.res, 200, *added);
}

void reset_records(Context& ctx) {
  if (!ctx.service.orders().reset()) return reply_error(ctx.res, 500, "internal_error");
  ctx.res.status = 204;
}

}  // namespace kelpo::devservice::routes
