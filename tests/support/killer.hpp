#pragma once
// A writer run in a child process and killed with SIGKILL at a random moment, again and again:
// the tests of writers whose file must stay whole whatever moment the process dies.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>

namespace kelpo::test {

class Killer {
 public:
  // A random seed, shown in failure messages so a run can be repeated with it.
  Killer();
  explicit Killer(std::uint32_t seed) : m_seed(seed), m_random(seed) {}

  std::uint32_t seed() const { return m_seed; }

  // Forks a child that calls write(first), write(first + 1), ... until it is killed, and kills
  // it at a random moment: after a random delay of at most `longest`, or, every other time when
  // a folder is given, right after a random one of the child's first changes in that folder
  // (a file created, written, renamed or removed), which lands the kill inside a write far more
  // often than a delay does. Call only while the process has one thread.
  void run_and_kill(const std::function<void(std::uint64_t)>& write, std::uint64_t first,
                    std::chrono::microseconds longest, const std::optional<std::filesystem::path>& folder = {});

  // Runs `body` in a child process and gives its exit status (-1 when it did not exit).
  static int in_child(const std::function<int()>& body);

 private:
  std::uint32_t m_seed;
  std::mt19937 m_random;
};

}  // namespace kelpo::test
