#pragma once

#include "core/host.hpp"

namespace kelpo::core {

// Shows "main", brings it out of the minimized state and focuses it; failures are ignored.
void show_main_window(Host& host);
// Hides the panel; a failure is ignored.
void hide_panel(Host& host);

}  // namespace kelpo::core
