#pragma once
// The dev service's records, kept as JSON files in its data folder: users, companies (with
// their members), sessions and pairings. Demo data is written on first run. Every access happens
// under the lock. The companies' customers and orders are the order book's (orders.hpp).

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"

namespace kelpo::devservice {

// The demo accounts and companies written on first run.
inline constexpr std::string_view kDemoUser = "demo@kelpo.test";
inline constexpr std::string_view kOtherUser = "ayse@kelpo.test";
inline constexpr std::string_view kInactiveUser = "pasif@kelpo.test";  // an account switched off
inline constexpr std::string_view kLoneUser = "yalniz@kelpo.test";     // active, member of no company
inline constexpr std::string_view kDemoCompany = "5d0c8a52-3f6e-4b8e-9a71-2c4f6b1d9e30";    // both users
inline constexpr std::string_view kSecondCompany = "a8e2f7c4-91b3-4d6a-8c05-7e3b2a1f6d48";  // demo user only
inline constexpr std::string_view kOtherCompany = "c41b9d27-6a8f-4e15-b3c2-9f0e7d5a1b86";   // other user only
// The demo user is a member, but the company's subscription has ended.
inline constexpr std::string_view kLapsedCompany = "0f3d6b8a-2e4c-4a91-b7d5-6c8e1f2a9b03";

// What a user is in a company. A company lists its owners and members; anyone else is none.
enum class Role { none, member, owner };

class Records {
 public:
  enum class Kind { users, companies, sessions, pairings };

  explicit Records(std::filesystem::path dir) : m_dir(std::move(dir)) {}

  // Reads the files, writing the demo data first when there are none.
  Result<void> load();
  // Back to the demo data alone: no sessions, no pairings, every change to users and companies
  // undone.
  Result<void> reset();

  std::unique_lock<std::mutex> lock() { return std::unique_lock(m_mutex); }

  // The array of one kind (lock held).
  json::Json& all(Kind kind);
  // Writes one kind back to its file (lock held).
  Result<void> save(Kind kind);

  // Look-ups (lock held); null when not found.
  json::Json* user(std::string_view email);
  json::Json* company(std::string_view tenant_id);
  json::Json* session(std::string_view id);
  json::Json* pairing(std::string_view id);
  Role role(std::string_view email, std::string_view tenant_id);
  // Owner or member.
  bool is_member(std::string_view email, std::string_view tenant_id);
  // Owner or member of a company whose subscription is active.
  bool has_access(std::string_view email, std::string_view tenant_id);
  // Whether the user has access to any company.
  bool has_membership(std::string_view email);
  // Sets the user's role in a company (none removes it); false for an unknown company.
  bool set_role(std::string_view email, std::string_view tenant_id, Role role);

 private:
  std::filesystem::path file(Kind kind) const;
  Result<void> write_demo_data();  // lock held
  json::Json* find(Kind kind, std::string_view key, std::string_view value);

  std::filesystem::path m_dir;
  std::mutex m_mutex;
  json::Json m_users = json::Json::array();
  json::Json m_companies = json::Json::array();
  json::Json m_sessions = json::Json::array();
  json::Json m_pairings = json::Json::array();
};

}  // namespace kelpo::devservice
