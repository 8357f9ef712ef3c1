#pragma once
// What the application reaches of this user's computer: the data folder, the desktop's files
// (autostart, file manager menus, bookmarks), the two stores (credentials, drive letters), the default web browser and
// the known folders. The application owns one for the whole run; the uninstall clean-up builds one of its own; tests
// build theirs in a temporary folder with in-memory or file-backed stores. Nothing here is process-wide.

#include <memory>
#include <optional>
#include <string>

#include "platform/credentials.hpp"
#include "platform/data_folder.hpp"
#include "platform/desktop_files.hpp"
#include "platform/drives.hpp"
#include "platform/known_folders.hpp"
#include "platform/launcher.hpp"
#include "platform/shares.hpp"

namespace kelpo::core {

struct Context {
  platform::DataFolder data;
  platform::DesktopFiles desktop;
  std::unique_ptr<platform::CredentialStore> credentials;
  std::unique_ptr<platform::DriveTable> drives;
  std::unique_ptr<platform::Launcher> browser;
  // Where the user's Downloads folder is.
  platform::KnownFolders known_folders = platform::KnownFolders::from_variables(std::nullopt, std::nullopt);
  // The network shares; the application reaches the desktop's (GVfs) when none is given.
  std::unique_ptr<platform::NetworkShares> shares = nullptr;
  // The name this computer gives itself (COMPUTERNAME), sent with a sign-in; none when unset.
  std::optional<std::string> computer_name = std::nullopt;
  // Its host name, sent in its place when COMPUTERNAME gives none (Linux sets none).
  std::optional<std::string> host_name = std::nullopt;
};

// This user's: the data folder from the environment, the desktop's folders, the desktop keyring,
// the drive table, the browser through xdg-open, the desktop's network shares (GVfs) and the
// computer's names.
Context user_context();

}  // namespace kelpo::core
