#pragma once
// Network shares on this system. A per-user table maps share roots ("\\server\share") to local
// folders; a remote name below a root ("\\server\share\folder") is that folder's sub-folder.
// Connections answer Windows result codes: a connection without a letter authenticates the
// share, one with a letter is recorded in the drive table as that letter's connection. Tests
// may require a password for a server and make the next calls answer any code.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.hpp"
#include "platform/drives.hpp"

namespace kelpo::platform {

// The Windows result codes the share layer answers itself.
namespace share_code {
inline constexpr std::uint32_t ok = 0;
inline constexpr std::uint32_t access_denied = 5;
inline constexpr std::uint32_t bad_net_path = 53;
inline constexpr std::uint32_t bad_net_name = 67;
inline constexpr std::uint32_t already_assigned = 85;
inline constexpr std::uint32_t open_files = 2401;
inline constexpr std::uint32_t not_connected = 2250;
inline constexpr std::uint32_t logon_failure = 1326;
}  // namespace share_code

class ShareTable {
 public:
  // `table_file` holds {"\\\\server\\share": "/local/folder", ...}; a missing file knows no share.
  ShareTable(std::filesystem::path table_file, DriveTable& drives);

  // Connects `remote` (a share, or a folder on one) with the user (none: the current user) and
  // the password (none: no password), to the letter when one is given ("Y:"), else without a
  // letter. Answers 0 or a Windows result code. Every connection is temporary.
  std::uint32_t add_connection(const std::optional<std::string>& letter, std::string_view remote,
                               const std::optional<std::string>& user, const std::optional<Secret>& password);
  // Cancels the letter's connection ("Y:"); without force a test may make it fail as open files
  // would.
  std::uint32_t cancel_connection(std::string_view letter, bool force);
  // The remote name a letter ("Y:") is connected to.
  std::optional<std::string> connection(std::string_view letter);

  // Where a remote name lies on this system; none when it names no known share or a part of it
  // is not a plain name ("", ".", "..").
  std::optional<std::filesystem::path> local_path(std::string_view remote) const;

  // For tests and the share's owner: the table's entries.
  void add_share(std::string_view root, const std::filesystem::path& folder);
  // The server accepts connections only with this user and password.
  void require_password(std::string_view server, std::string user, Secret password);
  // The next `times` connection attempts answer `code` (0 ends it).
  void fail_connections(std::uint32_t code, int times = 1);
  // The next non-forced cancellations answer `code`.
  void fail_cancellations(std::uint32_t code, int times = 1);
  // How many connections were asked for so far, whatever they answered.
  std::uint64_t connection_attempts() const;

 private:
  struct Login {
    std::string user;
    Secret password;
  };
  std::optional<std::filesystem::path> lookup(std::string_view remote) const;

  std::filesystem::path m_file;
  DriveTable& m_drives;
  mutable std::mutex m_mutex;
  std::map<std::string, Login> m_logins;  // by lower-case server
  std::uint32_t m_connect_code = 0;
  int m_connect_times = 0;
  std::uint32_t m_cancel_code = 0;
  int m_cancel_times = 0;
  std::uint64_t m_attempts = 0;
};

// The current user's table: "shares.json" in the per-user drives folder.
std::unique_ptr<ShareTable> make_user_share_table(DriveTable& drives);

}  // namespace kelpo::platform
