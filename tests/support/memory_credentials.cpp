/*
 * Keeps credentials in a map under one mutex, which each method holds for its whole run. The four
 * store operations check the failure switch before touching the map, so an injected failure
 * changes nothing, while contains and size ignore the switch and let a test look at the contents
 * during a failure.
 */
#include "support/memory_credentials.hpp"

namespace kelpo::test {

Result<std::optional<platform::Credential>> MemoryCredentialStore::read(std::string_view target) {
  std::lock_guard g(m_mutex);
  if (m_fail) return fail("store failed", "injected");
  auto it = m_items.find(target);
  // A missing target is a successful read with no value, distinct from a failed one.
  if (it == m_items.end()) return std::nullopt;
  return it->second;
}

Result<void> MemoryCredentialStore::write(std::string_view target, std::string_view user, const Secret& secret) {
  std::lock_guard g(m_mutex);
  if (m_fail) return fail("store failed", "injected");
  // Writing to an existing target replaces both user and secret.
  m_items[std::string(target)] = platform::Credential{std::string(user), secret};
  return {};
}

Result<bool> MemoryCredentialStore::remove(std::string_view target) {
  std::lock_guard g(m_mutex);
  if (m_fail) return fail("store failed", "injected");
  auto it = m_items.find(target);
  if (it == m_items.end()) return false;
  m_items.erase(it);
  return true;
}

Result<std::vector<std::string>> MemoryCredentialStore::targets() {
  std::lock_guard g(m_mutex);
  if (m_fail) return fail("store failed", "injected");
  std::vector<std::string> out;
  for (const auto& [target, credential] : m_items) out.push_back(target);
  return out;
}

void MemoryCredentialStore::fail_all(bool on) {
  std::lock_guard g(m_mutex);
  m_fail = on;
}

bool MemoryCredentialStore::contains(std::string_view target) const {
  std::lock_guard g(m_mutex);
  return m_items.find(target) != m_items.end();
}

std::size_t MemoryCredentialStore::size() const {
  std::lock_guard g(m_mutex);
  return m_items.size();
}

}  // namespace kelpo::test
