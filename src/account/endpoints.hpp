#pragma once
// The one place where the URLs of the service's requests are built. An id that goes into a
// path is checked for the UUID shape here, so no caller can put anything else into a path;
// query values go through the HTTP client's form encoding (http::Request::query).

#include <optional>
#include <string>
#include <string_view>

#include "account/session.hpp"

namespace kelpo::account {

// GET: whether the account may use the company; none unless `tenant_id` has the UUID shape.
std::optional<std::string> access_url(const SessionClient& client, std::string_view tenant_id);

// GET: one page of a company's customers and one of its orders.
std::string records_url(const SessionClient& client);

// GET: the summary of one order; none unless `order_id` has the UUID shape.
std::optional<std::string> order_summary_url(const SessionClient& client, std::string_view order_id);

// GET: one page of an object listing.
std::string objects_url(const SessionClient& client);

// GET, PUT and DELETE of one object (its key travels in the query).
std::string object_url(const SessionClient& client);

}  // namespace kelpo::account
