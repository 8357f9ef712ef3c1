// kelpo-command-table: writes the page command table (names, modes, argument names and kinds,
// reply shapes) and the events with their payload shapes as JSON, for the page's test that checks
// its command table against it.
#include <cstdio>

#include "base/fileio.hpp"
#include "core/commands/router.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelpo-command-table <output.json>\n");
    return 2;
  }
  auto written = kelpo::fileio::replace_file(argv[1], kelpo::core::command_table_json(), kelpo::fileio::Flush::no);
  if (!written) {
    std::fprintf(stderr, "kelpo-command-table: %s\n", written.error().describe().c_str());
    return 1;
  }
  return 0;
}
