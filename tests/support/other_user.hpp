#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>

namespace kelpo::test {

// Runs `body` in a child process and gives its exit code (0 when it answered true, 1 when false,
// 2 when the child could not change its user, -1 when it did not end normally). The child runs as
// a user who does not own the test's files (nobody, when the tests run as root, whom permission
// bits would not stop), so a file or folder of mode 000 is one it cannot read. The folders given
// are opened to that user first.
int in_child_as_other_user(std::initializer_list<std::filesystem::path> folders, const std::function<bool()>& body);

}  // namespace kelpo::test
