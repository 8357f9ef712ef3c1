#pragma once
// Drive letters on this system: a per-user table of letters, each either a substituted local
// folder or a connection to a network share, with a symbolic link per letter in a per-user
// drives folder so that the letter is a real path ("<drives folder>/Y"). The letter C stands
// for the system's root and is always in use.

#include <bitset>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kelpo::platform {

class DriveTable {
 public:
  virtual ~DriveTable() = default;

  // Bit 0 is A, bit 25 is Z.
  virtual std::bitset<26> used_letters() = 0;
  // The local folder a substituted letter points at; none for free letters and connections.
  virtual std::optional<std::string> subst_target(char letter) = 0;
  // The remote name a connected letter points at; none otherwise.
  virtual std::optional<std::string> connection(char letter) = 0;
  // Substitutes a free letter by a folder; false when the letter is in use or the folder is
  // not an existing folder.
  virtual bool subst(char letter, const std::filesystem::path& folder) = 0;
  // Removes a substitution; false when the letter is no substitution.
  virtual bool unsubst(char letter) = 0;
  // Connects a free letter to a remote name whose local stand-in folder is `local`.
  virtual bool connect(char letter, const std::string& remote, const std::filesystem::path& local) = 0;
  // Cancels a connection; false when the letter is no connection.
  virtual bool disconnect(char letter) = 0;
  // Where the letter can be reached as a path.
  virtual std::filesystem::path letter_path(char letter) = 0;
};

// The table in `folder`: "drives.json" plus one symbolic link per letter.
std::unique_ptr<DriveTable> make_file_drive_table(std::filesystem::path folder);

// $XDG_DATA_HOME (else $HOME/.local/share) / "kelpo-drives"; none without either variable.
std::optional<std::filesystem::path> user_drives_folder();

// The table of the current user in user_drives_folder(); without that folder only C is in use
// and every change fails.
std::unique_ptr<DriveTable> make_user_drive_table();

}  // namespace kelpo::platform
