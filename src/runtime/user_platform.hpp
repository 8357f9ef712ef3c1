#pragma once
// What the program reaches of this user's computer, with the clock every period goes through:
// the data folder, the desktop's files (autostart entry, file manager menus, the drive letters'
// labels), the credential store, the drive table and the network shares. The application makes one
// for the whole run (its `App` is one); tests make theirs over a temporary folder. Whatever needs
// several of these pieces is handed this whole, beside what is its own.

#include "platform/credentials.hpp"
#include "platform/data_folder.hpp"
#include "platform/desktop_files.hpp"
#include "platform/drives.hpp"
#include "platform/shares.hpp"
#include "runtime/clock.hpp"

namespace kelpo::runtime {

struct UserPlatform {
  const platform::DataFolder& data;
  const platform::DesktopFiles& desktop;
  platform::CredentialStore& credentials;
  platform::DriveTable& drives;
  platform::NetworkShares& shares;
  Clock& clock;
};

}  // namespace kelpo::runtime
