/*
 * Mounts, finds and unmounts SMB shares through the gio program and the folder where GVFS shows
 * its mounts. The state is in that folder, not here: each query lists it afresh and reads server,
 * share, user and domain out of the entry names. Unmounting turns those names back into addresses
 * for gio.
 */
#include "support/gvfs.hpp"

#include <cstdlib>
#include <map>
#include <thread>

#include "support/run_program.hpp"

namespace kelpo::test {
namespace {

namespace fs = std::filesystem;

// Runs `gio` with the arguments and `input` on its standard input; true when it ended with 0.
bool gio(std::vector<std::string> args, std::string_view input) {
  args.insert(args.begin(), "/usr/bin/gio");
  return run_program(std::move(args), input) == 0;
}

// "smb-share:domain=D,server=S,share=H,user=U" as its keys and values.
std::map<std::string, std::string> mount_keys(std::string_view name) {
  std::map<std::string, std::string> keys;
  const auto colon = name.find(':');
  if (colon == std::string_view::npos) return keys;
  std::string_view rest = name.substr(colon + 1);
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    if (const auto eq = item.find('='); eq != std::string_view::npos)
      keys[std::string(item.substr(0, eq))] = std::string(item.substr(eq + 1));
    // The last item has no comma after it. Without this break, npos + 1 would wrap to 0, nothing
    // would be removed and the loop would never end.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return keys;
}

}  // namespace

fs::path gvfs_folder() {
  // An unset or empty variable leads to a path meant not to exist, so the listing comes back
  // empty.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return fs::path(runtime && *runtime ? runtime : "/nonexistent") / "gvfs";
}

std::vector<std::string> smb_mounts(std::string_view address) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(gvfs_folder(), ec)) {
    const std::string name = entry.path().filename().string();
    // The server must equal the address as a whole text; a mount made under another name of the
    // same host is not found.
    if (name.starts_with("smb-share:") && mount_keys(name)["server"] == address) found.push_back(name);
  }
  return found;
}

std::vector<std::string> smb_mounts_once(std::string_view address,
                                         const std::function<bool(const std::vector<std::string>&)>& settled,
                                         std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    std::vector<std::string> found = smb_mounts(address);
    // The list is looked at at least once, even with a bound of zero. At the deadline the last
    // list is returned unsettled, so the caller has to check it.
    if (settled(found) || std::chrono::steady_clock::now() >= deadline) return found;
    // The FUSE folder tells of no change: it is looked at again.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

fs::path share_mount_folder(std::string_view address, std::string_view share) {
  // Names the folder of a mount without user or domain; one made with them has more keys in its
  // name.
  return gvfs_folder() / ("smb-share:server=" + std::string(address) + ",share=" + std::string(share));
}

bool user_mount(std::string_view address, std::string_view share, std::string_view user, std::string_view password) {
  const std::string uri = "smb://" + std::string(address) + "/" + std::string(share);
  // gio asks for the user name, the domain (the server's own, as given) and the password.
  return gio({"mount", uri}, std::string(user) + "\n\n" + std::string(password) + "\n");
}

void unmount_all(std::string_view address) {
  for (const auto& name : smb_mounts(address)) {
    auto keys = mount_keys(name);
    std::string uri = "smb://";
    if (keys.contains("user")) {
      if (keys.contains("domain")) uri += keys["domain"] + ";";
      uri += keys["user"] + "@";
    }
    uri += keys["server"] + "/" + keys["share"];
    (void)gio({"mount", "-f", "-u", uri}, "");
  }
}

}  // namespace kelpo::test
