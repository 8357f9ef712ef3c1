#pragma once
// Runs kelpo-devservice: a fresh data folder, a free port on 127.0.0.1, and its output kept in a
// file. Started with posix_spawn, stopped by its pid. Tests share one per test program
// (fresh_dev_service) and reset it between them; a test that needs other options, a restart or
// the service's whole output starts its own.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "account/http.hpp"
#include "account/tokens.hpp"
#include "base/json.hpp"
#include "support/temp_dir.hpp"

namespace kelpo::test {

// The demo data the service writes on first run.
inline constexpr std::string_view kDemoUser = "demo@kelpo.test";
inline constexpr std::string_view kOtherUser = "ayse@kelpo.test";
inline constexpr std::string_view kInactiveUser = "pasif@kelpo.test";                       // switched off
inline constexpr std::string_view kLoneUser = "yalniz@kelpo.test";                          // member of no company
inline constexpr std::string_view kDemoCompany = "5d0c8a52-3f6e-4b8e-9a71-2c4f6b1d9e30";    // both users
inline constexpr std::string_view kSecondCompany = "a8e2f7c4-91b3-4d6a-8c05-7e3b2a1f6d48";  // demo user only
inline constexpr std::string_view kOtherCompany = "c41b9d27-6a8f-4e15-b3c2-9f0e7d5a1b86";   // other user only
inline constexpr std::string_view kLapsedCompany =
    "0f3d6b8a-2e4c-4a91-b7d5-6c8e1f2a9b03";  // demo user; subscription ended

// Seeded orders of the demo company (the second company's records are not switched on).
// The newest order, with a summary, and the first customer.
inline constexpr std::string_view kCurrentOrder = "e3a91c5f-8b2d-4a7e-96f0-1d4c7b3e8a52";
inline constexpr std::string_view kFirstCustomer = "0b5e8f3a-2c71-4d9e-a6b4-3f8c1e7d2a90";
// The oldest order: no summary (404), no customer code of its own, its customer last in the list.
inline constexpr std::string_view kLegacyOrder = "9b0e2c6d-54a1-4f3b-8d27-6e1f0a9c3b75";
inline constexpr std::string_view kLegacyCustomer = "f2d8a4c1-7e3b-4a95-b6d0-1c9e8f7a2b64";
inline constexpr std::string_view kLegacyCustomerCode = "120.01.060";
inline constexpr std::string_view kCancelledOrder = "1c7e9a3f-2b8d-4e60-a5f1-9d3c7b2e8a46";
// Its summary is refused (403) to the other user.
inline constexpr std::string_view kRestrictedOrder = "6a3d1f8e-9c2b-4d75-8e04-b7a5c3f1d290";
// Turkish texts, no delivery date, no year, no customer code of its own.
inline constexpr std::string_view kTurkishOrder = "d4b7e2a9-3f1c-4e86-9a05-2c8f6d1b7e33";

struct DevServiceOptions {
  bool auto_confirm = false;
  // A data folder to use instead of a fresh one (for a restart on the same data).
  std::filesystem::path data_dir;
  std::vector<std::string> extra_args;
};

class DevServiceProcess {
 public:
  // Starts the service and waits until it listens; throws when it does not.
  explicit DevServiceProcess(DevServiceOptions options = {});
  ~DevServiceProcess();
  DevServiceProcess(const DevServiceProcess&) = delete;
  DevServiceProcess& operator=(const DevServiceProcess&) = delete;

  pid_t pid() const { return m_pid; }
  int port() const { return m_port; }
  std::string base_url() const;
  const std::filesystem::path& data_dir() const { return m_data; }
  std::string ca_pem() const;
  // What the service printed so far (standard output and error).
  std::string output() const;

  // A client that trusts the service's CA.
  std::shared_ptr<account::http::HttpClient> client(
      std::chrono::milliseconds timeout = account::http::kRequestTimeout) const;

  // Test control.
  // Back to the first state: demo records and the first update release only; no objects,
  // sessions, faults or logged requests.
  void reset();
  void fault(const json::Json& fault);
  void clear_faults();
  json::Json requests();
  void clear_requests();
  // Requests seen with this method and path.
  std::size_t count(std::string_view method, std::string_view path);
  void end_sessions(std::string_view email, std::string_view code);
  void set_active(std::string_view email, bool active);
  // The order book: page sizes (0: the service's default) answering the company's counts
  // {"customers", "orders"}; an order added now (fields given, the rest made up); the seed again.
  json::Json set_records_paging(std::string_view tenant, unsigned customer_page_size, unsigned order_page_size);
  json::Json add_order(std::string_view tenant, const json::Json& order);
  void reset_records();

  // role: "owner", "member" or "none".
  void set_membership(std::string_view email, std::string_view tenant_id, std::string_view role);
  void update_company(std::string_view tenant_id, const json::Json& changes);

  // What the user does in the browser with the connect page the application opened: loads it
  // and confirms the pairing as `email`. False when the page or the confirmation is refused.
  bool confirm_in_browser(std::string_view connect_url, std::string_view email = kDemoUser);

  // The release its update manifest offers (see the service's /_dev/updates/release).
  void set_update_release(const json::Json& release);
  // The update key of this run, as the program's key setting.
  std::string update_key() const;

  // A complete browser sign-in: pairing with a proof key, confirmation as `email`, exchange.
  account::Tokens sign_in(std::string_view email = kDemoUser);

  // Stops the service (SIGTERM to its pid, then SIGKILL after ten seconds) and waits for it.
  // False when it had to be killed.
  bool stop();

 private:
  account::http::Response control(account::http::Method method, std::string_view path,
                                  const json::Json* body = nullptr);

  TempDir m_temp;
  std::filesystem::path m_data;
  std::filesystem::path m_log;
  pid_t m_pid = -1;
  int m_stdin = -1;  // the write end of the service's standard input
  int m_port = 0;
  std::shared_ptr<account::http::HttpClient> m_control;
};

// The test program's one dev service with default options: started on the first call, reset on
// every later one. Call it once per test, when the test starts.
DevServiceProcess& fresh_dev_service();

// The path of the kelpo-devservice executable of this build.
std::filesystem::path devservice_executable();

}  // namespace kelpo::test
