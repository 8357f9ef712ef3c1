#pragma once
// The unit tests' stand-in for the desktop's network shares: a table of share roots
// ("\\server\share") and the local folders that stand for them, kept in a file so that a second
// application on the same folder sees them. A remote name below a root ("\\server\share\folder")
// is that folder's sub-folder; a letter's connection is recorded in the drive table. A test may
// require a password for a server and make the next calls answer any Windows code. Tests of the
// real connection run a private SMB server instead (support/smb_server.hpp).

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/secret.hpp"
#include "platform/drives.hpp"
#include "platform/shares.hpp"

namespace kelpo::test {

class FolderShares final : public platform::NetworkShares {
 public:
  // `table_file` holds {"\\\\server\\share": "/local/folder", ...}; a missing file knows no share.
  FolderShares(std::filesystem::path table_file, platform::DriveTable& drives);

  platform::ShareConnection add_connection(const std::optional<std::string>& letter, std::string_view remote,
                                           const std::optional<std::string>& user,
                                           const std::optional<Secret>& password) override;
  // Without force a test may make it fail as open files would.
  std::uint32_t cancel_connection(std::string_view letter, bool force) override;
  std::optional<std::string> connection(std::string_view letter) override;
  // The folder whatever the connections did: the table's.
  std::optional<std::filesystem::path> local_path(std::string_view remote) override;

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
  platform::DriveTable& m_drives;
  mutable std::mutex m_mutex;
  std::map<std::string, Login> m_logins;  // by lower-case server
  std::uint32_t m_connect_code = 0;
  int m_connect_times = 0;
  std::uint32_t m_cancel_code = 0;
  int m_cancel_times = 0;
  std::uint64_t m_attempts = 0;
};

}  // namespace kelpo::test
