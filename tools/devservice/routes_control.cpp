// The test control: faults for the next requests to a path, the request log, and changes to
// accounts and sessions that the real service makes through its own web pages.

#include "routes.hpp"
#include "util.hpp"

namespace kelpo::devservice::routes {
namespace {

using json::Json;
using Kind = Records::Kind;

std::optional<Json> body_object(Context& ctx) {
  auto body = json::parse_object(ctx.req.body);
  if (!body) {
    reply_error(ctx.res, 400, "invalid_request", "A JSON object is required.");
    return std::nullopt;
  }
  return std::move(*body);
}

}  // namespace

// {"path", "method"?, "count"?, "status"?, "code"?, "message"?, "location"?, "delayMs"?,
//  "drop"?, "dropAfter"?, "truncate"?, "stallMs"?, "body"?, "contentType"?, "headers"?: {name: value}}
void add_fault(Context& ctx) {
  auto body = body_object(ctx);
  if (!body) return;
  Fault fault;
  try {
    fault.path = body->at("path").get<std::string>();
    fault.method = body->value("method", "");
    fault.count = body->value("count", 1);
    fault.status = body->value("status", 0);
    fault.code = body->value("code", "");
    fault.message = body->value("message", "");
    fault.location = body->value("location", "");
    fault.delay_ms = body->value("delayMs", 0);
    fault.held = body->value("held", false);
    fault.drop = body->value("drop", false);
    fault.drop_after = body->value("dropAfter", false);
    fault.truncate = body->value("truncate", false);
    fault.stall_ms = body->value("stallMs", 0);
    if (body->contains("body")) fault.body = body->at("body").get<std::string>();
    fault.content_type = body->value("contentType", "application/json");
    if (body->contains("headers"))
      for (const auto& [name, value] : body->at("headers").items())
        fault.headers.emplace_back(name, value.get<std::string>());
  } catch (const std::exception& e) {
    return reply_error(ctx.res, 400, "invalid_request", e.what());
  }
  if (!fault.path.starts_with("/") || fault.count < 1 || fault.delay_ms < 0 || fault.stall_ms < 0 ||
      (fault.status != 0 && (fault.status < 100 || fault.status > 599)))
    return reply_error(ctx.res, 400, "invalid_request", "A fault needs a path, a count and a valid status.");
  ctx.service.add_fault(std::move(fault));
  ctx.res.status = 204;
}

// Back to the demo accounts, companies, order book and first update release, without sessions,
// pairings, faults, logged requests or stored objects, so that the tests of one program can
// share a service.
void reset(Context& ctx) {
  if (auto done = ctx.service.reset(); !done)
    return reply_error(ctx.res, 500, "internal_error", done.error().describe());
  ctx.res.status = 204;
}

void clear_faults(Context& ctx) {
  ctx.service.clear_faults();
  ctx.res.status = 204;
}

void request_log(Context& ctx) { reply_json(ctx.res, 200, ctx.service.request_log()); }

void clear_request_log(Context& ctx) {
  ctx.service.clear_request_log();
  ctx.res.status = 204;
}

// {"email", "active"}
void set_user_active(Context& ctx) {
  auto body = body_object(ctx);
  if (!body) return;
  Records& records = ctx.service.records();
  auto lock = records.lock();
  Json* user = records.user(body->value("email", ""));
  if (!user || !body->contains("active") || !(*body)["active"].is_boolean())
    return reply_error(ctx.res, 400, "invalid_request", "A known email and active true or false are required.");
  (*user)["active"] = (*body)["active"];
  if (!records.save(Kind::users)) return reply_error(ctx.res, 500, "internal_error");
  ctx.res.status = 204;
}

// {"email", "code"}: ends every open session of the user with that reason
// (session_revoked, session_expired or token_reuse).
void end_sessions(Context& ctx) {
  auto body = body_object(ctx);
  if (!body) return;
  const std::string email = body->value("email", "");
  const std::string code = body->value("code", "");
  if (code != "session_revoked" && code != "session_expired" && code != "token_reuse")
    return reply_error(ctx.res, 400, "invalid_request",
                       "code must be session_revoked, session_expired or token_reuse.");
  Records& records = ctx.service.records();
  auto lock = records.lock();
  int ended = 0;
  for (Json& session : records.all(Kind::sessions)) {
    if (session["email"] == email && session["ended"].is_null()) {
      session["ended"] = code;
      ++ended;
    }
  }
  if (!records.save(Kind::sessions)) return reply_error(ctx.res, 500, "internal_error");
  reply_json(ctx.res, 200, {{"ended", ended}});
}

// {"email", "tenantId", "role"}: makes the user "owner", "member" or "none" (not listed) of a
// company.
void set_membership(Context& ctx) {
  auto body = body_object(ctx);
  if (!body) return;
  const std::string email = body->value("email", "");
  const std::string tenant_id = body->value("tenantId", "");
  const std::string role = body->value("role", "");
  if (role != "owner" && role != "member" && role != "none")
    return reply_error(ctx.res, 400, "invalid_request", "role must be owner, member or none.");
  Records& records = ctx.service.records();
  auto lock = records.lock();
  if (!records.user(email)) return reply_error(ctx.res, 400, "invalid_request", "Unknown user.");
  const Role value = role == "owner" ? Role::owner : role == "member" ? Role::member : Role::none;
  if (!records.set_role(email, tenant_id, value))
    return reply_error(ctx.res, 400, "invalid_request", "Unknown company.");
  if (!records.save(Kind::companies)) return reply_error(ctx.res, 500, "internal_error");
  ctx.res.status = 204;
}

// {"tenantId", "tenantName"?, "subscriptionActive"?, "quotaBytes"?}: renames a company, starts or
// ends its subscription or changes its storage quota, as the service's own pages do.
void update_company(Context& ctx) {
  auto body = body_object(ctx);
  if (!body) return;
  Records& records = ctx.service.records();
  auto lock = records.lock();
  Json* company = records.company(body->value("tenantId", ""));
  if (!company) return reply_error(ctx.res, 400, "invalid_request", "Unknown company.");
  if (auto name = body->find("tenantName"); name != body->end()) {
    if (!name->is_string()) return reply_error(ctx.res, 400, "invalid_request", "tenantName must be a text.");
    (*company)["tenantName"] = *name;
  }
  if (auto active = body->find("subscriptionActive"); active != body->end()) {
    if (!active->is_boolean())
      return reply_error(ctx.res, 400, "invalid_request", "subscriptionActive must be true or false.");
    (*company)["subscriptionActive"] = *active;
  }
  if (auto quota = body->find("quotaBytes"); quota != body->end()) {
    if (!quota->is_number_unsigned())
      return reply_error(ctx.res, 400, "invalid_request", "quotaBytes must be a whole number of bytes.");
    (*company)["quotaBytes"] = *quota;
  }
  if (!records.save(Kind::companies)) return reply_error(ctx.res, 500, "internal_error");
  ctx.res.status = 204;
}

}  // namespace kelpo::devservice::routes
