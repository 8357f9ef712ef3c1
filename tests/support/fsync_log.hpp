#pragma once
// Which files and folders the code under test forced to disk. A test program that uses this
// replaces fsync and fdatasync with versions that note the path of each descriptor they are
// given before doing the real call, so a test can see that a record was flushed.

#include <filesystem>
#include <vector>

namespace kelpo::test {

// Notes the path of a descriptor being flushed (called by the replaced functions).
void note_flushed(int fd);
// Forgets what was noted so far.
void clear_flushed();
// The paths flushed since the last clear, in order (a file by the name it had when flushed).
std::vector<std::filesystem::path> flushed();

}  // namespace kelpo::test
