#include "platform/shares.hpp"

#include <system_error>

#include "base/fileio.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

namespace kelpo::platform {
namespace {

namespace fs = std::filesystem;

struct Remote {
  std::string server;
  std::string share;
  std::vector<std::string> rest;
};

// "\\server\share[\folder...]", each part a plain name; a trailing '\' is allowed.
std::optional<Remote> split_remote(std::string_view remote) {
  if (!remote.starts_with("\\\\")) return std::nullopt;
  std::string_view s = remote.substr(2);
  while (!s.empty() && s.back() == '\\') s.remove_suffix(1);
  std::vector<std::string> parts;
  for (;;) {
    const auto pos = s.find('\\');
    const std::string_view part = s.substr(0, pos);
    if (part.empty() || part == "." || part == ".." || part.find('/') != std::string_view::npos ||
        part.find('\0') != std::string_view::npos)
      return std::nullopt;
    parts.emplace_back(part);
    if (pos == std::string_view::npos) break;
    s.remove_prefix(pos + 1);
  }
  if (parts.size() < 2) return std::nullopt;
  Remote r{parts[0], parts[1], {}};
  r.rest.assign(parts.begin() + 2, parts.end());
  return r;
}

// Names are compared as Windows compares them: without regard to letter case.
std::string share_key(std::string_view server, std::string_view share) {
  return text::to_lower_full(server) + "\\" + text::to_lower_full(share);
}

std::map<std::string, fs::path> load_table(const fs::path& file) {
  std::map<std::string, fs::path> out;
  auto bytes = fileio::read_file_if_exists(file);
  if (!bytes || !*bytes) return out;
  auto doc = json::parse_object(**bytes);
  if (!doc) return out;
  for (const auto& [root, folder] : doc->items()) {
    const auto r = split_remote(root);
    if (!r || !r->rest.empty() || !folder.is_string()) continue;
    out[share_key(r->server, r->share)] = fs::path(folder.get<std::string>());
  }
  return out;
}

}  // namespace

ShareTable::ShareTable(fs::path table_file, DriveTable& drives) : m_file(std::move(table_file)), m_drives(drives) {}

std::optional<fs::path> ShareTable::lookup(std::string_view remote) const {
  const auto r = split_remote(remote);
  if (!r) return std::nullopt;
  const auto table = load_table(m_file);
  const auto it = table.find(share_key(r->server, r->share));
  if (it == table.end()) return std::nullopt;
  fs::path path = it->second;
  for (const auto& part : r->rest) path /= part;
  return path;
}

std::optional<fs::path> ShareTable::local_path(std::string_view remote) const { return lookup(remote); }

std::uint32_t ShareTable::add_connection(const std::optional<std::string>& letter, std::string_view remote,
                                         const std::optional<std::string>& user,
                                         const std::optional<Secret>& password) {
  {
    std::lock_guard hold(m_mutex);
    ++m_attempts;
  }
  const auto r = split_remote(remote);
  if (!r) return share_code::bad_net_path;
  {
    std::lock_guard hold(m_mutex);
    if (m_connect_times > 0) {
      --m_connect_times;
      return m_connect_code;
    }
    if (const auto login = m_logins.find(text::to_lower_full(r->server)); login != m_logins.end()) {
      if (!password || password->reveal() != login->second.password.reveal() || !user ||
          text::to_lower_full(*user) != text::to_lower_full(login->second.user))
        return share_code::logon_failure;
    }
  }
  const auto table = load_table(m_file);
  bool server_known = false;
  for (const auto& [key, folder] : table)
    if (key.starts_with(text::to_lower_full(r->server) + "\\")) server_known = true;
  if (!server_known) return share_code::bad_net_path;
  const auto local = lookup(remote);
  std::error_code ec;
  if (!local || !fs::is_directory(*local, ec)) return share_code::bad_net_name;
  if (!letter) return share_code::ok;
  if (letter->size() != 2 || (*letter)[1] != ':') return share_code::bad_net_name;
  const char l = (*letter)[0];
  if (m_drives.used_letters().test(static_cast<std::size_t>(l - 'A'))) return share_code::already_assigned;
  return m_drives.connect(l, std::string(remote), *local) ? share_code::ok : share_code::already_assigned;
}

std::uint32_t ShareTable::cancel_connection(std::string_view letter, bool force) {
  if (letter.size() != 2 || letter[1] != ':' || letter[0] < 'A' || letter[0] > 'Z') return share_code::not_connected;
  if (!force) {
    std::lock_guard hold(m_mutex);
    if (m_cancel_times > 0) {
      --m_cancel_times;
      return m_cancel_code;
    }
  }
  return m_drives.disconnect(letter[0]) ? share_code::ok : share_code::not_connected;
}

std::optional<std::string> ShareTable::connection(std::string_view letter) {
  if (letter.size() != 2 || letter[1] != ':' || letter[0] < 'A' || letter[0] > 'Z') return std::nullopt;
  return m_drives.connection(letter[0]);
}

void ShareTable::add_share(std::string_view root, const fs::path& folder) {
  json::Json doc = json::Json::object();
  if (auto bytes = fileio::read_file_if_exists(m_file); bytes && *bytes)
    if (auto parsed = json::parse_object(**bytes)) doc = std::move(*parsed);
  doc[std::string(root)] = folder.string();
  std::error_code ec;
  fs::create_directories(m_file.parent_path(), ec);
  (void)fileio::replace_file(m_file, json::dump_pretty(doc), fileio::Flush::no);
}

void ShareTable::require_password(std::string_view server, std::string user, Secret password) {
  std::lock_guard hold(m_mutex);
  m_logins[text::to_lower_full(server)] = Login{std::move(user), std::move(password)};
}

void ShareTable::fail_connections(std::uint32_t code, int times) {
  std::lock_guard hold(m_mutex);
  m_connect_code = code;
  m_connect_times = code == 0 ? 0 : times;
}

void ShareTable::fail_cancellations(std::uint32_t code, int times) {
  std::lock_guard hold(m_mutex);
  m_cancel_code = code;
  m_cancel_times = code == 0 ? 0 : times;
}

std::uint64_t ShareTable::connection_attempts() const {
  std::lock_guard hold(m_mutex);
  return m_attempts;
}

std::unique_ptr<ShareTable> make_user_share_table(DriveTable& drives) {
  const auto folder = user_drives_folder();
  return std::make_unique<ShareTable>(folder ? *folder / "shares.json" : fs::path(), drives);
}

}  // namespace kelpo::platform
