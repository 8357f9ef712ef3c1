#include "shell/run.hpp"

namespace kelpo {

int run(int, char**) { return 0; }

}  // namespace kelpo
