#include "core/cleanup.hpp"

namespace kelpo::core {

void uninstall_cleanup(bool) {}

}  // namespace kelpo::core
