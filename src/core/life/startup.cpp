/*
 * Turns the program's arguments into switches in one pass, passing over those it does not know.
 */
#include "core/life/startup.hpp"

namespace kelpo::core {

Switches read_switches(std::span<const std::string_view> args) {
  Switches s;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view a = args[i];
    // Tests whether a value is set, not the value itself: after "--kelpo-cleanup" has stored
    // false, a later "--kelpo-cleanup-delete-files" changes nothing.
    if (!s.cleanup_delete_files) {
      if (a == "--kelpo-cleanup-delete-files")
        s.cleanup_delete_files = true;
      else if (a == "--kelpo-cleanup")
        s.cleanup_delete_files = false;
    }
    if (a == "--kelpo-autostart") s.autostart = true;
  }
  return s;
}

}  // namespace kelpo::core
