/*
 * Pins down how a sync job's status is judged quiet, turned into JSON and changed while a pass
 * runs. Plain SyncStatus values go straight to the quiet check and the JSON writers. The tests of
 * shared state instead build a fresh shared object, change it through request_scan or
 * show_finished_transfer, and examine a clone, so nothing carries over between tests. Several
 * tests loop over a table of cases, with the case name in the failure output. The JSON tests
 * compare whole strings, so renaming, reordering or adding a member fails them.
 */
#include "sync/status.hpp"

#include <gtest/gtest.h>

namespace kelpo::sync {
namespace {

// The page reads these words; each phase has its own.
TEST(SyncPhase, EachPhaseHasItsWordInTheReply) {
  // The loop checks just the phases listed here, so a new phase needs its own row to be covered.
  // Phase::none maps to an empty word, which is what a fresh status shows as its phase.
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

// Builds a status with no scan outstanding: requested and completed are both 3, and the other
// members keep their defaults. Cases start from it and change one thing, so a wrong verdict points
// at that member.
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
         // Built without settled(): both scan counters stay at their default 0, so they are equal
         // and no scan counts as outstanding.
         SyncStatus s;
         s.phase = Phase::network;
         return s;
       }(),
       true},
      {"paused without pending", settled(Phase::paused), true},
      {"paused with a pending file",
       [] {
         // Paused alone is quiet, as the case before shows; the one waiting file is what makes the
         // verdict false here.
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
         // Request 4 against the completed 3 left by settled() means a pass is still owed, even
         // though the phase says idle.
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
         // The same phase without drained is not quiet in the case above, so this pair shows that
         // drained alone tips attention to quiet.
         auto s = settled(Phase::attention);
         s.drained = true;
         return s;
       }(),
       true},
      {"drained with a pending file",
       [] {
         auto s = settled(Phase::idle);
         // Drained does not outweigh waiting work: with a file still pending the answer stays
         // false.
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

// A default status still writes every member: unset optional values come out as null and empty
// lists as [], so a reader finds the same keys whatever the state. write_sync_status puts the
// object under "status" in the reply it is given.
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
  // The largest 64-bit unsigned value, 2^64 - 1. It must come out digit for digit; passing through
  // a double would round it to 18446744073709551616, and a signed type would make it negative.
  s.requested_scan = 18446744073709551615ULL;
  // The counters from here on get the distinct values 2 to 9, so two members swapped in the writer
  // show up in the text.
  s.completed_scan = 2;
  s.download_total = 3;
  s.download_done = 4;
  s.current_file = "Çizim/Kat 1.dwg";
  s.current_bytes = 5;
  s.transferred_bytes = 6;
  // The quote inside the name must be escaped. The expected text is a raw string, so its a\"b is a
  // real backslash followed by a quote.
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
  // The guard is a temporary that ends with this statement, so the status is unlocked again before
  // request_scan changes it. Setting drained first gives the request something to clear.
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

// Files leave the waiting list one by one while a pass transfers them; every copy taken before
// keeps the list as it was.
TEST(PendingList, FilesLeaveOneByOneAndCopiesKeepTheirOwn) {
  const struct {
    const char* name;
    std::vector<std::string> paths;
    std::vector<std::string> removed;
    // The expected result of each remove call, matched by index to removed, so both lists must
    // have the same length. In the third case "c.txt" gives true the first time and false the
    // second, as it has already left.
    std::vector<bool> taken;
    std::vector<std::string> left;
  } cases[] = {
      {"in walk order",
       {"a.txt", "b/c.txt", "b/d.txt", "e.txt"},
       {"b/c.txt", "e.txt"},
       {true, true},
       {"a.txt", "b/d.txt"}},
      {"in any order",
       {"e.txt", "a.txt", "b/d.txt", "b/c.txt"},
       {"b/c.txt", "e.txt"},
       {true, true},
       {"a.txt", "b/d.txt"}},
      {"a path not waiting, or gone already",
       {"a.txt", "c.txt"},
       {"b.txt", "c.txt", "c.txt", "C.TXT"},
       {false, true, false, false},
       {"a.txt"}},
      {"a path listed twice leaves whole", {"b.txt", "a.txt", "b.txt"}, {"b.txt"}, {true}, {"a.txt"}},
      {"all of them", {"Çizim/ş.dwg", "a b.txt"}, {"a b.txt", "Çizim/ş.dwg"}, {true, true}, {}},
      {"none", {}, {"a.txt"}, {false}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PendingList list = c.paths;
    // Copied before any removal; the check after the loop expects it to still iterate over all the
    // original paths.
    const PendingList before = list;
    for (std::size_t i = 0; i < c.removed.size(); ++i) EXPECT_EQ(list.remove(c.removed[i]), c.taken[i]) << c.removed[i];
    EXPECT_EQ(std::vector<std::string>(list.begin(), list.end()), c.left);
    EXPECT_EQ(list.size(), c.left.size());
    EXPECT_EQ(list.empty(), c.left.empty());
    // Equality goes by the paths that remain: a list that lost some equals one built from just
    // those left.
    EXPECT_EQ(list, PendingList(c.left));
    EXPECT_EQ(std::vector<std::string>(before.begin(), before.end()), c.paths);
    SyncStatus s;
    s.pending = list;
    EXPECT_EQ(sync_status_json(s)["pending"], json::Json(c.left));
  }
  // A copy taken after some left goes on without them, and its own removals touch no other copy.
  PendingList list = {"a", "b", "c"};
  // Here list becomes {b, c} and copy starts from that. Removing b from copy leaves {c}, and
  // removing c from list leaves {b}, so neither removal shows in the other.
  list.remove("a");
  PendingList copy = list;
  copy.remove("b");
  list.remove("c");
  EXPECT_EQ(copy, PendingList({"c"}));
  EXPECT_EQ(list, PendingList({"b"}));
}

// A transfer finished during a pass moves the status on at once; the pass's end replaces it all.
TEST(SyncShared, AFinishedTransferIsShownAtOnce) {
  const struct {
    const char* name;
    FinishedTransfer done;
    std::vector<std::string> pending;
    // Expected counts after the transfer, starting from 10 local, 5 remote and 5 matched. An
    // upload of a new file gives 10, 6, 6. One edited again during its upload gives 10, 6, 5 and
    // stays pending, since the stored version no longer matches the local file. The downloaded
    // conflict gives 11 local files because the user's version remains as an extra one.
    std::uint64_t local_count, remote_count, matched;
  } cases[] = {
      {"a new file uploaded", {.path = "b.txt", .matched = true, .new_remote = true}, {"a.txt", "c.txt"}, 10, 6, 6},
      {"an edit uploaded", {.path = "b.txt", .matched = true}, {"a.txt", "c.txt"}, 10, 5, 6},
      {"uploaded, then edited again",
       {.path = "b.txt", .leaves_pending = false, .new_remote = true},
       {"a.txt", "b.txt", "c.txt"},
       10,
       6,
       5},
      {"a new file downloaded",
       {.path = "yeni.pdf", .matched = true, .new_local = 1},
       {"a.txt", "b.txt", "c.txt"},
       11,
       5,
       6},
      {"a conflict downloaded, the user's version kept beside it",
       {.path = "c.txt", .matched = true, .new_local = 1},
       {"a.txt", "b.txt"},
       11,
       5,
       6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto shared = make_sync_shared();
    {
      // The inner block ends this guard before show_finished_transfer is called, which has to
      // change the same status.
      auto s = shared->status.lock();
      s->pending = {"a.txt", "b.txt", "c.txt"};
      s->local_count = 10;
      s->remote_count = 5;
      s->matched = 5;
    }
    show_finished_transfer(*shared, c.done);
    const SyncStatus s = clone_sync_status(*shared);
    EXPECT_EQ(s.pending, PendingList(c.pending));
    EXPECT_EQ(s.local_count, c.local_count);
    EXPECT_EQ(s.remote_count, c.remote_count);
    EXPECT_EQ(s.matched, c.matched);
  }
}

}  // namespace
}  // namespace kelpo::sync
