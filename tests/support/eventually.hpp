#pragma once
// Waiting for something another thread brings about, without waiting a set time: the condition is
// polled until it holds or the patience runs out. The patience is long on purpose (a loaded
// two-core machine running the sanitizer build is slow); a passing test never waits for it.

#include <algorithm>
#include <chrono>
#include <thread>

#include "runtime/fake_clock.hpp"

namespace kelpo::test {

inline constexpr std::chrono::seconds kPatience{60};

struct Waiting {
  // Moved on by one second between two looks, so that timed waits of the code under test pass.
  runtime::FakeClock* clock = nullptr;
  std::chrono::steady_clock::duration patience = kPatience;
};

// True once `done()` holds; false when it still does not after the patience.
template <class Condition>
bool eventually(Condition&& done, Waiting how = {}) {
  const auto deadline = std::chrono::steady_clock::now() + how.patience;
  // Looks often at first, for what happens at once, then every 20 ms, for what takes a while.
  std::chrono::microseconds pause{100};
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (how.clock) {
      how.clock->advance(std::chrono::seconds(1));
      pause = std::chrono::milliseconds(20);
    }
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace kelpo::test
