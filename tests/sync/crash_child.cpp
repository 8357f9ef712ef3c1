// Runs one job of the sync engine until it rests, for the crash test that kills it: the job's
// company folder and the store's folder are the two arguments, and a third, when given, the
// minutes by which this engine's clock starts later than the test's (each engine of a real
// program starts at a time of its own, and conflict copies are named by it). Exits 0 once the
// job is quiet.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "support/directory_store.hpp"
#include "support/sync_job.hpp"
#include "sync/status.hpp"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s <company folder root> <store folder> [<minutes later>]\n", argv[0]);
    return 2;
  }
  auto store = std::make_shared<kelpo::test::DirectoryStore>(argv[2]);
  kelpo::test::SyncJob job(store, store, argv[1]);
  if (argc == 4) job.clock().advance(std::chrono::minutes(std::strtol(argv[3], nullptr, 10)));
  // The journal is folded into the state file every few kilobytes, so that kills land in folds
  // as well as in the journal's group writes.
  job.context().state_writer_options.fold_at_least = 4096;
  for (int pass = 0; pass < 100; ++pass) {
    if (auto settled = job.settle(); !settled && settled.error().is_fatal()) return 1;
    if (kelpo::sync::is_sync_quiet(job.status())) return 0;
  }
  return 1;
}
