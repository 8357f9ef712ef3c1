/*
 * Stands in for a credential store in tests by overriding its read, write, remove and listing
 * operations, with extra calls for tests to force failures and inspect what is held.
 */
#pragma once
// An in-memory credential store, with failures that a test can switch on.

#include <map>
#include <mutex>
#include <string>

#include "platform/credentials.hpp"

namespace kelpo::test {

class MemoryCredentialStore final : public platform::CredentialStore {
 public:
  Result<std::optional<platform::Credential>> read(std::string_view target) override;
  Result<void> write(std::string_view target, std::string_view user, const Secret& secret) override;
  Result<bool> remove(std::string_view target) override;
  Result<std::vector<std::string>> targets() override;

  void fail_all(bool on);
  bool contains(std::string_view target) const;
  std::size_t size() const;

 private:
  mutable std::mutex m_mutex;
  // The transparent comparison lets find take a string_view without building a string.
  std::map<std::string, platform::Credential, std::less<>> m_items;
  bool m_fail = false;
};

}  // namespace kelpo::test
