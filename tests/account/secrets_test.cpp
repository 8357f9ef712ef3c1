// After a sign-in, renewals, a refused request and a sign-out, no token may be found in the
// diagnostics log, the standard streams of either process, the dev service's files, or any
// process's arguments or environment.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "account/session.hpp"
#include "platform/diagnostics.hpp"
#include "runtime/fake_clock.hpp"
#include "support/dev_service.hpp"
#include "support/memory_credentials.hpp"
#include "support/temp_dir.hpp"

namespace kelpo::account {
namespace {

using namespace std::chrono_literals;

// Sends this process's standard output and error to files while it lives.
class CapturedStreams {
 public:
  explicit CapturedStreams(const std::filesystem::path& dir) : m_out(dir / "stdout"), m_err(dir / "stderr") {
    std::fflush(stdout);
    std::fflush(stderr);
    m_saved_out = ::dup(STDOUT_FILENO);
    m_saved_err = ::dup(STDERR_FILENO);
    const int out = ::open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::close(out);
    ::close(err);
  }
  ~CapturedStreams() { restore(); }
  void restore() {
    if (m_saved_out < 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(m_saved_out, STDOUT_FILENO);
    ::dup2(m_saved_err, STDERR_FILENO);
    ::close(m_saved_out);
    ::close(m_saved_err);
    m_saved_out = m_saved_err = -1;
  }
  std::string text() const { return test::read_text(m_out) + test::read_text(m_err); }

 private:
  std::filesystem::path m_out, m_err;
  int m_saved_out = -1, m_saved_err = -1;
};

std::string read_proc(const std::string& path) {
  return std::filesystem::exists(path) ? test::read_text(path) : std::string();
}

TEST(Secrets, NoTokenIsLoggedPrintedOrPassedOn) {
  test::TempDir home;
  const auto data = platform::DataFolder::at(home.path() / "KelpoDesktop");
  test::MemoryCredentialStore credentials;
  test::DevServiceProcess service;
  runtime::FakeClock clock;
  SessionClient client(service.base_url(), service.client(), std::make_shared<CredentialTokenStore>(credentials),
                       clock);

  std::vector<std::string> tokens;
  auto remember = [&] {
    auto lock = client.lock();
    if (lock.state().access) tokens.emplace_back(lock.state().access->token.reveal());
    if (auto stored = client.token_store().read(); stored && *stored) tokens.emplace_back((*stored)->reveal());
  };

  CapturedStreams streams(home.path());
  std::printf("streams captured\n");
  {
    Tokens signed_in = service.sign_in();
    auto lock = client.lock();
    lock.state().clear();
    ASSERT_TRUE(store_session(client, lock, signed_in));
  }
  remember();
  // A renewal, a request refused with 401 and its renewal, failing renewals, then sign-out.
  clock.advance(900s);
  ASSERT_TRUE(valid_access_token(client).has_value());
  remember();
  service.fault({{"path", "/api/desktop/workspace/objects"}, {"status", 401}});
  auto request = new_request(client, http::Method::get, client.url("/api/desktop/workspace/objects"));
  add_tenant_header(request, test::kDemoCompany);
  EXPECT_FALSE(send_signed(client, std::move(request)).has_value());
  remember();
  service.fault({{"path", "/desktop/token/refresh"}, {"drop", true}});
  clock.advance(900s);
  EXPECT_FALSE(valid_access_token(client).has_value());
  platform::append_diagnostic(data, "session checked");
  ASSERT_TRUE(sign_out_session(client));
  streams.restore();
  service.stop();

  ASSERT_GE(tokens.size(), 6u);
  const std::pair<std::string, std::string> places[] = {
      {"diagnostics log", read_proc((home.path() / "KelpoDesktop" / "diagnostics.log").string())},
      {"standard streams", streams.text()},
      {"dev service output", service.output()},
      {"arguments", read_proc("/proc/self/cmdline")},
      {"environment", read_proc("/proc/self/environ")},
  };
  // Each place was really written, so the search below looks at real text.
  EXPECT_NE(places[0].second.find("session checked"), std::string::npos);
  EXPECT_NE(places[1].second.find("streams captured"), std::string::npos);
  EXPECT_NE(places[2].second.find("POST /desktop/token/refresh"), std::string::npos);
  for (const auto& [place, text] : places)
    for (const auto& token : tokens) EXPECT_EQ(text.find(token), std::string::npos) << "a token in the " << place;

  // The service keeps only hashes of refresh tokens, and no access token.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(service.data_dir())) {
    if (!entry.is_regular_file()) continue;
    const std::string text = test::read_text(entry.path());
    for (const auto& token : tokens) EXPECT_EQ(text.find(token), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace kelpo::account
