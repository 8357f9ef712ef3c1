/*
 * Answers share connections from a JSON table of roots and local folders. The table is read again
 * at each lookup, so changes made through another object on the same file are seen, while drive
 * letters live in the shared drive table. Logins, planned failures and the attempt count belong to
 * this object alone and are guarded by its mutex. A connection attempt passes its checks in a
 * fixed order, and the first that fails decides the code.
 */
#include "support/folder_shares.hpp"

#include <system_error>

#include "base/fileio.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

namespace kelpo::test {
namespace {

namespace fs = std::filesystem;
namespace code = platform::share_code;

// Names are compared as Windows compares them: without regard to letter case.
std::string share_key(std::string_view server, std::string_view share) {
  return text::to_lower_full(server) + "\\" + text::to_lower_full(share);
}

std::map<std::string, fs::path> load_table(const fs::path& file) {
  std::map<std::string, fs::path> out;
  auto bytes = fileio::read_file_if_exists(file);
  // A missing, unreadable or malformed table gives an empty map, so every server is then unknown.
  if (!bytes || !*bytes) return out;
  auto doc = json::parse_object(**bytes);
  if (!doc) return out;
  for (const auto& [root, folder] : doc->items()) {
    const auto at = platform::share_location(root);
    // Only bare roots count: an entry such as "\\server\share\docs" has a folder below the share
    // and is skipped, as is one whose value is not a string.
    if (!at || !at->folders.empty() || !folder.is_string()) continue;
    out[share_key(at->server, at->share)] = fs::path(folder.get<std::string>());
  }
  return out;
}

}  // namespace

FolderShares::FolderShares(fs::path table_file, platform::DriveTable& drives)
    : m_file(std::move(table_file)), m_drives(drives) {}

std::optional<fs::path> FolderShares::lookup(std::string_view remote) const {
  const auto at = platform::share_location(remote);
  if (!at) return std::nullopt;
  const auto table = load_table(m_file);
  const auto it = table.find(share_key(at->server, at->share));
  if (it == table.end()) return std::nullopt;
  // The table names the share's root; the folders in the remote name are added here. A relative
  // folder in the table is taken from the current directory.
  return platform::below_share(fs::absolute(it->second), *at);
}

std::optional<fs::path> FolderShares::local_path(std::string_view remote) { return lookup(remote); }

platform::ShareConnection FolderShares::add_connection(const std::optional<std::string>& letter,
                                                       std::string_view remote, const std::optional<std::string>& user,
                                                       const std::optional<Secret>& password) {
  {
    std::lock_guard hold(m_mutex);
    // Counted before any check, so attempts with a malformed name or a planned failure are
    // included.
    ++m_attempts;
  }
  const auto at = platform::share_location(remote);
  if (!at) return {code::bad_net_path};
  {
    std::lock_guard hold(m_mutex);
    // A planned failure comes before the login check and is used up whatever the credentials are.
    // A malformed remote name has already returned and uses up none.
    if (m_connect_times > 0) {
      --m_connect_times;
      return {m_connect_code};
    }
    if (const auto login = m_logins.find(text::to_lower_full(at->server)); login != m_logins.end()) {
      // The password must match exactly, the user name without regard to case. Leaving out either
      // one fails as well.
      if (!password || password->reveal() != login->second.password.reveal() || !user ||
          text::to_lower_full(*user) != text::to_lower_full(login->second.user))
        return {code::logon_failure};
    }
  }
  const auto table = load_table(m_file);
  // Tells two failures apart: no share of this server in the table gives bad_net_path, a known
  // server with an unknown share or a missing folder gives bad_net_name.
  bool server_known = false;
  for (const auto& [key, folder] : table)
    if (key.starts_with(text::to_lower_full(at->server) + "\\")) server_known = true;
  if (!server_known) return {code::bad_net_path};
  const auto local = lookup(remote);
  std::error_code ec;
  if (!local || !fs::is_directory(*local, ec)) return {code::bad_net_name};
  // Without a letter the drive table is not touched, so no letter has to be cancelled later.
  if (!letter) return {code::ok, local};
  if (letter->size() != 2 || (*letter)[1] != ':') return {code::bad_net_name};
  const char l = (*letter)[0];
  if (m_drives.used_letters().test(static_cast<std::size_t>(l - 'A'))) return {code::already_assigned};
  if (!m_drives.connect(l, std::string(remote), *local)) return {code::already_assigned};
  return {code::ok, local};
}

std::uint32_t FolderShares::cancel_connection(std::string_view letter, bool force) {
  if (letter.size() != 2 || letter[1] != ':' || letter[0] < 'A' || letter[0] > 'Z') return code::not_connected;
  // A forced cancellation skips the planned failures and leaves their count for the next one
  // without force.
  if (!force) {
    std::lock_guard hold(m_mutex);
    if (m_cancel_times > 0) {
      --m_cancel_times;
      return m_cancel_code;
    }
  }
  return m_drives.disconnect(letter[0]) ? code::ok : code::not_connected;
}

std::optional<std::string> FolderShares::connection(std::string_view letter) {
  if (letter.size() != 2 || letter[1] != ':' || letter[0] < 'A' || letter[0] > 'Z') return std::nullopt;
  return m_drives.connection(letter[0]);
}

void FolderShares::add_share(std::string_view root, const fs::path& folder) {
  json::Json doc = json::Json::object();
  // Starts from the present table so that the other shares survive the rewrite; the same root
  // spelled the same way gets the new folder.
  if (auto bytes = fileio::read_file_if_exists(m_file); bytes && *bytes)
    if (auto parsed = json::parse_object(**bytes)) doc = std::move(*parsed);
  doc[std::string(root)] = folder.string();
  std::error_code ec;
  fs::create_directories(m_file.parent_path(), ec);
  (void)fileio::replace_file(m_file, json::dump_pretty(doc), fileio::Flush::no);
}

void FolderShares::require_password(std::string_view server, std::string user, Secret password) {
  std::lock_guard hold(m_mutex);
  m_logins[text::to_lower_full(server)] = Login{std::move(user), std::move(password)};
}

void FolderShares::fail_connections(std::uint32_t c, int times) {
  std::lock_guard hold(m_mutex);
  m_connect_code = c;
  // Code 0 also clears the count, so a plan that is not used up ends at once.
  m_connect_times = c == 0 ? 0 : times;
}

void FolderShares::fail_cancellations(std::uint32_t c, int times) {
  std::lock_guard hold(m_mutex);
  m_cancel_code = c;
  m_cancel_times = c == 0 ? 0 : times;
}

std::uint64_t FolderShares::connection_attempts() const {
  std::lock_guard hold(m_mutex);
  return m_attempts;
}

}  // namespace kelpo::test
