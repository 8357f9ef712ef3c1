/*
 * Asks the host to raise the main window or hide the panel; a missing window is skipped.
 */
#include "core/windows.hpp"

namespace kelpo::core {

void show_main_window(Host& host) {
  if (!host.has_window("main")) return;
  (void)host.show("main");
  (void)host.unminimize("main");
  (void)host.focus("main");
}

void hide_panel(Host& host) {
  if (!host.has_window("panel")) return;
  (void)host.hide("panel");
}

}  // namespace kelpo::core
