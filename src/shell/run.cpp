#include "shell/run.hpp"

#include <span>
#include <string_view>
#include <vector>

#include "core/cleanup.hpp"
#include "core/startup.hpp"
#include "shell/start.hpp"

namespace kelpo {

int run(int argc, char** argv) {
  const std::vector<std::string_view> args(argv, argv + argc);
  const core::Switches switches = core::read_switches(args);
  if (switches.cleanup_delete_files) {
    core::uninstall_cleanup(*switches.cleanup_delete_files);
    return 0;
  }

  shell::StartOptions options;
  options.page = &shell::embedded_page();
  return shell::start(std::span<char* const>(argv, static_cast<std::size_t>(argc)), options);
}

}  // namespace kelpo
