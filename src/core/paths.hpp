#pragma once
// Where the program keeps its files.

#include <filesystem>
#include <optional>

namespace kelpo::core {

// The data folder: LOCALAPPDATA/KelpoDesktop, else HOME/.local/share/KelpoDesktop, else none.
// A variable that is set but empty still counts. Reads the environment on every call and never
// creates the folder.
std::optional<std::filesystem::path> data_dir();

}  // namespace kelpo::core
