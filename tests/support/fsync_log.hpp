#pragma once
// Which files and folders the code under test forced to disk. A test program that uses this
// replaces fsync and fdatasync with versions that note the path of each descriptor they are
// given before doing the real call, so a test can see that a record was flushed; a test can also
// have something happen right after a flush, at a moment the code under test cannot choose.

#include <filesystem>
#include <functional>
#include <vector>

namespace kelpo::test {

// Notes the path of a descriptor being flushed (called by the replaced functions).
void note_flushed(int fd);
// Forgets what was noted so far.
void clear_flushed();
// The paths flushed since the last clear, in order (a file by the name it had when flushed).
std::vector<std::filesystem::path> flushed();
// Runs `hook` with the path of every descriptor flushed from now on, right after the flush, on the
// thread that flushed it (which waits for it); an empty hook ends that.
void on_flushed(std::function<void(const std::filesystem::path&)> hook);

}  // namespace kelpo::test
