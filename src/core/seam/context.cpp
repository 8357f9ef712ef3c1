/*
 * Assembles the current user's Context from the environment and the platform's stores, then fills
 * in the shares and names.
 */
#include "core/seam/context.hpp"

#include <sys/utsname.h>

#include <cstdlib>

#include "platform/gvfs_shares.hpp"

namespace kelpo::core {

Context user_context() {
  Context context{platform::DataFolder::from_environment(), platform::DesktopFiles::from_environment(),
                  platform::make_keyring_store(),           platform::make_user_drive_table(),
                  platform::make_desktop_launcher(),        platform::KnownFolders::from_environment()};
  // Comes after the initialiser because it needs the drive table the context already owns.
  context.shares = platform::make_gvfs_shares(*context.drives);
  if (const char* name = std::getenv("COMPUTERNAME")) context.computer_name = name;
  // If uname fails, host_name stays unset.
  if (struct utsname system{}; ::uname(&system) == 0) context.host_name = system.nodename;
  return context;
}

}  // namespace kelpo::core
