#pragma once
// The account commands against the dev service, with everything around them recorded: the
// browser, the job stops, the diagnostics lines and the resume record in a throw-away folder.
// One dev service serves the whole test program and is reset before each test.

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "account/account_env.hpp"
#include "account/auth_state.hpp"
#include "account/companies.hpp"
#include "account/session.hpp"
#include "runtime/fake_clock.hpp"
#include "support/dev_service.hpp"
#include "support/fake_token_store.hpp"
#include "support/recording_launcher.hpp"
#include "support/temp_dir.hpp"
#include "workspace/resume.hpp"

namespace kelpo::test {

class AccountHarness : public ::testing::Test {
 protected:
  DevServiceProcess& service = fresh_dev_service();
  runtime::FakeClock clock;
  TempDir dir;
  platform::DataFolder data = platform::DataFolder::at(dir.path() / "data");
  std::shared_ptr<FakeTokenStore> store = std::make_shared<FakeTokenStore>();
  std::shared_ptr<account::SessionClient> client =
      std::make_shared<account::SessionClient>(service.base_url(), service.client(), store, clock);
  account::Auth auth{client};
  RecordingLauncher browser;
  std::mutex operation_lock;
  std::atomic<int> stops = 0;
  std::atomic<int> notices_cleared = 0;

  account::AccountEnv env{
      .jobs = {operation_lock,
               [this] {
                 // Every caller holds the operation lock while the jobs stop.
                 EXPECT_TRUE(operation_lock_held());
                 ++stops;
               },
               [this] { ++notices_cleared; }},
      .browser = browser,
      .resume = {[this] { return workspace::read_resume(data); },
                 [this](const account::Resume& r) { workspace::write_resume(data, r); },
                 [this] { workspace::delete_resume(data); }},
      .cache_dir = data.cache(),
      .log = [this](std::string_view line) { log_line(line); },
      .random = platform::fill_random,
      .computer_name = std::nullopt,
  };

  // Asked from another thread: the holder itself may not try the lock.
  bool operation_lock_held() {
    return std::async(std::launch::async,
                      [this] {
                        if (!operation_lock.try_lock()) return true;
                        operation_lock.unlock();
                        return false;
                      })
        .get();
  }

  void log_line(std::string_view line) {
    std::lock_guard g(m_log_mutex);
    m_log.emplace_back(line);
  }
  std::vector<std::string> log() {
    std::lock_guard g(m_log_mutex);
    return m_log;
  }
  void clear_log() {
    std::lock_guard g(m_log_mutex);
    m_log.clear();
  }

  // Signs in as a completed browser sign-in does, without the commands.
  account::Tokens sign_in(std::string_view email = kDemoUser) {
    account::Tokens tokens = service.sign_in(email);
    auto lock = client->lock();
    lock.state().clear();
    EXPECT_TRUE(account::store_session(*client, lock, tokens));
    auth.lock()->session_checked = true;
    service.clear_requests();
    return tokens;
  }

  void select(std::string_view tenant_id, std::string_view name) {
    auth.lock()->company = account::Company{std::string(tenant_id), std::string(name)};
  }
  std::optional<account::Company> company() { return auth.lock()->company; }

  workspace::Resume resume() { return workspace::read_resume(data); }
  void write_resume(const workspace::Resume& r) { workspace::write_resume(data, r); }
  std::filesystem::path resume_file() { return *data.resume(); }

  std::size_t sent(std::string_view method, std::string_view path) { return service.count(method, path); }

 private:
  std::mutex m_log_mutex;
  std::vector<std::string> m_log;
};

// The dev service's first company, as the account's commands describe it.
inline const account::Company kDemo{std::string(kDemoCompany), "Kelpo Demo Matbaa"};

}  // namespace kelpo::test
