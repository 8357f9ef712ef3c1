/*
 * Converts the shared records between JSON and C++ values. Both readers go through one helper that
 * yields all the listed texts or a kBadRecord failure, so a half-filled record does not come out.
 * The writers produce the object form, which the readers accept again; null stands for an absent
 * record and is refused on reading.
 */
#include "account/shared_records.hpp"

#include <array>

namespace kelpo::account {
namespace {

using json::Json;

// Reads a record given as an object (members by name, others skipped) or as an array of
// exactly the listed members in order; every listed member must be a text.
template <std::size_t N>
Result<std::array<std::string, N>> read_texts(const Json& value, const std::array<const char*, N>& names) {
  std::array<std::string, N> out;
  if (value.is_array()) {
    // An array carries no names, so its length must match exactly: for a company, ["7","Acme"]
    // gives id 7 and name Acme, while one or three elements fail.
    if (value.size() != N) return fail(std::string(kBadRecord), "wrong number of elements");
    for (std::size_t i = 0; i < N; ++i) {
      if (!value[i].is_string()) return fail(std::string(kBadRecord), std::string(names[i]) + " is not a text");
      out[i] = value[i].template get<std::string>();
    }
    return out;
  }
  if (!value.is_object()) return fail(std::string(kBadRecord), "not an object");
  for (std::size_t i = 0; i < N; ++i) {
    auto it = value.find(names[i]);
    if (it == value.end() || !it->is_string())
      return fail(std::string(kBadRecord), std::string(names[i]) + " is missing or not a text");
    out[i] = it->template get<std::string>();
  }
  return out;
}

}  // namespace

Result<Company> read_company(const Json& value) {
  // The names stand in the member order of Company, because the texts are handed over by position.
  auto t = TRY(read_texts<2>(value, {"tenantId", "tenantName"}));
  return Company{std::move(t[0]), std::move(t[1])};
}

Result<ResumeJob> read_resume_job(const Json& value) {
  auto t = TRY(read_texts<3>(value, {"id", "orderNumber", "customerName"}));
  return ResumeJob{std::move(t[0]), std::move(t[1]), std::move(t[2])};
}

Json company_json(const Company& c) {
  Json o = Json::object();
  o["tenantId"] = c.tenant_id;
  o["tenantName"] = c.tenant_name;
  return o;
}

Json company_json(const std::optional<Company>& c) { return c ? company_json(*c) : Json(nullptr); }

Json resume_job_json(const std::optional<ResumeJob>& job) {
  if (!job) return nullptr;
  Json o = Json::object();
  o["id"] = job->id;
  o["orderNumber"] = job->order_number;
  o["customerName"] = job->customer_name;
  return o;
}

}  // namespace kelpo::account
