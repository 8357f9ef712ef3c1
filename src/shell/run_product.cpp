// Kept apart from run.cpp: the product's page table is linked into the product executable
// only, and test programs that start the program with a page of their own never refer to it.
#include <sys/prctl.h>

#include "shell/assets.hpp"
#include "shell/run.hpp"

namespace kelpo {

int run(int argc, char** argv) {
#ifdef KELPO_NO_CORE_DUMPS
  // A signed-in process holds its tokens in memory: a crash must never write them to a core file.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
  return run_with_page(argc, argv, shell::embedded_page(), false);
}

}  // namespace kelpo
