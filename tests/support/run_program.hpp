#pragma once
// Runs a program of the test's to its end: its argument vector (no shell), `input` on its
// standard input, its standard output and error appended to `output` (/dev/null when empty).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kelpo::test {

// The program's exit status, or -1 when it could not start or did not end normally.
int run_program(std::vector<std::string> args, std::string_view input, const std::filesystem::path& output = {});

}  // namespace kelpo::test
