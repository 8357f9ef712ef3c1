/*
 * Keeps share passwords in the desktop keyring through libsecret, as entries found by a "target"
 * and a "user" attribute. Each operation of the store packs its arguments into a closure and hands
 * it to call_with_timeout, which runs it on a separate thread and waits a limited time for the
 * answer. The closures therefore own copies of their strings and secrets, because they may outlive
 * the call that started them. GLib errors become a Result with one general text and the library's
 * message as detail.
 */
#include "platform/credentials.hpp"

#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <libsecret/secret.h>

namespace kelpo::platform {
namespace {

constexpr std::string_view kStoreFailed = "Kimlik bilgisi deposu kullanılamadı.";

const SecretSchema* schema() {
  // The schema name takes part in matching, so searches find only entries stored under it;
  // renaming it would hide the passwords already saved. It is static because libsecret gets a
  // pointer to it on each call.
  static const SecretSchema s = {
      "org.kelpo.Credential",
      SECRET_SCHEMA_NONE,
      {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &s;
}

// Takes over the error and frees it, so the caller must not use the pointer again. A null pointer
// is allowed, for calls that fail without setting an error.
std::string take_error(GError* error) {
  std::string text = error ? error->message : "unknown failure";
  if (error) g_error_free(error);
  return text;
}

// Runs one keyring call on a thread of its own so that the caller never waits longer than the
// timeout, also when the keyring sits on a password prompt. A call that overstays is cancelled
// and left to finish on its own; it owns everything it touches.
template <class T>
Result<T> call_with_timeout(std::chrono::milliseconds timeout, std::function<Result<T>(GCancellable*)> body) {
  // Held by both the caller and the thread; whichever finishes last releases the cancellable. An
  // abandoned thread can thus still set its promise.
  struct Shared {
    std::promise<Result<T>> promise;
    GCancellable* cancellable = g_cancellable_new();
    ~Shared() { g_object_unref(cancellable); }
  };
  auto shared = std::make_shared<Shared>();
  auto future = shared->promise.get_future();
  try {
    // Detached, with the result passed through a promise: a future made by std::async would block
    // in its destructor until the call ended, which would defeat the timeout.
    std::thread([shared, body = std::move(body)] { shared->promise.set_value(body(shared->cancellable)); }).detach();
  } catch (const std::system_error& e) {
    return fail(std::string(kStoreFailed), e.what());
  }
  if (future.wait_for(timeout) == std::future_status::ready) return future.get();
  // Cancelling is followed by one more second of waiting, so a timeout of 5 s can hold the caller
  // for about 6 s.
  g_cancellable_cancel(shared->cancellable);
  if (future.wait_for(std::chrono::seconds(1)) == std::future_status::ready) {
    // Only a success is passed on. A failure at this point is most likely the cancellation itself,
    // so the timeout text below replaces it.
    auto r = future.get();
    if (r) return r;  // finished just in time
  }
  return fail(std::string(kStoreFailed), "the keyring did not answer in time");
}

class KeyringStore final : public CredentialStore {
 public:
  explicit KeyringStore(std::chrono::milliseconds timeout) : m_timeout(timeout) {}

  Result<std::optional<Credential>> read(std::string_view target_view) override {
    return call_with_timeout<std::optional<Credential>>(
        m_timeout, [target = std::string(target_view)](GCancellable* c) -> Result<std::optional<Credential>> {
          GError* error = nullptr;
          // Without SECRET_SEARCH_ALL at most one match comes back. SECRET_SEARCH_UNLOCK may raise
          // a password prompt, which is why the call needs a time limit.
          GList* items = secret_password_search_sync(
              schema(), static_cast<SecretSearchFlags>(SECRET_SEARCH_LOAD_SECRETS | SECRET_SEARCH_UNLOCK), c, &error,
              "target", target.c_str(), nullptr);
          if (error) return fail(std::string(kStoreFailed), take_error(error));
          std::optional<Credential> found;
          // An empty list is not a failure: the result is then a success holding no credential,
          // which callers use to look under other spellings.
          if (items) {
            auto* item = static_cast<SecretRetrievable*>(items->data);
            GError* secret_error = nullptr;
            SecretValue* value = secret_retrievable_retrieve_secret_sync(item, c, &secret_error);
            if (!value) {
              // The list owns the item, so it is freed only after the last use of the item, on
              // this early return as well.
              g_list_free_full(items, g_object_unref);
              return fail(std::string(kStoreFailed), take_error(secret_error));
            }
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            Credential cred;
            // The bytes belong to `value`, so they are copied by length before it is released.
            cred.secret = Secret(std::string(bytes, length));
            GHashTable* attributes = secret_retrievable_get_attributes(item);
            if (auto* user = static_cast<const char*>(g_hash_table_lookup(attributes, "user"))) cred.user = user;
            g_hash_table_unref(attributes);
            secret_value_unref(value);
            found = std::move(cred);
          }
          g_list_free_full(items, g_object_unref);
          return found;
        });
  }

  Result<void> write(std::string_view target_view, std::string_view user_view, const Secret& secret) override {
    return call_with_timeout<void>(
        m_timeout,
        [target = std::string(target_view), user = std::string(user_view),
         secret = secret](GCancellable* c) -> Result<void> {
          // Stored first: an entry with the same attributes is replaced in place, so a process
          // ended halfway never leaves the target without its secret. Entries of the target
          // under another user name go afterwards, one credential per target.
          GError* error = nullptr;
          const std::string label = "Kelpo Desktop: " + target;
          const gboolean ok =
              secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), c, &error,
                                         "target", target.c_str(), "user", user.c_str(), nullptr);
          if (!ok || error) return fail(std::string(kStoreFailed), take_error(error));
          // The search names only the target, so it returns the entry just stored along with those
          // of other users. Secrets are not requested, as the attributes are enough.
          GList* items =
              secret_password_search_sync(schema(), SECRET_SEARCH_ALL, c, &error, "target", target.c_str(), nullptr);
          if (error) return fail(std::string(kStoreFailed), take_error(error));
          std::vector<std::string> others;
          for (GList* node = items; node; node = node->next) {
            GHashTable* attributes = secret_retrievable_get_attributes(static_cast<SecretRetrievable*>(node->data));
            const auto* other = static_cast<const char*>(g_hash_table_lookup(attributes, "user"));
            // If "veli" was stored and "ali" is written now, both entries exist at this point;
            // only "veli" is collected for removal.
            if (!other || other != user) others.emplace_back(other ? other : "");
            g_hash_table_unref(attributes);
          }
          g_list_free_full(items, g_object_unref);
          for (const std::string& other : others) {
            // Names are cleared after the list is released, using the copies in `others`. A clear
            // that matches nothing sets no error, so a name listed twice does no harm.
            secret_password_clear_sync(schema(), c, &error, "target", target.c_str(), "user", other.c_str(), nullptr);
            if (error) return fail(std::string(kStoreFailed), take_error(error));
          }
          return {};
        });
  }

  Result<std::vector<std::string>> targets() override {
    return call_with_timeout<std::vector<std::string>>(
        m_timeout, [](GCancellable* c) -> Result<std::vector<std::string>> {
          // No attribute given: every item of the program's schema. Secrets are not loaded.
          GError* error = nullptr;
          // The lone nullptr ends an empty attribute list. A target can appear more than once in
          // the answer if it has entries under several user names.
          GList* items = secret_password_search_sync(schema(), SECRET_SEARCH_ALL, c, &error, nullptr);
          if (error) return fail(std::string(kStoreFailed), take_error(error));
          std::vector<std::string> found;
          for (GList* node = items; node; node = node->next) {
            GHashTable* attributes = secret_retrievable_get_attributes(static_cast<SecretRetrievable*>(node->data));
            // An entry without the attribute is skipped, since there is no name to report for it.
            if (const auto* target = static_cast<const char*>(g_hash_table_lookup(attributes, "target")))
              found.emplace_back(target);
            g_hash_table_unref(attributes);
          }
          g_list_free_full(items, g_object_unref);
          return found;
        });
  }

  Result<bool> remove(std::string_view target_view) override {
    return call_with_timeout<bool>(m_timeout, [target = std::string(target_view)](GCancellable* c) -> Result<bool> {
      GError* error = nullptr;
      // No user is given, so the match covers the target under whatever user name it was stored.
      const gboolean removed = secret_password_clear_sync(schema(), c, &error, "target", target.c_str(), nullptr);
      if (error) return fail(std::string(kStoreFailed), take_error(error));
      // False without an error means that nothing matched, so removing an absent target succeeds.
      return removed != FALSE;
    });
  }

 private:
  // Applies to each operation separately, not to the lifetime of the store.
  std::chrono::milliseconds m_timeout;
};

}  // namespace

std::unique_ptr<CredentialStore> make_keyring_store(std::chrono::milliseconds timeout) {
  return std::make_unique<KeyringStore>(timeout);
}

}  // namespace kelpo::platform
