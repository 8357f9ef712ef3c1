#pragma once
// One user's computer in a temporary folder, for tests below the application: its data folder,
// desktop folders, drive table, the network shares' stand-in and an in-memory credential store, with a fake clock,
// and all of them as the program's functions take them. `HeadlessApp` builds the same pieces
// around a whole application.

#include <memory>

#include "platform/data_folder.hpp"
#include "platform/desktop_files.hpp"
#include "platform/drives.hpp"
#include "runtime/fake_clock.hpp"
#include "runtime/user_platform.hpp"
#include "support/folder_shares.hpp"
#include "support/memory_credentials.hpp"
#include "support/temp_dir.hpp"

namespace kelpo::test {

struct Computer {
  TempDir dir;
  platform::DataFolder data = platform::DataFolder::at(dir.path() / "data");
  platform::DesktopFiles desktop =
      platform::DesktopFiles::at({dir.path() / "home" / ".config", dir.path() / "home" / ".local" / "share"});
  std::unique_ptr<platform::DriveTable> drives = platform::make_file_drive_table(dir.path() / "drives");
  FolderShares shares{dir.path() / "shares.json", *drives};
  MemoryCredentialStore credentials;
  runtime::FakeClock clock;
  runtime::UserPlatform user_platform{data, desktop, credentials, *drives, shares, clock};
};

}  // namespace kelpo::test
