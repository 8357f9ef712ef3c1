#pragma once
// The network shares of the desktop: GVfs, the desktop's SMB client, reached through GIO.
//
// A share "\\server\share" is the location smb://server/share. Connecting mounts it with a mount
// operation that answers GVfs's password request with the user name it was given ("DOMAIN\user"
// gives the domain; no user name is the desktop user's own) and the password, which GVfs is told
// never to save in its own store. A share the user already mounted (in the file manager) is used
// as it is. The share's files lie in the mount's folder under GVfs's FUSE folder, and a drive
// letter's link points into it.
//
// The mounts this program made are remembered for the run, with the user name and a salted
// digest of the password they were made with: asked again for the same share under another
// user name while a letter of the program's lies on it, the answer is the code of a share
// connected under another user name (1219); with another password, a second mount of the share
// under the user's own name proves the password and is unmounted at once. Cancelling the last
// letter on a mount of the program's unmounts it (without force only while no file below it is
// open); a mount the user made stays. What the program mounted without a letter stays until the
// desktop session ends, as Windows keeps such connections until sign-off. A mount of the share
// that no longer reaches its server (its server refuses the login it holds, or does not answer)
// is released, forced and whoever made it, once the server takes the credentials asked with, and
// the share is mounted anew with them.
//
// Every call blocks its thread until GVfs answers or the time-out passes, when the call is given
// up: a server that does not answer costs at most the time-out, and no more than the time its
// thread's share work has left (platform/share_deadline.hpp). The asynchronous GIO calls run
// in a main context of the calling thread's own, so any thread may call, the GTK main thread too.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/drives.hpp"
#include "platform/shares.hpp"

namespace kelpo::platform {

struct GvfsOptions {
  // How long a mount or an unmount may take before it is given up.
  std::chrono::milliseconds timeout = std::chrono::seconds(30);
  // A test's window into a mount: called when GVfs asks for the password, before it is answered
  // (the server is connected then and waits for the login).
  std::function<void()> password_asked = nullptr;
};

std::unique_ptr<NetworkShares> make_gvfs_shares(DriveTable& drives, GvfsOptions options = {});

// The code of a mount that failed, from its GIO error: the error domain's name, its code and its
// message (GVfs's SMB backend names the system error at the end of its message).
std::uint32_t mount_failure_code(std::string_view domain, int code, std::string_view message);

}  // namespace kelpo::platform
