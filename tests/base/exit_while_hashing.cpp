// A process that ends, as the program does, while tasks of its own are still hashing:
//   kelpo-exit-while-hashing THREADS
// Starts THREADS threads that hash without end, waits until each has hashed, and returns from
// main. Built without the sanitizers, whose own exit work has faults of its own with threads
// still busy; the test reads its exit status.

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/crypto_library.hpp"
#include "base/sha256.hpp"

int main(int argc, char** argv) {
  kelpo::keep_crypto_library_to_the_end();
  const int threads = argc > 1 ? std::atoi(argv[1]) : 4;
  std::atomic<int> hashing{0};
  const std::string block(64 * 1024, 'k');
  for (int i = 0; i < threads; ++i)
    std::thread([&hashing, &block] {
      bool counted = false;
      for (;;) {
        kelpo::Sha256 hash;  // a new digest each time, as each file gets
        hash.update(block);
        (void)hash.finish();
        if (!counted) hashing.fetch_add(1);
        counted = true;
      }
    }).detach();
  while (hashing.load() < threads) std::this_thread::yield();
  return 0;
}
