#pragma once
// The page's commands, one group per domain. Each group file lists its rows in the order of the
// page's command list; the router joins them in this order: core, account, workspace, sync.

#include <vector>

#include "core/seam/command.hpp"

namespace kelpo::core {

const std::vector<Command>& core_commands();       // commands_core.cpp
const std::vector<Command>& account_commands();    // commands_account.cpp
const std::vector<Command>& workspace_commands();  // commands_workspace.cpp
const std::vector<Command>& sync_commands();       // commands_sync.cpp

}  // namespace kelpo::core
