#pragma once

namespace kelpo {

namespace shell {
struct AssetTable;
}

// The whole life of the process; its result is the process's exit code.
int run(int argc, char** argv);

// The same with other page files, and the pages' console messages on standard output when
// asked (for tests of the whole program with a page of their own).
int run_with_page(int argc, char** argv, const shell::AssetTable& page, bool console_to_stdout);

}  // namespace kelpo
