#pragma once

#include "core/seam/context.hpp"

namespace kelpo::core {

// The uninstall clean-up: undoes what the application left for this user. Never fails to its
// caller; every step runs whatever the earlier ones did.
void uninstall_cleanup(Context& context, bool delete_files);

}  // namespace kelpo::core
