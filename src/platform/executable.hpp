#pragma once

#include <filesystem>
#include <optional>

namespace kelpo::platform {

// The running executable's full path, when the system can tell it.
std::optional<std::filesystem::path> executable_path();

}  // namespace kelpo::platform
