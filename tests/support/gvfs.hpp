#pragma once
// GVfs as the test's private D-Bus session has it (scripts/keyring-session): what is mounted, seen
// from outside the program through GVfs's FUSE folder, and the mounts a user makes or removes
// with `gio mount`, as the file manager would.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpo::test {

// GVfs's FUSE folder of this session: "gvfs" in XDG_RUNTIME_DIR.
std::filesystem::path gvfs_folder();

// The SMB mounts of this session on the server at `address`, as the FUSE folder names them
// ("smb-share:server=127.0.0.9,share=isler"; a mount made under a user name carries it).
std::vector<std::string> smb_mounts(std::string_view address);

// The server's SMB mounts as smb_mounts names them, once `settled` accepts them or when `bound`
// has passed. GVfs answers an unmount once its mount tracker has let the mount go; its FUSE daemon
// drops the mount's folder when the tracker's signal reaches it, a moment later (a tenth of a
// second after the answer on a loaded machine). A test that looks for a mount to be gone after an
// unmount waits for it here.
std::vector<std::string> smb_mounts_once(std::string_view address,
                                         const std::function<bool(const std::vector<std::string>&)>& settled,
                                         std::chrono::milliseconds bound = std::chrono::seconds(10));

// The mount's folder of the share (made without a user name), whether mounted or not.
std::filesystem::path share_mount_folder(std::string_view address, std::string_view share);

// Mounts the share as a user does in the file manager: `gio mount smb://address/share`, the user
// name and password typed on its standard input. True when it mounted.
bool user_mount(std::string_view address, std::string_view share, std::string_view user, std::string_view password);

// Unmounts every SMB mount of the server (`gio mount -f -u`), whoever made it.
void unmount_all(std::string_view address);

}  // namespace kelpo::test
