#include "records.hpp"

#include "base/fileio.hpp"

namespace kelpo::devservice {
namespace {

namespace fs = std::filesystem;
using json::Json;

Json demo_users() {
  return Json::array({
      {{"email", std::string(kDemoUser)}, {"name", "Deniz Demir"}, {"active", true}},
      {{"email", std::string(kOtherUser)}, {"name", "Ayşe Yılmaz"}, {"active", true}},
      {{"email", std::string(kInactiveUser)}, {"name", "Pasif Hesap"}, {"active", false}},
      {{"email", std::string(kLoneUser)}, {"name", "Firmasız Hesap"}, {"active", true}},
  });
}

Json member(std::string_view email, std::string_view role) {
  return {{"email", std::string(email)}, {"role", std::string(role)}};
}

std::string_view role_name(Role role) { return role == Role::owner ? "owner" : "member"; }

Json customer(const char* id, const char* code, const char* name) {
  return {{"id", id}, {"accountCode", code}, {"displayName", name}};
}

Json order(const char* id, const char* customer_id, const char* number, const char* customer_name, const char* status,
           const char* created) {
  return {{"id", id},
          {"customerId", customer_id},
          {"orderNumber", number},
          {"customerName", customer_name},
          {"status", status},
          {"plannedDeliveryDate", "2026-12-30"},
          {"createdAtUtc", created},
          {"createdBy", std::string(kDemoUser)}};
}

Json demo_companies() {
  Json demo = {{"tenantId", std::string(kDemoCompany)},
               {"tenantName", "Kelpo Demo Matbaa"},
               {"subscriptionActive", true},
               {"members", Json::array({member(kDemoUser, "owner"), member(kOtherUser, "member")})},
               {"quotaBytes", std::uint64_t{2} << 30}};
  demo["customers"] = Json::array({
      customer("0b5e8f3a-2c71-4d9e-a6b4-3f8c1e7d2a90", "120.01.001", "Anadolu Ambalaj"),
      customer("7d2c4e91-5a3b-4f86-b0e7-9c1d8a6f3e25", "120.01.002", "Boğaziçi Yayınları"),
  });
  demo["orders"] = Json::array({
      order("e3a91c5f-8b2d-4a7e-96f0-1d4c7b3e8a52", "0b5e8f3a-2c71-4d9e-a6b4-3f8c1e7d2a90", "SP-2026-0141",
            "Anadolu Ambalaj", "InProduction", "2026-12-01T09:30:00Z"),
      order("4f7b2d9e-1c6a-4e38-b5d2-8a0f3c9e7b14", "7d2c4e91-5a3b-4f86-b0e7-9c1d8a6f3e25", "SP-2026-0142",
            "Boğaziçi Yayınları", "Draft", "2026-12-10T14:05:00Z"),
  });
  Json second = {{"tenantId", std::string(kSecondCompany)},
                 {"tenantName", "Örnek Reklam Ajansı"},
                 {"subscriptionActive", true},
                 {"members", Json::array({member(kDemoUser, "owner")})},
                 {"quotaBytes", std::uint64_t{1} << 30},
                 {"customers", Json::array()},
                 {"orders", Json::array()}};
  Json other = {{"tenantId", std::string(kOtherCompany)},
                {"tenantName", "Yılmaz Baskı Evi"},
                {"subscriptionActive", true},
                {"members", Json::array({member(kOtherUser, "owner")})},
                {"quotaBytes", std::uint64_t{1} << 30},
                {"customers", Json::array()},
                {"orders", Json::array()}};
  Json lapsed = {{"tenantId", std::string(kLapsedCompany)},
                 {"tenantName", "Eski Ofset"},
                 {"subscriptionActive", false},
                 {"members", Json::array({member(kDemoUser, "member")})},
                 {"quotaBytes", std::uint64_t{1} << 30},
                 {"customers", Json::array()},
                 {"orders", Json::array()}};
  return Json::array({demo, second, other, lapsed});
}

}  // namespace

fs::path Records::file(Kind kind) const {
  switch (kind) {
    case Kind::users:
      return m_dir / "users.json";
    case Kind::companies:
      return m_dir / "companies.json";
    case Kind::sessions:
      return m_dir / "sessions.json";
    case Kind::pairings:
      return m_dir / "pairings.json";
  }
  return {};
}

Json& Records::all(Kind kind) {
  switch (kind) {
    case Kind::users:
      return m_users;
    case Kind::companies:
      return m_companies;
    case Kind::sessions:
      return m_sessions;
    case Kind::pairings:
      return m_pairings;
  }
  return m_users;
}

Result<void> Records::write_demo_data() {
  m_users = demo_users();
  m_companies = demo_companies();
  m_sessions = Json::array();
  m_pairings = Json::array();
  for (Kind kind : {Kind::users, Kind::companies, Kind::sessions, Kind::pairings}) TRY(save(kind));
  return {};
}

Result<void> Records::reset() {
  auto guard = lock();
  return write_demo_data();
}

Result<void> Records::load() {
  auto guard = lock();
  if (!fs::exists(file(Kind::users))) return write_demo_data();
  for (Kind kind : {Kind::users, Kind::companies, Kind::sessions, Kind::pairings}) {
    auto bytes = fileio::read_file(file(kind));
    if (!bytes) {
      all(kind) = Json::array();
      continue;
    }
    auto value = json::parse_strict(*bytes);
    if (!value || !value->is_array()) return fail("records", file(kind).string() + " is not a JSON array");
    all(kind) = std::move(*value);
  }
  return {};
}

Result<void> Records::save(Kind kind) {
  return fileio::replace_file(file(kind), json::dump_pretty(all(kind)) + "\n", fileio::Flush::no);
}

Json* Records::find(Kind kind, std::string_view key, std::string_view value) {
  for (Json& item : all(kind)) {
    auto it = item.find(key);
    if (it != item.end() && it->is_string() && it->get_ref<const std::string&>() == value) return &item;
  }
  return nullptr;
}

Json* Records::user(std::string_view email) { return find(Kind::users, "email", email); }
Json* Records::company(std::string_view tenant_id) { return find(Kind::companies, "tenantId", tenant_id); }
Json* Records::session(std::string_view id) { return find(Kind::sessions, "id", id); }
Json* Records::pairing(std::string_view id) { return find(Kind::pairings, "id", id); }

Role Records::role(std::string_view email, std::string_view tenant_id) {
  const Json* c = company(tenant_id);
  if (!c || !c->contains("members")) return Role::none;
  for (const Json& m : (*c)["members"]) {
    if (!m.is_object() || m.value("email", "") != email) continue;
    const std::string role = m.value("role", "");
    return role == "owner" ? Role::owner : role == "member" ? Role::member : Role::none;
  }
  return Role::none;
}

bool Records::is_member(std::string_view email, std::string_view tenant_id) {
  return role(email, tenant_id) != Role::none;
}

bool Records::has_access(std::string_view email, std::string_view tenant_id) {
  const Json* c = company(tenant_id);
  return c && c->value("subscriptionActive", false) && is_member(email, tenant_id);
}

bool Records::has_membership(std::string_view email) {
  for (const Json& c : m_companies)
    if (c.contains("tenantId") && has_access(email, c["tenantId"].get<std::string>())) return true;
  return false;
}

bool Records::set_role(std::string_view email, std::string_view tenant_id, Role role) {
  Json* c = company(tenant_id);
  if (!c) return false;
  Json& members = (*c)["members"];
  if (!members.is_array()) members = Json::array();
  for (auto it = members.begin(); it != members.end(); ++it) {
    if (!it->is_object() || it->value("email", "") != email) continue;
    if (role == Role::none)
      members.erase(it);
    else
      (*it)["role"] = std::string(role_name(role));
    return true;
  }
  if (role != Role::none) members.push_back(member(email, role_name(role)));
  return true;
}

}  // namespace kelpo::devservice
