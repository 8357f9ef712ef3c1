/*
 * Builds request URLs by handing fixed paths to the client's url(); where an id goes into the
 * path, its shape is tested before a URL is made.
 */
#include "account/endpoints.hpp"

#include "base/uuid.hpp"

namespace kelpo::account {

std::optional<std::string> access_url(const SessionClient& client, std::string_view tenant_id) {
  // A slash or question mark in the id would otherwise change which path is requested.
  if (!is_uuid_shape(tenant_id)) return std::nullopt;
  return client.url("/desktop/access/" + std::string(tenant_id));
}

std::string records_url(const SessionClient& client) { return client.url("/desktop/records"); }

std::optional<std::string> order_summary_url(const SessionClient& client, std::string_view order_id) {
  if (!is_uuid_shape(order_id)) return std::nullopt;
  return client.url("/desktop/records/orders/" + std::string(order_id) + "/summary");
}

std::string objects_url(const SessionClient& client) { return client.url("/api/desktop/workspace/objects"); }

std::string object_url(const SessionClient& client) { return client.url("/api/desktop/workspace/object"); }

}  // namespace kelpo::account
