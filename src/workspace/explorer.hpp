#pragma once
// Showing a job's folder or drive letter in the file manager.

#include <string_view>

#include "platform/drives.hpp"
#include "platform/launcher.hpp"

namespace kelpo::workspace {

// Shows a place in the file manager and does not wait: a drive letter with its colon ("Y:") is
// the letter's folder, anything else a full path. A failure to start the file manager is ignored.
void open_in_explorer(platform::Launcher& launcher, platform::DriveTable& drives, std::string_view place);

}  // namespace kelpo::workspace
