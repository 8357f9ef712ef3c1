#include "shell/run.hpp"

#include <string_view>
#include <vector>

#include "core/cleanup.hpp"
#include "core/startup.hpp"

namespace kelpo {

int run(int argc, char** argv) {
  const std::vector<std::string_view> args(argv, argv + argc);
  const core::Switches switches = core::read_switches(args);
  if (switches.cleanup_delete_files) {
    core::uninstall_cleanup(*switches.cleanup_delete_files);
    return 0;
  }
  // The windows and the rest of the start-up come with the shell.
  return 0;
}

}  // namespace kelpo
