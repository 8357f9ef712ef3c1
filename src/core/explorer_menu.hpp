#pragma once
// The file manager's background submenu: the registry tree it lives in.

#include <string_view>

#include "platform/registry.hpp"

namespace kelpo::core {

inline constexpr std::string_view kExplorerMenuKey = "Software\\Classes\\Directory\\Background\\shell\\Kelpo";

// Deletes the whole tree; a tree that is missing or cannot be deleted is left as it is.
inline void remove_explorer_menu(platform::Registry& registry) { (void)registry.delete_tree(kExplorerMenuKey); }

}  // namespace kelpo::core
