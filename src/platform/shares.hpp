#pragma once
// Network shares ("\\server\share[\folder...]") as the program reaches them: a connection with a
// user name and a password, without a letter or with one ("Y:"), what a letter is connected to,
// the cancellation of a letter's connection, and where a remote name lies on this system. The
// connections answer Windows result codes, so each failure reads as the user is told it. On the
// desktop the connection is the desktop's SMB client (platform/gvfs_shares.hpp); the unit tests
// have a stand-in of their own behind the same interface.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/secret.hpp"

namespace kelpo::platform {

// The Windows result codes the share layer answers.
namespace share_code {
inline constexpr std::uint32_t ok = 0;
inline constexpr std::uint32_t access_denied = 5;
inline constexpr std::uint32_t bad_net_path = 53;
inline constexpr std::uint32_t unexpected_net_error = 59;
inline constexpr std::uint32_t net_name_deleted = 64;
inline constexpr std::uint32_t bad_net_name = 67;
inline constexpr std::uint32_t already_assigned = 85;
inline constexpr std::uint32_t timed_out = 121;
// ERROR_SERVICE_NOT_ACTIVE: the desktop has no SMB client to connect with (no GVfs, no FUSE
// folder, no session bus).
inline constexpr std::uint32_t no_share_service = 1062;
inline constexpr std::uint32_t credential_conflict = 1219;
inline constexpr std::uint32_t logon_failure = 1326;
inline constexpr std::uint32_t not_connected = 2250;
inline constexpr std::uint32_t open_files = 2401;
}  // namespace share_code

// What a connection answers: 0 or a Windows result code, and on success where the remote name's
// folder lies on this system, so that whoever connected need not ask for it again.
struct ShareConnection {
  // A failure is its code alone.
  ShareConnection(std::uint32_t c = share_code::ok, std::optional<std::filesystem::path> f = std::nullopt)  // NOLINT
      : code(c), folder(std::move(f)) {}
  std::uint32_t code;
  std::optional<std::filesystem::path> folder;
};

class NetworkShares {
 public:
  virtual ~NetworkShares() = default;

  // Connects `remote` (a share, or a folder on one) with the user (none: the current user) and
  // the password (none: no password), to the letter when one is given ("Y:"), else without a
  // letter. Answers 0 or a Windows result code, and the folder where it lies. No connection
  // outlives the desktop session.
  virtual ShareConnection add_connection(const std::optional<std::string>& letter, std::string_view remote,
                                         const std::optional<std::string>& user,
                                         const std::optional<Secret>& password) = 0;
  // Cancels the letter's connection ("Y:"). Without force, files open on it keep it: the answer
  // is then share_code::open_files and nothing changes.
  virtual std::uint32_t cancel_connection(std::string_view letter, bool force) = 0;
  // The remote name a letter ("Y:") is connected to.
  virtual std::optional<std::string> connection(std::string_view letter) = 0;
  // Where a remote name lies on this system while its share is connected, for a reader that did
  // not connect it; none otherwise, and none for a name that is no remote name (share_location).
  virtual std::optional<std::filesystem::path> local_path(std::string_view remote) = 0;
};

// A remote name taken apart: "\\server\share\a\b" is {server, share, {a, b}}.
struct ShareLocation {
  std::string server;
  std::string share;
  std::vector<std::string> folders;
  friend bool operator==(const ShareLocation&, const ShareLocation&) = default;
};

// Whether a part of a remote name (a server, a share, a folder) is a plain name: UTF-8, not empty,
// ".", "..", no blank at either end, no control character and none of / : * ? " < > |. The one
// rule for every remote name the program takes, typed or stored.
bool plain_share_part(std::string_view part);

// Asks the server behind `folder`, a folder on a share's FUSE folder, whether it answers. The
// folder's own attributes may come from the FUSE layer's memory, so a name in it that was never
// asked for is looked up, which goes to the server. 0 when it answered (the name there or not),
// else the look-up's error. Blocks for as long as the server does not answer: run it on_share.
int ask_share_server(const std::filesystem::path& folder);

// "\\server\share[\folder...]" with every part a plain name; trailing '\'s are left out. None
// for anything else.
std::optional<ShareLocation> share_location(std::string_view remote);

// Where a share's folder lies below the share's own local folder: the folders joined as path
// components. None unless `local` is absolute.
std::optional<std::filesystem::path> below_share(const std::filesystem::path& local, const ShareLocation& at);

}  // namespace kelpo::platform
