#include "places/share_root.hpp"

#include <vector>

#include "base/text.hpp"
#include "platform/credentials.hpp"
#include "platform/shares.hpp"

namespace kelpo::places {

std::string NetworkRoot::share_text() const { return "\\\\" + server + "\\" + share; }

std::string NetworkRoot::below(std::initializer_list<std::string_view> names) const {
  std::string out = root;
  for (const std::string_view name : names) {
    out += '\\';
    out += name;
  }
  return out;
}

Result<NetworkRoot> normalize_network_root(std::string_view input) {
  if (!text::is_valid_utf8(input)) return fail(std::string(kRootFormatText));
  std::string_view s = text::trim_unicode_space(input);
  while (!s.empty() && s.back() == '\\') s.remove_suffix(1);
  auto at = platform::share_location(s);
  if (!at) return fail(std::string(kRootFormatText));
  return NetworkRoot{std::move(at->server), std::move(at->share), std::move(at->folders), std::string(s)};
}

Result<std::string> check_share_user(std::string_view input) {
  constexpr std::size_t kMaxChars = 256;
  if (!text::is_valid_utf8(input)) return fail(std::string(kUserInvalid));
  const std::string_view user = text::trim_unicode_space(input);
  std::size_t chars = 0;
  for (std::size_t pos = 0; pos < user.size(); ++chars) {
    const char32_t cp = text::next_code_point(user, pos);
    if (text::is_control(cp)) return fail(std::string(kUserInvalid));
  }
  if (chars > kMaxChars) return fail(std::string(kUserInvalid));
  return std::string(user);
}

bool same_server(std::string_view a, std::string_view b) { return password_target(a) == password_target(b); }

std::string password_target(std::string_view server) { return text::to_lower_full(server); }

// Credentials stored before the target had one spelling are under the server as it was typed
// then ("NAS"), whatever it is typed as now: every target that is the server's in another letter
// case is the server's too. They are still read, moved to the one spelling when the password is
// stored again, and deleted with it, so no password is lost or left behind.
namespace {

// The other spellings of the target among the store's own credentials.
Result<std::vector<std::string>> other_spellings(platform::CredentialStore& store, const std::string& target) {
  std::vector<std::string> found;
  for (std::string& other : TRY(store.targets()))
    if (other != target && password_target(other) == target) found.push_back(std::move(other));
  return found;
}

}  // namespace

Result<void> store_network_password(platform::CredentialStore& store, std::string_view server, std::string_view user,
                                    const Secret& password) {
  const std::string target = password_target(server);
  auto written = store.write(target, user, password);
  if (!written) return fail(std::string(kPasswordStoreFailed), written.error().detail);
  if (auto others = other_spellings(store, target))
    for (const std::string& other : *others) (void)store.remove(other);
  return {};
}

Result<std::optional<NetworkCredential>> read_network_password(platform::CredentialStore& store,
                                                               std::string_view server) {
  const std::string target = password_target(server);
  auto read = store.read(target);
  if (read && !*read) {
    auto others = other_spellings(store, target);
    if (!others) return fail(std::string(platform::kCredentialsUnreadable), others.error().detail);
    for (const std::string& other : *others) {
      read = store.read(other);
      if (!read || *read) break;
    }
  }
  if (!read) return fail(std::string(platform::kCredentialsUnreadable), read.error().detail);
  if (!*read) return std::nullopt;
  return NetworkCredential{std::move((*read)->user), std::move((*read)->secret)};
}

Result<void> delete_network_password(platform::CredentialStore& store, std::string_view server) {
  const std::string target = password_target(server);
  Result<bool> removed = store.remove(target);
  if (removed) {
    auto others = other_spellings(store, target);
    if (!others) return fail(std::string(kPasswordDeleteFailed), others.error().detail);
    for (const std::string& other : *others)
      if (removed = store.remove(other); !removed) break;
  }
  if (!removed) return fail(std::string(kPasswordDeleteFailed), removed.error().detail);
  return {};
}

}  // namespace kelpo::places
