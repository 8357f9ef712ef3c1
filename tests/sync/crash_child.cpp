// Runs one job of the sync engine until it rests, for the crash test that kills it: the job's
// company folder and the store's folder are the two arguments. Exits 0 once the job is quiet.

#include <cstdio>
#include <memory>

#include "support/directory_store.hpp"
#include "support/sync_job.hpp"
#include "sync/status.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <company folder root> <store folder>\n", argv[0]);
    return 2;
  }
  auto store = std::make_shared<kelpo::test::DirectoryStore>(argv[2]);
  kelpo::test::SyncJob job(store, store, argv[1]);
  // The journal is folded into the state file every few kilobytes, so that kills land in folds
  // as well as in the journal's group writes.
  job.context().state_writer_options.fold_at_least = 4096;
  for (int pass = 0; pass < 100; ++pass) {
    if (auto settled = job.settle(); !settled && settled.error().is_fatal()) return 1;
    if (kelpo::sync::is_sync_quiet(job.status())) return 0;
  }
  return 1;
}
