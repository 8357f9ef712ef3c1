/*
 * Keeps users, companies, sessions and pairings as four JSON arrays in memory, each mirrored in a
 * file of its own. Loading fills the arrays or seeds them with demo data; after that callers
 * change items through the returned pointers and must save the kind they touched. Loading and
 * resetting take the mutex themselves, while the other methods rely on the caller holding it. The
 * mutex is not recursive, so neither of those two may be called with the lock held. Access
 * questions build on one another: the role in a company, then membership, then an active
 * subscription.
 */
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

// The entry shape that role() reads back; set_role uses it too when it adds someone.
Json member(std::string_view email, std::string_view role) {
  return {{"email", std::string(email)}, {"role", std::string(role)}};
}

// Role::none would come out as "member", so set_role deals with none before it asks for a name.
std::string_view role_name(Role role) { return role == Role::owner ? "owner" : "member"; }

// Quotas are in bytes: 2 << 30 is 2,147,483,648, which does not fit a 32-bit signed int, hence the
// std::uint64_t.
Json demo_companies() {
  Json demo = {{"tenantId", std::string(kDemoCompany)},
               {"tenantName", "Kelpo Demo Matbaa"},
               {"subscriptionActive", true},
               {"members", Json::array({member(kDemoUser, "owner"), member(kOtherUser, "member")})},
               {"quotaBytes", std::uint64_t{2} << 30}};
  Json second = {{"tenantId", std::string(kSecondCompany)},
                 {"tenantName", "Örnek Reklam Ajansı"},
                 {"subscriptionActive", true},
                 {"members", Json::array({member(kDemoUser, "owner")})},
                 {"quotaBytes", std::uint64_t{1} << 30}};
  Json other = {{"tenantId", std::string(kOtherCompany)},
                {"tenantName", "Yılmaz Baskı Evi"},
                {"subscriptionActive", true},
                {"members", Json::array({member(kOtherUser, "owner")})},
                {"quotaBytes", std::uint64_t{1} << 30}};
  Json lapsed = {{"tenantId", std::string(kLapsedCompany)},
                 {"tenantName", "Eski Ofset"},
                 {"subscriptionActive", false},
                 {"members", Json::array({member(kDemoUser, "member")})},
                 {"quotaBytes", std::uint64_t{1} << 30}};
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
  // Reached only by a value outside the enum; a new kind needs a case here, in all() and in the
  // lists of kinds that are loaded and saved.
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

// All four arrays are replaced in memory before the first file is written. It does not lock,
// because both callers already hold the mutex.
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
  // The users file alone decides whether this is a first run: without it all four files are
  // written anew, even if others exist.
  if (!fs::exists(file(Kind::users))) return write_demo_data();
  for (Kind kind : {Kind::users, Kind::companies, Kind::sessions, Kind::pairings}) {
    auto bytes = fileio::read_file(file(kind));
    // A file that is missing or cannot be read counts as an empty list, but one with broken
    // content ends the load with an error.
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

// Writes the whole array of the kind, so several changes to it can share one save.
Result<void> Records::save(Kind kind) {
  return fileio::replace_file(file(kind), json::dump_pretty(all(kind)) + "\n", fileio::Flush::no);
}

// A linear scan where the first match wins and items without a text under the key are passed over.
// The pointer leads into the array itself, so changes through it are real, and it must not be kept
// once items are added or removed or the lock is released.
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

// The first entry with this email decides. An unknown company, an unlisted email or a role text
// other than owner or member all give none.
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

// A company without a subscriptionActive field counts as not active. The account's own active flag
// is not looked at here.
bool Records::has_access(std::string_view email, std::string_view tenant_id) {
  const Json* c = company(tenant_id);
  return c && c->value("subscriptionActive", false) && is_member(email, tenant_id);
}

// An ended subscription does not count, so a user listed only in such a company gets false.
bool Records::has_membership(std::string_view email) {
  for (const Json& c : m_companies)
    if (c.contains("tenantId") && has_access(email, c["tenantId"].get<std::string>())) return true;
  return false;
}

// Changes memory only; the caller saves the companies afterwards, as set_membership does.
bool Records::set_role(std::string_view email, std::string_view tenant_id, Role role) {
  Json* c = company(tenant_id);
  if (!c) return false;
  // The [] operator adds a null when the key is absent, which the next line turns into an empty
  // array.
  Json& members = (*c)["members"];
  if (!members.is_array()) members = Json::array();
  for (auto it = members.begin(); it != members.end(); ++it) {
    if (!it->is_object() || it->value("email", "") != email) continue;
    // Erasing invalidates the iterator, so the loop must end here, as the return below makes sure.
    if (role == Role::none)
      members.erase(it);
    else
      (*it)["role"] = std::string(role_name(role));
    return true;
  }
  // Removing someone who is not listed changes nothing and still succeeds, since false is kept for
  // an unknown company.
  if (role != Role::none) members.push_back(member(email, role_name(role)));
  return true;
}

}  // namespace kelpo::devservice
