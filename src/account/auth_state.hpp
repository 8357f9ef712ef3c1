#pragma once
// The account record shared by every account command: a handle on the session client and,
// under one lock, what the commands keep between calls.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "account/session.hpp"
#include "account/shared_records.hpp"
#include "base/secret.hpp"
#include "runtime/clock.hpp"

namespace kelpo::account {

// A browser sign-in under way.
struct PendingSignIn {
  std::string pairing_id;
  Secret verifier;
  runtime::TimePoint expiry;
};

// What the resume record remembered when the stored sign-in was resumed; handed out once.
struct ResumeOffer {
  std::optional<ResumeJob> job;
  std::optional<std::string> drive;
};

struct AuthState {
  std::optional<Company> company;
  std::optional<PendingSignIn> pending;
  std::optional<ResumeOffer> resume_offer;
  // The handle used by the operations that run under this lock.
  std::shared_ptr<SessionClient> client;
  bool session_checked = false;
};

// One for the whole run.
class Auth {
 public:
  explicit Auth(std::shared_ptr<SessionClient> client) : m_client(client) { m_state.client = std::move(client); }
  Auth(const Auth&) = delete;
  Auth& operator=(const Auth&) = delete;

  // For readers that do not take the state lock.
  SessionClient& client() const { return *m_client; }

  // The state with its lock held for as long as the returned guard lives.
  class Locked {
   public:
    AuthState& operator*() { return *m_state; }
    AuthState* operator->() { return m_state; }
    // Gives the lock up early (a forced sign-out hands it on before waiting for another lock).
    void unlock() { m_lock.unlock(); }
    bool owns_lock() const { return m_lock.owns_lock(); }

   private:
    friend class Auth;
    Locked(std::unique_lock<std::mutex> lock, AuthState& state) : m_lock(std::move(lock)), m_state(&state) {}
    std::unique_lock<std::mutex> m_lock;
    AuthState* m_state;
  };
  Locked lock() { return Locked(std::unique_lock(m_mutex), m_state); }

 private:
  std::shared_ptr<SessionClient> m_client;
  std::mutex m_mutex;
  AuthState m_state;
};

inline bool is_signed_in(const Auth& auth) { return is_signed_in(auth.client()); }

}  // namespace kelpo::account
