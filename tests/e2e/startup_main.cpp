// The real program with a page that reports the set-up state of both windows on standard
// output; never part of a release build.
#include "shell/run.hpp"

namespace kelpo::shell {
const AssetTable& startup_fixture_page();
}

int main(int argc, char** argv) {
  return kelpo::run_with_page(argc, argv, kelpo::shell::startup_fixture_page(), /*console_to_stdout=*/true);
}
