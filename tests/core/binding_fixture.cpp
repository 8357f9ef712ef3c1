// One body bound twice: the right row builds with the tests; the wrong one, a body expecting a
// bool bound to a text argument, must not compile (see CMakeLists.txt).
#include "core/seam/command.hpp"

namespace kelpo::core {

void set_enabled(App&, bool enabled);
void set_enabled(App&, bool) {}

Command binding_fixture();
Command binding_fixture() {
#ifdef KELPO_WRONG_BINDING
  return bind<set_enabled>("set_enabled", Mode::sync, arg::text("enabled"));
#else
  return bind<set_enabled>("set_enabled", Mode::sync, arg::boolean("enabled"));
#endif
}

}  // namespace kelpo::core
