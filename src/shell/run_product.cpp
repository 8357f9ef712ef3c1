// Kept apart from run.cpp: the product's page table is linked into the product executable
// only, and test programs that start the program with a page of their own never refer to it.
#include "shell/assets.hpp"
#include "shell/run.hpp"

namespace kelpo {

int run(int argc, char** argv) { return run_with_page(argc, argv, shell::embedded_page(), false); }

}  // namespace kelpo
