/*
 * Keeps one optional token in memory behind a mutex. Each store operation raises its counter first
 * and then looks at its failure flag, so a call made to fail is still counted and leaves the token
 * as it was. The flags and counters are atomics, so a test thread may use them without the lock.
 */
#pragma once
// A refresh-token store in memory, whose operations a test can make fail one by one.

#include <atomic>
#include <mutex>
#include <optional>

#include "account/token_store.hpp"

namespace kelpo::test {

class FakeTokenStore final : public account::TokenStore {
 public:
  Result<std::optional<Secret>> read() override {
    std::lock_guard g(m_mutex);
    ++reads;
    if (fail_read) return fail(std::string(platform::kCredentialsUnreadable), "test");
    return m_token;
  }
  Result<void> write(const Secret& token) override {
    std::lock_guard g(m_mutex);
    ++writes;
    if (fail_write) return fail(std::string(account::kRefreshTokenWriteFailed), "test");
    m_token = token;
    return {};
  }
  Result<void> remove() override {
    std::lock_guard g(m_mutex);
    ++removes;
    if (fail_remove) return fail(std::string(account::kRefreshTokenDeleteFailed), "test");
    m_token.reset();
    return {};
  }

  std::optional<Secret> token() const {
    std::lock_guard g(m_mutex);
    return m_token;
  }
  // Neither this nor token() counts as an operation or obeys a failure flag, so a test can arrange
  // and inspect the token unnoticed.
  void set(std::optional<Secret> token) {
    std::lock_guard g(m_mutex);
    m_token = std::move(token);
  }

  std::atomic<bool> fail_read = false;
  std::atomic<bool> fail_write = false;
  std::atomic<bool> fail_remove = false;
  std::atomic<int> reads = 0;
  std::atomic<int> writes = 0;
  std::atomic<int> removes = 0;

 private:
  mutable std::mutex m_mutex;
  std::optional<Secret> m_token;
};

}  // namespace kelpo::test
