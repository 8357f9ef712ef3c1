#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/panel/order_check.hpp"

namespace kelpo {

namespace shell {
struct AssetTable;
}
namespace core {
class Application;
class Host;
}  // namespace core
namespace runtime {
class Clock;
}

// For test programs: called on the main thread once the application has started and its setup
// hook has run, before the event loop.
struct RunHooks {
  std::function<void(core::Application&, core::Host&)> started;
  // The clock of every period in the program; the real one when none. Must outlive the process's
  // tasks (the application is never released).
  runtime::Clock* clock = nullptr;
  // The start-up check's question to the order service; the service's own when none.
  core::OrderChecker check_order;
  // Another service than the build's: a test program's own dev service.
  struct Service {
    std::string base_url;       // "https://127.0.0.1:<port>"
    std::string trust_pem;      // the certificates its connections are checked against
    std::string update_pubkey;  // the update key, as the configuration's setting
  };
  std::optional<Service> service;
};

// The whole life of the process; its result is the process's exit code.
int run(int argc, char** argv);

// The same with other page files, and the pages' console messages on standard output when
// asked (for tests of the whole program with a page of their own).
int run_with_page(int argc, char** argv, const shell::AssetTable& page, bool console_to_stdout,
                  const RunHooks& hooks = {});

}  // namespace kelpo
