#include "sync/status.hpp"

#include <gtest/gtest.h>

namespace kelpo::sync {
namespace {

// The page reads these words; each phase has its own.
TEST(SyncPhase, EachPhaseHasItsWordInTheReply) {
  const std::pair<Phase, std::string_view> cases[] = {
      {Phase::none, ""},
      {Phase::starting, "starting"},
      {Phase::downloading, "downloading"},
      {Phase::syncing, "syncing"},
      {Phase::paused, "paused"},
      {Phase::attention, "attention"},
      {Phase::mismatch, "mismatch"},
      {Phase::idle, "idle"},
      {Phase::offline, "offline"},
      {Phase::error, "error"},
      {Phase::stopped, "stopped"},
      {Phase::network, "network"},
  };
  for (const auto& [phase, word] : cases) EXPECT_EQ(phase_text(phase), word);
}

SyncStatus settled(Phase phase) {
  SyncStatus s;
  s.phase = phase;
  s.requested_scan = 3;
  s.completed_scan = 3;
  return s;
}

TEST(SyncStatus, QuietOnlyWithoutWorkLeft) {
  const struct {
    const char* name;
    SyncStatus status;
    bool quiet;
  } cases[] = {
      {"idle", settled(Phase::idle), true},
      {"mismatch", settled(Phase::mismatch), true},
      {"network",
       [] {
         SyncStatus s;
         s.phase = Phase::network;
         return s;
       }(),
       true},
      {"paused without pending", settled(Phase::paused), true},
      {"paused with a pending file",
       [] {
         auto s = settled(Phase::paused);
         s.pending = {"a.txt"};
         return s;
       }(),
       false},
      {"fresh job before its first pass",
       [] {
         SyncStatus s;
         s.phase = Phase::starting;
         s.requested_scan = 1;
         return s;
       }(),
       false},
      {"scan requested since the last pass",
       [] {
         auto s = settled(Phase::idle);
         s.requested_scan = 4;
         return s;
       }(),
       false},
      {"scanning",
       [] {
         auto s = settled(Phase::idle);
         s.scanning = true;
         return s;
       }(),
       false},
      {"uploading",
       [] {
         auto s = settled(Phase::idle);
         s.uploading = "a";
         return s;
       }(),
       false},
      {"downloading a file",
       [] {
         auto s = settled(Phase::idle);
         s.current_file = "a";
         return s;
       }(),
       false},
      {"error rows",
       [] {
         auto s = settled(Phase::idle);
         s.errors = {{"a", "b"}};
         return s;
       }(),
       false},
      {"problem",
       [] {
         auto s = settled(Phase::idle);
         s.problem = "x";
         return s;
       }(),
       false},
      {"attention without rows", settled(Phase::attention), false},
      {"attention without rows, drained",
       [] {
         auto s = settled(Phase::attention);
         s.drained = true;
         return s;
       }(),
       true},
      {"drained with a pending file",
       [] {
         auto s = settled(Phase::idle);
         s.drained = true;
         s.pending = {"a"};
         return s;
       }(),
       false},
      {"offline", settled(Phase::offline), false},
      {"error", settled(Phase::error), false},
      {"stopped", settled(Phase::stopped), false},
      {"syncing", settled(Phase::syncing), false},
      {"downloading", settled(Phase::downloading), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_sync_quiet(c.status), c.quiet) << c.name;
}

TEST(SyncStatus, FreshStatusJson) {
  json::Json reply = json::Json::object();
  write_sync_status(reply, SyncStatus{});
  EXPECT_EQ(json::dump_compact(reply),
            R"({"status":{"phase":"","scanning":false,"watching":false,"drained":false,"requestedScan":0,)"
            R"("completedScan":0,"downloadTotal":0,"downloadDone":0,"currentFile":null,"currentBytes":0,)"
            R"("transferredBytes":0,"uploading":null,"pending":[],"conflicts":[],"errors":[],"localDeleted":[],)"
            R"("remoteDeleted":[],"localCount":0,"remoteCount":0,"matched":0,"lastSync":null,"problem":null}})");
}

TEST(SyncStatus, FilledStatusJsonKeepsMemberOrder) {
  SyncStatus s;
  s.phase = Phase::attention;
  s.scanning = true;
  s.watching = true;
  s.drained = true;
  s.requested_scan = 18446744073709551615ULL;
  s.completed_scan = 2;
  s.download_total = 3;
  s.download_done = 4;
  s.current_file = "Çizim/Kat 1.dwg";
  s.current_bytes = 5;
  s.transferred_bytes = 6;
  s.uploading = "a\"b";
  s.pending = {"p1", "p2"};
  s.conflicts = {{"a.txt", "a (çakışma – x – 2026-03-04 17-05-09-7).txt", "2026-03-04 17-05-09"}};
  s.errors = {{"b.txt", "Geçersiz dosya adı."}};
  s.local_deleted = {"l"};
  s.remote_deleted = {"r"};
  s.local_count = 7;
  s.remote_count = 8;
  s.matched = 9;
  s.last_sync = "2026-03-04T17:05:09+03:00";
  s.problem = "sorun";
  EXPECT_EQ(
      json::dump_compact(sync_status_json(s)),
      R"({"phase":"attention","scanning":true,"watching":true,"drained":true,)"
      R"("requestedScan":18446744073709551615,"completedScan":2,"downloadTotal":3,"downloadDone":4,)"
      R"("currentFile":"Çizim/Kat 1.dwg","currentBytes":5,"transferredBytes":6,"uploading":"a\"b",)"
      R"("pending":["p1","p2"],"conflicts":[{"path":"a.txt","copy":"a (çakışma – x – 2026-03-04 17-05-09-7).txt",)"
      R"("at":"2026-03-04 17-05-09"}],"errors":[{"path":"b.txt","message":"Geçersiz dosya adı."}],)"
      R"("localDeleted":["l"],"remoteDeleted":["r"],"localCount":7,"remoteCount":8,"matched":9,)"
      R"("lastSync":"2026-03-04T17:05:09+03:00","problem":"sorun"})");
}

TEST(SyncShared, RequestScanCountsClearsDrainedAndWakesOnce) {
  auto shared = make_sync_shared();
  shared->status.lock()->drained = true;
  request_scan(*shared);
  request_scan(*shared);
  const SyncStatus copy = clone_sync_status(*shared);
  EXPECT_EQ(copy.requested_scan, 2u);
  EXPECT_FALSE(copy.drained);
  // Two wake-ups before anyone waited leave one permit.
  EXPECT_TRUE(shared->wake_signal.try_take());
  EXPECT_FALSE(shared->wake_signal.try_take());
}

}  // namespace
}  // namespace kelpo::sync
