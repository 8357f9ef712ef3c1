#pragma once
// The per-user credential store (generic credentials by target name). On this system it is the
// desktop keyring; tests use the in-memory store.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/secret.hpp"

namespace kelpo::platform {

// The failure of a read the store could not answer, whatever was looked for in it.
inline constexpr std::string_view kCredentialsUnreadable = "Masaüstü anahtarlığı okunamadı.";

struct Credential {
  std::string user;
  Secret secret;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // nullopt when no credential has this target; an error when the store could not be asked.
  virtual Result<std::optional<Credential>> read(std::string_view target) = 0;
  // Creates or replaces the credential of this target.
  virtual Result<void> write(std::string_view target, std::string_view user, const Secret& secret) = 0;
  // True when one was deleted, false when there was none; an error when the store failed.
  virtual Result<bool> remove(std::string_view target) = 0;
  // The targets of every credential of the program's; an error when the store failed.
  virtual Result<std::vector<std::string>> targets() = 0;
};

// The desktop keyring through the Secret Service. Every call ends within `timeout`: a locked
// keyring that would wait on a password prompt counts as a failure.
std::unique_ptr<CredentialStore> make_keyring_store(std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace kelpo::platform
