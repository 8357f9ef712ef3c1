#pragma once
// Ctrl+Alt+Y for the whole X11 desktop: a key grab on the root window, from a display
// connection of the waiting thread's own.

#include <memory>

#include "core/seam/host.hpp"

namespace kelpo::shell {

// Grabs fail on a Wayland session (no global grabs there) and without an X display.
std::unique_ptr<core::GlobalKeys> make_x11_global_keys();

}  // namespace kelpo::shell
