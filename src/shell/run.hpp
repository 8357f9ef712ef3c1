#pragma once

namespace kelpo {

// The whole life of the process; its result is the process's exit code.
int run(int argc, char** argv);

}  // namespace kelpo
