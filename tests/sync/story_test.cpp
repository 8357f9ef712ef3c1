// Stories of a job's life on real folders, each a short table of steps: what the user or another
// client does, then passes until nothing waits, then both sides and the status as the page
// would show them.

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "account/tolvu.hpp"
#include "base/fileio.hpp"
#include "support/dev_service.hpp"
#include "support/directory_store.hpp"
#include "support/faulty_store.hpp"
#include "support/fsync_log.hpp"
#include "support/killer.hpp"
#include "support/memory_object_store.hpp"
#include "support/service_client.hpp"
#include "support/store_remote_side.hpp"
#include "support/sync_job.hpp"
#include "support/upload_watching_store.hpp"
#include "sync/conflict.hpp"
#include "sync/loop.hpp"
#include "sync/names.hpp"
#include "sync/pass.hpp"
#include "sync/state_file.hpp"
#include "sync/state_writer.hpp"
#include "sync/transfer.hpp"

namespace kelpo::sync {
namespace {
using test::UploadWatchingStore;
namespace fs = std::filesystem;
using test::folder_walks_running;
using test::SyncJob;
using test::wait_for_no_folder_walk;
using Files = std::map<std::string, std::string>;

// The stores of one story: the engine's view, another client's view, a way to make the next
// uploads fail as an unreachable service would, and key prefixes no other job of the store uses.
struct Stores {
  std::shared_ptr<ObjectStore> store;
  std::shared_ptr<test::RemoteSide> remote;
  std::function<void(int times)> fail_uploads;
  std::function<std::string()> fresh_prefix;
};

struct Backend {
  std::string name;
  std::function<Stores()> make;
};

void PrintTo(const Backend& backend, std::ostream* out) { *out << backend.name; }

Backend memory_backend() {
  return Backend{"memory", [] {
                   auto store = std::make_shared<test::MemoryObjectStore>();
                   auto count = std::make_shared<int>(0);
                   return Stores{
                       store,
                       store,
                       [store](int times) {
                         store->fail(test::MemoryObjectStore::Op::upload, "", SyncError(SyncErrorKind::Unavailable),
                                     times);
                       },
                       [count] { return fmt::format("Müşteriler/ACME/2024/{}/", ++*count); },
                   };
                 }};
}

// The engine signed in as the demo user, the other client as a colleague in the same company,
// both through the service's HTTP API.
Backend dev_service_backend() {
  return Backend{
      "dev_service", [] {
        test::DevServiceProcess& service = test::fresh_dev_service();
        const auto client = [&](std::string_view email) -> std::shared_ptr<ObjectStore> {
          return std::make_shared<account::TolvuStore>(
              test::signed_in_client(service, email).tenant(test::kDemoCompany));
        };
        auto remote = std::make_shared<test::StoreRemoteSide>(client(test::kOtherUser));
        return Stores{
            client(test::kDemoUser),
            remote,
            [&service](int times) {
              service.fault(
                  {{"path", "/api/desktop/workspace/object"}, {"method", "PUT"}, {"count", times}, {"status", 503}});
            },
            // The store outlives the test; every job gets keys of its own.
            [] {
              static int count = 0;
              return fmt::format("Müşteriler/Hikâye {}/2026/{}/", ::getpid(), ++count);
            },
        };
      }};
}

// One step: an action, then passes until nothing waits, then what both sides hold. A '*' in an
// expected name stands for any text (conflict copies carry the time).
struct Step {
  const char* what;
  std::function<void(SyncJob&)> act;
  Files local;
  Files remote;
  Phase phase;
  std::function<void(SyncJob&)> check = {};
};

bool glob_match(std::string_view pattern, std::string_view text) {
  const auto star = pattern.find('*');
  if (star == std::string_view::npos) return pattern == text;
  const auto head = pattern.substr(0, star);
  const auto tail = pattern.substr(star + 1);
  return text.size() >= head.size() + tail.size() && text.starts_with(head) && text.ends_with(tail);
}

// Every expected name matches exactly one actual name with the same content, and nothing else
// is there.
void expect_files(const Files& expected, const Files& actual, const char* side) {
  std::vector<bool> used(actual.size());
  for (const auto& [pattern, content] : expected) {
    int matches = 0;
    std::size_t i = 0;
    for (const auto& [name, data] : actual) {
      if (!used[i] && glob_match(pattern, name)) {
        used[i] = true;
        ++matches;
        EXPECT_EQ(data, content) << side << " " << name;
      }
      ++i;
    }
    EXPECT_EQ(matches, 1) << side << " " << pattern;
  }
  std::size_t i = 0;
  for (const auto& [name, data] : actual) EXPECT_TRUE(used[i++]) << side << " has more: " << name;
}

void play(SyncJob& job, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.act) step.act(job);
    ASSERT_TRUE(job.settle()) << sync_error_message(job.settle().error());
    expect_files(step.local, job.local_files(), "local");
    expect_files(step.remote, job.remote_files(), "remote");
    const SyncStatus s = job.status();
    EXPECT_EQ(s.phase, step.phase);
    EXPECT_FALSE(s.scanning);
    EXPECT_EQ(s.completed_scan, s.requested_scan);
    EXPECT_FALSE(s.problem);
    if (step.check) step.check(job);
  }
}

void queue_deletion(SyncJob& job, std::string path) {
  job.shared().control.lock()->delete_queue.push_back(std::move(path));
}

void set_paused(SyncJob& job, bool paused) { job.shared().control.lock()->paused = paused; }

void request_retry(SyncJob& job) { job.shared().control.lock()->reset = true; }

const Files kTree = {{"a.txt", "alpha"}, {"Çizim/Kat 1.dwg", "plan"}, {"Çizim/Eski/not.md", "old"}, {"empty", ""}};

class Story : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    stores = GetParam().make();
    job = new_job();
  }
  std::unique_ptr<SyncJob> new_job() {
    return std::make_unique<SyncJob>(stores.store, stores.remote, fs::path(), stores.fresh_prefix());
  }
  // Both sides hold the tree and agree.
  void start_in_step() {
    for (const auto& [name, content] : kTree) job->write(name, content);
    ASSERT_TRUE(job->settle());
    ASSERT_EQ(job->status().phase, Phase::idle);
  }

  Stores stores;
  std::unique_ptr<SyncJob> job;
};

TEST_P(Story, FirstUploadOfATree) {
  std::uint64_t sent = 0;
  play(*job, {
                 {"a tree is saved",
                  [](SyncJob& j) {
                    for (const auto& [n, c] : kTree) j.write(n, c);
                  },
                  kTree, kTree, Phase::idle,
                  [&](SyncJob& j) {
                    const SyncStatus s = j.status();
                    EXPECT_EQ(s.local_count, 4u);
                    EXPECT_EQ(s.remote_count, 4u);
                    EXPECT_EQ(s.matched, 4u);
                    EXPECT_EQ(s.transferred_bytes, 12u);
                    EXPECT_TRUE(s.last_sync);
                    sent = s.transferred_bytes;
                    EXPECT_EQ(j.context().files.size(), 4u);
                    EXPECT_EQ(j.context().files.at("çizim/kat 1.dwg").path(), "Çizim/Kat 1.dwg");
                  }},
                 {"nothing changes", nullptr, kTree, kTree, Phase::idle,
                  [&](SyncJob& j) { EXPECT_EQ(j.status().transferred_bytes, sent); }},
                 {"the program starts again on the same state file", [](SyncJob& j) { j.restart(); }, kTree, kTree,
                  Phase::idle, [](SyncJob& j) { EXPECT_EQ(j.status().transferred_bytes, 0u); }},
             });
}

TEST_P(Story, ARemoteChangeIsDownloaded) {
  start_in_step();
  Files changed = kTree;
  changed["a.txt"] = "alpha, edited elsewhere";
  Files added = changed;
  added["Yeni/b.txt"] = "new elsewhere";
  play(*job, {
                 {"another client changes a file", [](SyncJob& j) { j.put_remote("a.txt", "alpha, edited elsewhere"); },
                  changed, changed, Phase::idle,
                  [](SyncJob& j) {
                    EXPECT_TRUE(j.status().conflicts.empty());
                    EXPECT_EQ(j.status().download_done, 1u);
                  }},
                 {"another client adds a file in a new folder",
                  [](SyncJob& j) { j.put_remote("Yeni/b.txt", "new elsewhere"); }, added, added, Phase::idle},
             });
}

TEST_P(Story, BothSidesChangedKeepsTheUsersVersionAsAConflictCopy) {
  start_in_step();
  Files local = kTree;
  local["a.txt"] = "their version";
  local["a (çakışma – ayse – *).txt"] = "my version";
  play(*job, {
                 {"the same file changes on both sides before a pass",
                  [](SyncJob& j) {
                    j.write("a.txt", "my version");
                    j.put_remote("a.txt", "their version");
                  },
                  local, local, Phase::idle,
                  [](SyncJob& j) {
                    const SyncStatus s = j.status();
                    ASSERT_EQ(s.conflicts.size(), 1u);
                    EXPECT_EQ(s.conflicts[0].path, "a.txt");
                    EXPECT_TRUE(glob_match("a (çakışma – ayse – *).txt", s.conflicts[0].copy)) << s.conflicts[0].copy;
                  }},
             });
}

TEST_P(Story, ALocalDeletionIsDeletedRemotelyOnlyWhenAskedFor) {
  start_in_step();
  Files without = kTree;
  without.erase("a.txt");
  play(*job, {
                 {"the engine keeps digests of files however new",
                  [](SyncJob& j) { j.context().digests = DigestCache(std::chrono::nanoseconds(0)); }, kTree, kTree,
                  Phase::idle, [](SyncJob& j) { EXPECT_EQ(j.context().digests.size(), kTree.size()); }},
                 {"the user deletes a file", [](SyncJob& j) { j.remove("a.txt"); }, without, kTree, Phase::mismatch,
                  [](SyncJob& j) {
                    EXPECT_EQ(j.status().local_deleted, std::vector<std::string>{"a.txt"});
                    EXPECT_EQ(j.context().digests.size(), kTree.size() - 1) << "the deleted file's digest is forgotten";
                  }},
                 {"and asks to delete it in the store too", [](SyncJob& j) { queue_deletion(j, "a.txt"); }, without,
                  without, Phase::idle,
                  [](SyncJob& j) {
                    EXPECT_TRUE(j.status().local_deleted.empty());
                    EXPECT_FALSE(j.context().files.contains("a.txt"));
                  }},
                 {"a queued path whose file is back is spared",
                  [](SyncJob& j) {
                    queue_deletion(j, "empty");
                    queue_deletion(j, "never-known.txt");
                  },
                  without, without, Phase::idle},
             });
}

TEST_P(Story, ARemoteDeletionIsReportedAndTheFileKept) {
  start_in_step();
  Files without = kTree;
  without.erase("a.txt");
  play(*job, {
                 {"another client deletes a file", [](SyncJob& j) { j.erase_remote("a.txt"); }, kTree, without,
                  Phase::mismatch,
                  [](SyncJob& j) {
                    EXPECT_EQ(j.status().remote_deleted, std::vector<std::string>{"a.txt"});
                    EXPECT_TRUE(j.context().files.at("a.txt").remote_deleted());
                  }},
                 {"the user deletes it too", [](SyncJob& j) { j.remove("a.txt"); }, without, without, Phase::idle,
                  [](SyncJob& j) { EXPECT_FALSE(j.context().files.contains("a.txt")); }},
             });
}

// An action that starts a fresh count of the state's writes.
std::function<void(SyncJob&)> counting_saves(std::function<void(SyncJob&)> act = {}) {
  return [act = std::move(act)](SyncJob& j) {
    test::clear_flushed();
    if (act) act(j);
  };
}

// The state was written since the count began (a group of changes forced to the journal, or a
// whole state file) not at all for no change, else at least once and at most once per change,
// and what is on disk is what the engine holds.
std::function<void(SyncJob&)> saved(std::size_t changes) {
  return [changes](SyncJob& j) {
    const auto flushed = test::flushed();
    const fs::path& state = j.context().state_path;
    const auto writes = static_cast<std::size_t>(std::count(flushed.begin(), flushed.end(), state_temp_path(state)) +
                                                 std::count(flushed.begin(), flushed.end(), state_journal_path(state)));
    EXPECT_LE(writes, changes);
    EXPECT_GE(writes, std::min<std::size_t>(changes, 1));
    auto on_disk = read_state_file(state);
    ASSERT_TRUE(on_disk);
    EXPECT_EQ(on_disk->files, j.context().files);
  };
}

TEST_P(Story, AStateFileIsRewrittenOnlyWhenARecordChanged) {
  start_in_step();
  Files without = kTree;
  without.erase("a.txt");
  play(*job, {
                 {"nothing changes", counting_saves(), kTree, kTree, Phase::idle, saved(0)},
                 {"another client deletes a file", counting_saves([](SyncJob& j) { j.erase_remote("a.txt"); }), kTree,
                  without, Phase::mismatch, saved(1)},
                 {"nothing changes again", counting_saves(), kTree, without, Phase::mismatch, saved(0)},
                 {"the object comes back as it was", counting_saves([](SyncJob& j) { j.put_remote("a.txt", "alpha"); }),
                  kTree, kTree, Phase::idle,
                  [](SyncJob& j) {
                    // Another client's upload of the same bytes is a new version: downloaded,
                    // recorded and saved like any other.
                    EXPECT_FALSE(j.context().files.at("a.txt").remote_deleted());
                    saved(1)(j);
                  }},
                 {"the user deletes the file and another client the object", counting_saves([](SyncJob& j) {
                    j.remove("a.txt");
                    j.erase_remote("a.txt");
                  }),
                  without, without, Phase::idle, saved(2)},  // marked deleted remotely, then dropped
                 {"the program starts again", counting_saves([](SyncJob& j) { j.restart(); }), without, without,
                  Phase::idle, saved(1)},
                 {"and nothing changes", counting_saves(), without, without, Phase::idle, saved(0)},
             });
}

TEST_P(Story, AFileEditedAfterARemoteDeletionGoesUpAsANewObject) {
  start_in_step();
  Files edited = kTree;
  edited["a.txt"] = "kept and edited";
  play(*job, {
                 {"deleted elsewhere, edited here",
                  [](SyncJob& j) {
                    j.erase_remote("a.txt");
                    ASSERT_TRUE(j.pass());
                    j.write("a.txt", "kept and edited");
                  },
                  edited, edited, Phase::idle},
             });
}

TEST_P(Story, APausedJobHoldsItsUploads) {
  start_in_step();
  Files held = kTree;
  held["a.txt"] = "edited while paused";
  held["c.txt"] = "new while paused";
  Files held_remote = kTree;
  held_remote["Çizim/Kat 1.dwg"] = "plan v2";
  held["Çizim/Kat 1.dwg"] = "plan v2";
  Files released = held;
  play(*job, {
                 {"paused, with local edits and a remote change",
                  [](SyncJob& j) {
                    set_paused(j, true);
                    j.write("a.txt", "edited while paused");
                    j.write("c.txt", "new while paused");
                    j.put_remote("Çizim/Kat 1.dwg", "plan v2");
                  },
                  held, held_remote, Phase::paused,
                  [](SyncJob& j) {
                    EXPECT_EQ(j.status().pending, (std::vector<std::string>{"a.txt", "c.txt"}));
                    EXPECT_FALSE(is_sync_quiet(j.status()));
                  }},
                 {"released", [](SyncJob& j) { set_paused(j, false); }, released, released, Phase::idle},
             });
}

TEST_P(Story, FailedUploadsAreRetriedLaterOrAtOnceWhenAskedFor) {
  start_in_step();
  stores.fail_uploads(2);
  Files edited = kTree;
  edited["a.txt"] = "edit 1";
  edited["b.txt"] = "new";
  play(*job, {
                 {"the store does not answer",
                  [](SyncJob& j) {
                    j.write("a.txt", "edit 1");
                    j.write("b.txt", "new");
                  },
                  edited, kTree, Phase::attention,
                  [](SyncJob& j) {
                    const SyncStatus s = j.status();
                    // The first failure stops the file loop: b.txt was not looked at.
                    ASSERT_EQ(s.errors.size(), 1u);
                    EXPECT_EQ(s.errors[0], (ErrorRow{"a.txt",
                                                     "Tolvu şu anda yanıt vermiyor. Daha sonra yeniden denenecek. "
                                                     "(deneme 1, yeniden denenecek)"}));
                    EXPECT_TRUE(s.pending.empty());
                  }},
                 {"15 s later it fails once more", [](SyncJob& j) { j.clock().advance(std::chrono::seconds(15)); },
                  edited, kTree, Phase::attention,
                  [](SyncJob& j) {
                    EXPECT_EQ(j.status().errors.at(0).message,
                              "Tolvu şu anda yanıt vermiyor. Daha sonra yeniden denenecek. (deneme 2, yeniden "
                              "denenecek)");
                  }},
                 {"the user asks for a retry", [](SyncJob& j) { request_retry(j); }, edited, edited, Phase::idle,
                  [](SyncJob& j) { EXPECT_TRUE(j.status().errors.empty()); }},
             });
}

// Holds a file open for writing in a child process until destroyed.
class Writer {
 public:
  explicit Writer(const fs::path& path) {
    int ready[2];
    ::pipe(ready);
    ::pipe(m_release);
    m_pid = ::fork();
    if (m_pid == 0) {
      ::close(ready[0]);
      ::close(m_release[1]);
      const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
      char byte = fd >= 0 ? '1' : '0';
      [[maybe_unused]] auto w = ::write(ready[1], &byte, 1);
      [[maybe_unused]] auto r = ::read(m_release[0], &byte, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(m_release[0]);
    char byte = 0;
    [[maybe_unused]] auto r = ::read(ready[0], &byte, 1);
    opened = byte == '1';
    ::close(ready[0]);
  }
  ~Writer() {
    ::close(m_release[1]);
    ::waitpid(m_pid, nullptr, 0);
  }
  bool opened = false;

 private:
  pid_t m_pid = -1;
  int m_release[2] = {-1, -1};
};

TEST_P(Story, AFileHeldOpenForWritingWaitsUntilItIsClosed) {
  start_in_step();
  std::unique_ptr<Writer> writer;
  Files edited = kTree;
  edited["a.txt"] = "being written";
  play(*job, {
                 {"another program keeps the file open for writing",
                  [&](SyncJob& j) {
                    j.write("a.txt", "being written");
                    writer = std::make_unique<Writer>(j.local("a.txt"));
                    ASSERT_TRUE(writer->opened);
                  },
                  edited, kTree, Phase::syncing,
                  [](SyncJob& j) {
                    EXPECT_EQ(j.status().pending, std::vector<std::string>{"a.txt"});
                    EXPECT_TRUE(j.status().errors.empty());
                  }},
                 {"it closes the file", [&](SyncJob&) { writer.reset(); }, edited, edited, Phase::idle},
             });
}

TEST_P(Story, NamesThatDifferOnlyInLetterCase) {
  start_in_step();
  const auto with = [](Files f, std::initializer_list<std::pair<const std::string, std::string>> more) {
    for (const auto& [k, v] : more) f[k] = v;
    return f;
  };
  play(*job,
       {
           {"a file is synced", [](SyncJob& j) { j.write("rapor.pdf", "lower"); },
            with(kTree, {{"rapor.pdf", "lower"}}), with(kTree, {{"rapor.pdf", "lower"}}), Phase::idle},
           // The newcomer sorts first, but the name the engine knows stays the synced one.
           {"a second name with the same file key", [](SyncJob& j) { j.write("Rapor.pdf", "upper"); },
            with(kTree, {{"rapor.pdf", "lower"}, {"Rapor.pdf", "upper"}}), with(kTree, {{"rapor.pdf", "lower"}}),
            Phase::attention,
            [](SyncJob& j) {
              const std::vector<ErrorRow> rows = {{"Rapor.pdf", std::string(pass_text::kCaseTwin)}};
              EXPECT_EQ(j.status().errors, rows);
            }},
           {"a remote version under another case goes to the existing local name",
            [](SyncJob& j) {
              j.remove("Rapor.pdf");
              j.erase_remote("rapor.pdf");
              j.put_remote("RAPOR.pdf", "remote, other case");
            },
            with(kTree, {{"rapor.pdf", "remote, other case"}}), with(kTree, {{"RAPOR.pdf", "remote, other case"}}),
            Phase::idle, [](SyncJob& j) { EXPECT_TRUE(j.status().conflicts.empty()); }},
       });
}

// A record names its object as the store spells it, and the local file is found by file key:
// the user's deletion of a file whose object is spelled otherwise reaches that object, and a
// rename that only changes letter case is no deletion.
TEST_P(Story, ALocalNameSpelledOtherwiseThanItsObject) {
  start_in_step();
  Files local = kTree;
  local["rapor.pdf"] = "remote, other case";
  Files remote = kTree;
  remote["RAPOR.pdf"] = "remote, other case";
  Files renamed = kTree;
  renamed.erase("a.txt");
  renamed["A.TXT"] = "alpha";
  Files edited = renamed;
  edited["A.TXT"] = "alpha, edited after the rename";
  Files edited_remote = kTree;
  edited_remote["a.txt"] = "alpha, edited after the rename";
  play(*job,
       {
           {"an object spelled otherwise comes down to the local name the user gave the file",
            [](SyncJob& j) {
              j.write("rapor.pdf", "mine");
              ASSERT_TRUE(j.settle());
              j.erase_remote("rapor.pdf");
              j.put_remote("RAPOR.pdf", "remote, other case");
            },
            local, remote, Phase::idle,
            [](SyncJob& j) { EXPECT_EQ(j.context().files.at("rapor.pdf").path(), "RAPOR.pdf"); }},
           {"the user deletes the file", [](SyncJob& j) { j.remove("rapor.pdf"); }, kTree, remote, Phase::mismatch,
            [](SyncJob& j) { EXPECT_EQ(j.status().local_deleted, std::vector<std::string>{"RAPOR.pdf"}); }},
           {"and asks to delete it in the store", [](SyncJob& j) { queue_deletion(j, "RAPOR.pdf"); }, kTree, kTree,
            Phase::idle, [](SyncJob& j) { EXPECT_FALSE(j.context().files.contains("rapor.pdf")); }},
           {"the user changes only the letter case of a name",
            [](SyncJob& j) { fs::rename(j.local("a.txt"), j.local("A.TXT")); }, renamed, kTree, Phase::idle,
            [](SyncJob& j) {
              EXPECT_TRUE(j.status().local_deleted.empty());
              EXPECT_EQ(j.status().matched, kTree.size());
            }},
           {"a deletion asked for under the old name deletes nothing", [](SyncJob& j) { queue_deletion(j, "a.txt"); },
            renamed, kTree, Phase::idle},
           {"an edit goes to the object as an update of its version",
            [](SyncJob& j) { j.write("A.TXT", "alpha, edited after the rename"); }, edited, edited_remote, Phase::idle,
            [](SyncJob& j) { EXPECT_TRUE(j.status().conflicts.empty()); }},
       });
}

TEST_P(Story, NamesTheRulesRefuseAreReportedAndNeverSent) {
  start_in_step();
  Files local = kTree;
  for (const char* name : {"CON.txt", "con.txt", "nokta.", "iki:nokta.txt", " baş.txt"}) local[name] = "x";
  local["Çizim/rapor.pdf"] = "listed last";
  Files remote = kTree;
  remote["Çizim/bad?.txt"] = "refused";
  remote["Çizim/Rapor.pdf"] = "listed first";
  remote["Çizim/rapor.pdf"] = "listed last";
  play(*job, {
                 {"refused names on both sides",
                  [&](SyncJob& j) {
                    for (const char* name : {"CON.txt", "con.txt", "nokta.", "iki:nokta.txt", " baş.txt"})
                      j.write(name, "x");
                    j.put_remote("Çizim/bad?.txt", "refused");
                    j.put_remote("Çizim/Rapor.pdf", "listed first");
                    j.put_remote("Çizim/rapor.pdf", "listed last");
                  },
                  local, remote, Phase::attention,
                  [](SyncJob& j) {
                    std::vector<ErrorRow> rows = j.status().errors;
                    std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.path < b.path; });
                    const std::string text(kInvalidPathText);
                    // Of "CON.txt" and "con.txt" neither is a mere case twin: both names are refused.
                    // Objects are named as the store has them.
                    EXPECT_EQ(rows, (std::vector<ErrorRow>{{" baş.txt", text},
                                                           {"CON.txt", text},
                                                           {"con.txt", text},
                                                           {"iki:nokta.txt", text},
                                                           {"nokta.", text},
                                                           {"Çizim/Rapor.pdf", std::string(pass_text::kCaseTwin)},
                                                           {"Çizim/bad?.txt", text}}));
                    EXPECT_EQ(j.status().remote_count, 5u);
                  }},
                 {"and again in the next pass", nullptr, local, remote, Phase::attention,
                  [](SyncJob& j) { EXPECT_EQ(j.status().errors.size(), 7u); }},
             });
}

// Where a kill can end the placement of a download that moves the local version aside: after the
// local version got its conflict name beside its own, after its own name was removed, and after
// the download took that name. A new engine must end as the finished placement would have:
// the local version kept as a conflict copy only when it had changes of its own, and never sent
// up twice.
TEST_P(Story, APlacementKilledHalfWayLeavesNoSecondName) {
  enum class KilledAfter { conflict_name, moved_aside, placed };
  struct Case {
    const char* what;
    KilledAfter after;
    bool edited;
  };
  const Case cases[] = {
      {"unchanged version, killed after its conflict name", KilledAfter::conflict_name, false},
      {"unchanged version, killed after it was moved aside", KilledAfter::moved_aside, false},
      {"unchanged version, killed after the download was placed", KilledAfter::placed, false},
      {"edited version, killed after its conflict name", KilledAfter::conflict_name, true},
      {"edited version, killed after it was moved aside", KilledAfter::moved_aside, true},
      {"edited version, killed after the download was placed", KilledAfter::placed, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto j = new_job();
    j->write("a.txt", "stored version");
    j->write("b.txt", "beside it");
    ASSERT_TRUE(j->settle());
    j->put_remote("a.txt", "their version");
    if (c.edited) j->write("a.txt", "my version");

    // What the killed engine left in the folder.
    const fs::path own = j->local("a.txt");
    const fs::path aside = j->local(conflict_copy_name("a.txt", "ayse", "2026-12-14 18-00-00", 3));
    if (c.after == KilledAfter::conflict_name) {
      fs::create_hard_link(own, aside);
    } else {
      fs::rename(own, aside);
      if (c.after == KilledAfter::placed) j->write("a.txt", "their version");
    }

    j->restart();
    ASSERT_TRUE(j->settle());
    Files expected = {{"a.txt", "their version"}, {"b.txt", "beside it"}};
    if (c.edited) expected["a (çakışma – ayse – *).txt"] = "my version";
    expect_files(expected, j->local_files(), "local");
    expect_files(expected, j->remote_files(), "remote");
    EXPECT_EQ(j->status().phase, Phase::idle);
  }
}

// A file under a conflict name that the user made is the user's file like any other: a restart
// does not take it for a leftover, even when it holds the bytes recorded for its original.
TEST_P(Story, AUsersFileUnderAConflictNameSurvivesARestart) {
  start_in_step();
  const std::string copy = conflict_copy_name("a.txt", "ayse", "2026-12-14 18-00-00", 3);
  Files local = kTree;
  local[copy] = "alpha";
  play(*job, {
                 {"the user saves the synced version under a conflict name, and the program starts again",
                  [&](SyncJob& j) {
                    j.write(copy, "alpha");
                    fs::last_write_time(j.local(copy), fs::last_write_time(j.local("a.txt")) + std::chrono::hours(1));
                    j.restart();
                  },
                  local, local, Phase::idle},
                 {"and once more", [](SyncJob& j) { j.restart(); }, local, local, Phase::idle},
             });
}

// The memory store, running a hook once at the start of the next upload, and another once at the
// start of the next listing request.
class HookStore final : public ObjectStore {
 public:
  explicit HookStore(std::shared_ptr<test::MemoryObjectStore> inner) : m_inner(std::move(inner)) {}
  std::function<void()> hook;
  std::function<void()> list_hook;

  SyncResult<ObjectPage> list_page(std::string_view prefix, std::uint32_t limit,
                                   const std::optional<std::string>& after, std::stop_token stop) override {
    if (list_hook) std::exchange(list_hook, {})();
    return m_inner->list_page(prefix, limit, after, stop);
  }
  SyncResult<std::string> download_remote_object(std::string_view key, const fs::path& destination,
                                                 const ByteProgress& progress, std::stop_token stop) override {
    return m_inner->download_remote_object(key, destination, progress, stop);
  }
  SyncResult<std::string> upload_remote_object(std::string_view key, const fs::path& source,
                                               const std::optional<std::string>& if_match, const ByteProgress& progress,
                                               std::stop_token stop) override {
    if (hook) std::exchange(hook, {})();
    return m_inner->upload_remote_object(key, source, if_match, progress, stop);
  }
  SyncResult<void> delete_remote_object(std::string_view key, std::string_view etag, std::stop_token stop) override {
    return m_inner->delete_remote_object(key, etag, stop);
  }

 private:
  std::shared_ptr<test::MemoryObjectStore> m_inner;
};

// Writes the files and synchronises them, keeping every digest however new its file, so that
// the passes after answer unchanged files from the walk.
void start_in_step(SyncJob& job, const Files& files) {
  job.context().digests = DigestCache(std::chrono::nanoseconds(0));
  for (const auto& [name, content] : files) job.write(name, content);
  ASSERT_TRUE(job.settle());
  ASSERT_TRUE(job.pass());
  ASSERT_EQ(job.status().phase, Phase::idle);
}

// A pass takes what its walk found as current only until it starts an upload: what changes in
// the job folder during one is seen by the same pass, before or after the uploaded file.
TEST(StoryDuringAnUpload, ChangesMeanwhileAreSeenByTheSamePass) {
  struct Case {
    const char* what;
    std::function<void(SyncJob&)> change;
    std::vector<std::string> pending;
    std::vector<std::string> local_deleted;
  } cases[] = {
      {"a file already looked at is deleted", [](SyncJob& j) { j.remove("0.txt"); }, {}, {"0.txt"}},
      {"a file still to come is deleted", [](SyncJob& j) { j.remove("c.txt"); }, {"c.txt"}, {"c.txt"}},
      {"a file still to come is edited", [](SyncJob& j) { j.write("c.txt", "gamma, edited"); }, {"c.txt"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto memory = std::make_shared<test::MemoryObjectStore>();
    auto store = std::make_shared<HookStore>(memory);
    SyncJob job(store, memory);
    ASSERT_NO_FATAL_FAILURE(start_in_step(job, {{"0.txt", "zero"}, {"a.txt", "alpha"}, {"c.txt", "gamma"}}));

    job.write("a.txt", "alpha, edited");
    ASSERT_TRUE(job.pass());
    job.clock().advance(kSettleDelay);
    store->hook = [&] { c.change(job); };
    ASSERT_TRUE(job.pass());
    EXPECT_FALSE(store->hook) << "no upload";
    EXPECT_EQ(memory->content(std::string(SyncJob::kPrefix) + "a.txt"), "alpha, edited");
    const SyncStatus s = job.status();
    EXPECT_EQ(s.pending, c.pending);
    EXPECT_EQ(s.local_deleted, c.local_deleted);
  }
}

// The local side of a pass sees the job folder as the pass's own downloads left it.
TEST(StoryOfOnePass, TheLocalSideSeesWhatTheDownloadsChanged) {
  struct Case {
    const char* what;
    std::function<void(SyncJob&)> change;
    Phase phase;
    std::uint64_t local_count;
    std::uint64_t matched;
  } cases[] = {
      {"another client changes a file", [](SyncJob& j) { j.put_remote("a.txt", "alpha, theirs"); }, Phase::idle, 2, 2},
      {"another client adds a file", [](SyncJob& j) { j.put_remote("b.txt", "beta"); }, Phase::idle, 3, 3},
      {"another client deletes a file", [](SyncJob& j) { j.erase_remote("a.txt"); }, Phase::mismatch, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto memory = std::make_shared<test::MemoryObjectStore>();
    SyncJob job(memory, memory);
    ASSERT_NO_FATAL_FAILURE(start_in_step(job, {{"0.txt", "zero"}, {"a.txt", "alpha"}}));

    c.change(job);
    ASSERT_TRUE(job.pass());
    const SyncStatus s = job.status();
    EXPECT_EQ(s.phase, c.phase);
    EXPECT_EQ(s.local_count, c.local_count);
    EXPECT_EQ(s.matched, c.matched);
    EXPECT_EQ(s.pending, std::vector<std::string>{});
  }
}

// A listing may leave an object out now and then. The engine makes sure an object is gone before
// it takes it for deleted, so a gap in the same pass as the user's own action neither brings a
// deleted file back nor turns the user's edit into a conflict copy.
TEST(StoryOfAListingGap, TheUsersActionInTheSamePassHolds) {
  const Files both = {{"a.txt", "alpha"}, {"b.txt", "beta"}};
  const Files edited = {{"a.txt", "alpha, edited"}, {"b.txt", "beta"}};
  const auto edit = [](SyncJob& j) { j.write("a.txt", "alpha, edited"); };
  struct Case {
    const char* what;
    std::function<void(SyncJob&)> act;
    // The record was marked deleted by an earlier listing that left its object out.
    bool marked;
    Files local;
    Files remote;
    Phase phase;
  } cases[] = {
      {"the user deletes a file",
       [](SyncJob& j) { j.remove("a.txt"); },
       false,
       {{"b.txt", "beta"}},
       both,
       Phase::mismatch},
      {"the user edits a file", edit, false, edited, edited, Phase::idle},
      {"the user edits a file whose record an earlier gap marked deleted", edit, true, edited, edited, Phase::idle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto memory = std::make_shared<test::MemoryObjectStore>();
    auto faulty = std::make_shared<test::FaultyStore>(memory);
    SyncJob job(faulty, memory);
    ASSERT_NO_FATAL_FAILURE(start_in_step(job, both));

    c.act(job);
    ASSERT_TRUE(job.pass());
    job.clock().advance(kSettleDelay);
    if (c.marked) job.context().files.set_remote_deleted(job.context().files.find("a.txt"), true);
    faulty->leave_out(std::string(SyncJob::kPrefix) + "a.txt");
    ASSERT_TRUE(job.settle());
    ASSERT_TRUE(job.pass());
    expect_files(c.local, job.local_files(), "local");
    expect_files(c.remote, job.remote_files(), "remote");
    EXPECT_EQ(job.status().phase, c.phase);
    EXPECT_TRUE(job.status().conflicts.empty());
  }
}

// An upload whose reply is lost still stored the version. When the user edits the file again
// before the engine learns of it, the stored version is the engine's own, not another client's:
// the newer edit goes up as its update and keeps its name, with no conflict copy. The engine
// keeps that knowledge in its state file, so a restart in between changes nothing.
TEST(StoryOfALostReply, TheNextEditKeepsItsName) {
  const struct {
    const char* what;
    bool recorded;  // the file was in step before the lost upload, or is new
    bool restart;
  } cases[] = {
      {"an edit of a recorded file", true, false},
      {"an edit of a recorded file, after a restart", true, true},
      {"a new file", false, false},
      {"a new file, after a restart", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto memory = std::make_shared<test::MemoryObjectStore>();
    auto faulty = std::make_shared<test::FaultyStore>(memory);
    SyncJob job(faulty, memory);
    if (c.recorded) {
      ASSERT_NO_FATAL_FAILURE(start_in_step(job, {{"a.txt", "alpha"}}));
    }

    job.write("a.txt", "alpha, edit 1");
    ASSERT_TRUE(job.pass());
    job.clock().advance(kSettleDelay);
    faulty->drop_reply(test::FaultyStore::Op::upload, 1);
    ASSERT_TRUE(job.pass());
    ASSERT_EQ(memory->content(std::string(SyncJob::kPrefix) + "a.txt"), "alpha, edit 1");
    if (c.restart) job.restart();
    job.write("a.txt", "alpha, edit 2");
    job.clock().advance(kRetryBase);
    ASSERT_TRUE(job.settle());
    expect_files({{"a.txt", "alpha, edit 2"}}, job.local_files(), "local");
    expect_files({{"a.txt", "alpha, edit 2"}}, job.remote_files(), "remote");
    EXPECT_TRUE(job.status().conflicts.empty());
    EXPECT_EQ(job.status().phase, Phase::idle);
    // Once the file is recorded again, nothing of the lost reply stays behind.
    EXPECT_TRUE(job.context().sent_unconfirmed.empty());
    EXPECT_FALSE(fs::exists(sent_versions_path(job.context().state_path)));
  }
}

// The program dies after the store took an upload and before the engine wrote its record: the
// engine runs in a child process whose state writer kills it the moment it would write anything
// after the store's answer. The user may save the file again while the program is down. After
// the restart the stored version is known as the engine's own upload: the user's last save keeps
// its name, locally and in the store, with no conflict copy, as nobody else changed the file.
TEST(StoryOfACrashAfterAnUpload, TheUsersLastSaveKeepsItsNameInBothPlaces) {
  const struct {
    const char* what;
    bool recorded;  // the file was in step before the upload, or is new
    bool saved_again;
  } cases[] = {
      {"an edit of a recorded file, saved again while the program is down", true, true},
      {"a new file, saved again while the program is down", false, true},
      {"an edit of a recorded file, not saved again", true, false},
      {"a new file, not saved again", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const fs::path root = dir.path() / "job";
    auto store = std::make_shared<test::DirectoryStore>(dir.path() / "store");
    const std::string key = std::string(SyncJob::kPrefix) + "a.txt";
    if (c.recorded) {
      SyncJob job(store, store, root);
      job.write("a.txt", "alpha");
      ASSERT_TRUE(job.settle());
      ASSERT_TRUE(finish_sync_state(job.context()));
    }
    {
      SyncJob user(store, store, root);
      user.write("a.txt", "alpha, edit 1");
    }

    const int ended = test::Killer::in_child([&] {
      std::atomic<bool> answered{false};
      auto answering = std::make_shared<UploadWatchingStore>(store, nullptr, [&](bool taken) {
        if (taken) answered = true;
      });
      SyncJob job(answering, store, root);
      job.context().state_writer_options.before_write = [&] {
        if (answered) ::raise(SIGKILL);
      };
      (void)job.settle();
      return 0;
    });
    ASSERT_EQ(ended, -1) << "the engine was not killed";
    ASSERT_EQ(store->contents(key)[key], "alpha, edit 1");
    const auto state = read_state_file(root / "cache" / "tenant" / "job.v2.state.json");
    const Entry* record = state ? state->files.get("a.txt") : nullptr;
    ASSERT_TRUE(record == nullptr || record->fingerprint().size != std::string("alpha, edit 1").size())
        << "the upload was recorded";

    SyncJob job(store, store, root);
    const std::string last = c.saved_again ? "alpha, edit 2" : "alpha, edit 1";
    if (c.saved_again) job.write("a.txt", last);
    ASSERT_TRUE(job.settle());
    expect_files({{"a.txt", last}}, job.local_files(), "local");
    expect_files({{"a.txt", last}}, job.remote_files(), "remote");
    EXPECT_TRUE(job.status().conflicts.empty());
    EXPECT_EQ(job.status().phase, Phase::idle);
  }
}

// A first upload of many files in one pass: at every moment each version sent is known on disk,
// by its record or in the file of versions sent, and that file stays short instead of growing
// with the job until the pass ends. The versions of the next uploads are written with the one
// being sent, so a run of uploads flushes the file once rather than once each; a file changed
// after its version was written ahead waits for the next pass, and its version, never sent,
// leaves the file.
TEST(StoryOfALongFirstUpload, TheVersionsSentStayKnownAndTheirFileStaysShort) {
  auto memory = std::make_shared<test::MemoryObjectStore>();
  SyncJob* running = nullptr;
  std::size_t uploads = 0;
  std::vector<std::string> unrecorded;  // keys sent whose records were not yet seen on disk
  std::size_t most_listed = 0;
  constexpr int kFiles = 100;
  const std::string changed_meanwhile = "f/0050.txt";
  auto watching = std::make_shared<UploadWatchingStore>(memory, [&](std::string_view object_key) {
    if (++uploads == 10) running->write(changed_meanwhile, "changed while the pass sent the files before it");
    const fs::path state = running->context().state_path;
    const auto bytes = fileio::read_file_if_exists(sent_versions_path(state));
    ASSERT_TRUE(bytes);
    const auto listed = *bytes ? parse_sent_versions(**bytes, fileio::boot_id()) : std::vector<SentVersion>{};
    most_listed = std::max(most_listed, listed.size());
    std::set<std::string> listed_keys;
    for (const SentVersion& v : listed) listed_keys.insert(v.key);
    const auto is_listed = [&](const std::string& key) { return listed_keys.contains(key); };
    unrecorded.push_back(file_key(object_key.substr(SyncJob::kPrefix.size())));
    ASSERT_TRUE(is_listed(unrecorded.back())) << unrecorded.back() << " went out before it was known as sent";
    // A record on disk stays there; the records are read only when the file of versions sent
    // no longer names every version whose record was not seen yet.
    if (std::all_of(unrecorded.begin(), unrecorded.end(), is_listed)) return;
    const auto records = read_state_file(state);
    ASSERT_TRUE(records);
    std::erase_if(unrecorded, [&](const std::string& key) { return records->files.get(key) != nullptr; });
    for (const std::string& key : unrecorded)
      ASSERT_TRUE(is_listed(key)) << key << " is known neither by its record nor as sent";
  });
  SyncJob job(watching, memory);
  running = &job;
  job.context().sent_rewrite_after = 16;
  // Each file shorter than the one before: the copy of one upload, taken over by the next, is
  // cut to the next one's length.
  Files files;
  for (int i = 0; i < kFiles; ++i) {
    files[fmt::format("f/{:04}.txt", i)] = fmt::format("file {} {}", i, std::string((kFiles - i) * 3, '.'));
    job.write(fmt::format("f/{:04}.txt", i), files[fmt::format("f/{:04}.txt", i)]);
  }
  ASSERT_TRUE(job.pass());
  job.clock().advance(kSettleDelay);
  test::clear_flushed();
  ASSERT_TRUE(job.pass());
  const fs::path sent = sent_versions_path(job.context().state_path);
  const auto flushed = test::flushed();
  EXPECT_LT(std::count(flushed.begin(), flushed.end(), sent), kFiles / 8) << "a flush of the file per upload";

  EXPECT_EQ(uploads, static_cast<std::size_t>(kFiles - 1));
  EXPECT_EQ(job.status().pending, std::vector<std::string>{changed_meanwhile});
  EXPECT_TRUE(fs::is_empty(job.context().temp_folder)) << "no copy left after the pass";
  EXPECT_LT(most_listed, static_cast<std::size_t>(kFiles) / 2) << "the file of versions sent grew with the job";
  EXPECT_TRUE(job.context().sent_unconfirmed.empty());
  EXPECT_FALSE(fs::exists(sent));

  files[changed_meanwhile] = "changed while the pass sent the files before it";
  ASSERT_TRUE(job.settle());
  EXPECT_EQ(uploads, static_cast<std::size_t>(kFiles));
  expect_files(files, job.remote_files(), "remote");
  EXPECT_FALSE(fs::exists(sent));
}

// An upload whose reply did not come stops the pass's uploads: its version stays known as sent
// (the store may have taken it), while the versions written ahead with it, for files whose
// uploads did not go out, leave the file when the pass ends.
TEST(StoryOfALongFirstUpload, VersionsWrittenAheadLeaveWhenTheirUploadsDoNotGoOut) {
  using Op = test::MemoryObjectStore::Op;
  auto memory = std::make_shared<test::MemoryObjectStore>();
  SyncJob job(memory, memory);
  for (int i = 0; i < 10; ++i) job.write(fmt::format("{}.txt", i), fmt::format("file {}", i));
  ASSERT_TRUE(job.pass());
  job.clock().advance(kSettleDelay);
  memory->fail(Op::upload, "", SyncError(SyncErrorKind::Unavailable, "no reply"));
  ASSERT_TRUE(job.pass());
  ASSERT_EQ(memory->calls(Op::upload), 1u);
  const fs::path sent = sent_versions_path(job.context().state_path);
  const auto on_disk = parse_sent_versions(*fileio::read_file(sent), fileio::boot_id());
  ASSERT_EQ(on_disk.size(), 1u);
  EXPECT_EQ(on_disk[0].path, "0.txt");
  EXPECT_EQ(job.context().sent_unconfirmed.size(), 1u);

  job.clock().advance(kRetryBase);
  ASSERT_TRUE(job.settle());
  EXPECT_EQ(job.remote_files().size(), 10u);
  EXPECT_FALSE(fs::exists(sent));
}

// The user confirms every file the job shows as deleted on this computer, asking to delete it in
// the store too, and a pass carries that out.
void confirm_local_deletions(SyncJob& job) {
  const std::vector<std::string> shown = job.status().local_deleted;
  {
    auto control = job.shared().control.lock();
    control->delete_queue.insert(control->delete_queue.end(), shown.begin(), shown.end());
  }
  ASSERT_TRUE(job.pass());
}

// An upload fails in an outage, and the user deletes or renames the file before it goes up. When
// another client stores a file with the same bytes under that name (the same document from the
// customer), later or while the outage still lasts, before any listing could show whether the
// store took the failed upload, it is the other client's: with no file of the user's left under
// that name, it is downloaded like any other, never shown as deleted on this computer, and stays
// in the store when the user confirms what is shown as deleted.
TEST(StoryOfAnOutage, AFileStoredLaterWithTheSameBytesIsAnotherClients) {
  const struct {
    const char* what;
    bool recorded;           // the failed upload was of an edit of a file in step, or of a new file
    const char* renamed_to;  // the user renames the file instead of deleting it
    bool during_outage;      // the other client stores the file before the first listing after it
  } cases[] = {
      {"a new file, deleted", false, nullptr, false},
      {"an edited file, deleted", true, nullptr, false},
      {"a new file, renamed", false, "b.txt", false},
      {"an edited file, renamed into a folder", true, "Klasör/b.txt", false},
      {"a new file, deleted, stored during the outage", false, nullptr, true},
      {"an edited file, deleted, stored during the outage", true, nullptr, true},
      {"a new file, renamed into a folder, stored during the outage", false, "Klasör/b.txt", true},
  };
  const std::string document = "the customer's drawing, revision C";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto memory = std::make_shared<test::MemoryObjectStore>();
    auto faulty = std::make_shared<test::FaultyStore>(memory);
    SyncJob job(faulty, memory);
    if (c.recorded) {
      ASSERT_NO_FATAL_FAILURE(start_in_step(job, {{"a.txt", "revision B"}}));
    }
    job.write("a.txt", document);
    ASSERT_TRUE(job.pass());
    job.clock().advance(kSettleDelay);
    faulty->refuse(test::FaultyStore::Op::upload, 1);
    ASSERT_TRUE(job.pass());
    ASSERT_EQ(job.context().sent_unconfirmed.size(), 1u) << "the failed upload's version is not kept as sent";

    // While the outage lasts the user deletes or renames the file; then the service answers again.
    if (c.renamed_to) {
      fs::create_directories(job.local(c.renamed_to).parent_path());
      fs::rename(job.local("a.txt"), job.local(c.renamed_to));
    } else {
      job.remove("a.txt");
    }
    // Another client stores the same bytes under the old name, during the outage or days later.
    const std::string key = std::string(SyncJob::kPrefix) + "a.txt";
    std::string theirs;
    if (c.during_outage) theirs = job.put_remote("a.txt", document);
    faulty->refuse(test::FaultyStore::Op::list, 1);
    EXPECT_FALSE(job.pass());
    job.clock().advance(kRetryBase);
    ASSERT_TRUE(job.settle());
    if (!c.during_outage) {
      theirs = job.put_remote("a.txt", document);
      ASSERT_TRUE(job.settle());
    }
    EXPECT_TRUE(job.status().local_deleted.empty());
    ASSERT_NO_FATAL_FAILURE(confirm_local_deletions(job));

    Files expected = {{"a.txt", document}};
    if (c.renamed_to) expected[c.renamed_to] = document;
    expect_files(expected, job.local_files(), "local");
    expect_files(expected, job.remote_files(), "remote");
    EXPECT_EQ(memory->etag(key), theirs) << "the other client's object was replaced or deleted";
    EXPECT_EQ(memory->calls(test::MemoryObjectStore::Op::remove), 0u);
    EXPECT_TRUE(job.status().local_deleted.empty());
    EXPECT_TRUE(job.status().conflicts.empty());
    EXPECT_EQ(job.status().phase, Phase::idle);
  }
}

// An upload fails in an outage, and the user saves a new file under the name before it goes up (a
// new revision over an attachment whose upload failed): deleted and saved again, or saved by an
// editor that writes a new file and renames it over the old one. Another client stores the failed
// upload's bytes under that name (the same document from the customer), before the first listing
// after the outage or while that listing fails. The store may never have taken the failed upload,
// and the user's file is not the one it read: the object is the other client's, and both are kept,
// the user's file as a conflict copy, as when no upload failed. Which file the upload read is kept
// on disk, so a restart in between changes nothing.
TEST(StoryOfAnOutage, AFileSavedAnewUnderTheNameKeepsTheOtherClientsFileBesideIt) {
  enum class Save { deleted_and_saved_again, renamed_over };
  enum class Stored { during_the_outage, while_the_first_listing_fails };
  const struct {
    const char* what;
    bool failed_upload;  // without: the first version never went up (the control)
    bool recorded;       // the failed upload was of an edit of a file in step, or of a new file
    Save save;
    Stored stored;
    bool restart = false;  // the program starts again after the failed upload
  } cases[] = {
      {"a new file, saved anew, stored during the outage", true, false, Save::deleted_and_saved_again,
       Stored::during_the_outage},
      {"a new file, saved anew, stored while the first listing fails", true, false, Save::deleted_and_saved_again,
       Stored::while_the_first_listing_fails},
      {"an edited file, saved anew, stored during the outage", true, true, Save::deleted_and_saved_again,
       Stored::during_the_outage},
      {"an edited file, saved anew, stored while the first listing fails", true, true, Save::deleted_and_saved_again,
       Stored::while_the_first_listing_fails},
      {"a new file, saved by an editor's rename", true, false, Save::renamed_over, Stored::during_the_outage},
      {"an edited file, saved by an editor's rename", true, true, Save::renamed_over,
       Stored::while_the_first_listing_fails},
      {"a new file, saved anew after a restart", true, false, Save::deleted_and_saved_again, Stored::during_the_outage,
       true},
      {"without a failed upload, a new file", false, false, Save::deleted_and_saved_again, Stored::during_the_outage},
      {"without a failed upload, an edited file", false, true, Save::renamed_over,
       Stored::while_the_first_listing_fails},
  };
  const std::string document = "the customer's drawing, revision C";
  const std::string revision = "revision D, the user's own";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto memory = std::make_shared<test::MemoryObjectStore>();
    auto faulty = std::make_shared<test::FaultyStore>(memory);
    SyncJob job(faulty, memory);
    if (c.recorded) {
      ASSERT_NO_FATAL_FAILURE(start_in_step(job, {{"a.txt", "revision B"}}));
    }
    job.write("a.txt", document);
    ASSERT_TRUE(job.pass());
    if (c.failed_upload) {
      job.clock().advance(kSettleDelay);
      faulty->refuse(test::FaultyStore::Op::upload, 1);
      ASSERT_TRUE(job.pass());
      ASSERT_EQ(job.context().sent_unconfirmed.size(), 1u) << "the failed upload's version is not kept as sent";
      if (c.restart) job.restart();
    }

    // While the outage lasts the user saves a new revision as a new file under the name.
    if (c.save == Save::deleted_and_saved_again) {
      job.remove("a.txt");
      job.write("a.txt", revision);
    } else {
      job.write(".a.txt.yeni~", revision);
      fs::rename(job.local(".a.txt.yeni~"), job.local("a.txt"));
    }
    const std::string key = std::string(SyncJob::kPrefix) + "a.txt";
    std::string theirs;
    const auto store_theirs = [&] { theirs = job.put_remote("a.txt", document); };
    if (c.stored == Stored::during_the_outage)
      store_theirs();
    else
      faulty->on_next_listing(store_theirs);
    faulty->refuse(test::FaultyStore::Op::list, 1);
    EXPECT_FALSE(job.pass());
    ASSERT_FALSE(theirs.empty());
    job.clock().advance(kRetryBase);
    ASSERT_TRUE(job.settle());
    ASSERT_NO_FATAL_FAILURE(confirm_local_deletions(job));

    const Files expected = {{"a.txt", document}, {"a (çakışma – *).txt", revision}};
    expect_files(expected, job.local_files(), "local");
    expect_files(expected, job.remote_files(), "remote");
    EXPECT_EQ(memory->etag(key), theirs) << "the other client's object was replaced";
    EXPECT_EQ(memory->calls(test::MemoryObjectStore::Op::remove), 0u);
    EXPECT_EQ(job.status().conflicts.size(), 1u);
    EXPECT_EQ(job.status().phase, Phase::idle);
  }
}

// The program dies during a first upload. The versions of the next files were written to disk
// ahead of their uploads, with the first one's, and their requests never went out. While it is
// down the user deletes some of those files and another client stores files with the same bytes
// under their names. The new engine knows those versions were never sent: the other client's
// files are downloaded, none is shown as deleted on this computer, and they stay in the store when
// the user confirms what is shown as deleted.
TEST(StoryOfACrashWithVersionsWrittenAhead, FilesStoredMeanwhileWithTheSameBytesAreAnotherClients) {
  test::TempDir dir;
  const fs::path root = dir.path() / "job";
  auto store = std::make_shared<test::DirectoryStore>(dir.path() / "store");
  Files files;
  for (int i = 0; i < 10; ++i) files[fmt::format("f{}.txt", i)] = fmt::format("the customer's document {}", i);
  {
    SyncJob user(store, store, root);
    for (const auto& [name, content] : files) user.write(name, content);
  }

  const int ended = test::Killer::in_child([&] {
    int uploads = 0;
    // Killed as the third upload's request is about to go out.
    auto dying = std::make_shared<UploadWatchingStore>(store, [&](std::string_view) {
      if (++uploads == 3) ::raise(SIGKILL);
    });
    SyncJob job(dying, store, root);
    (void)job.settle();
    return 0;
  });
  ASSERT_EQ(ended, -1) << "the engine was not killed";
  const auto written = fileio::read_file(sent_versions_path(root / "cache" / "tenant" / "job.v2.state.json"));
  ASSERT_TRUE(written);
  // f0 and f1 went up and f2 was about to; the others were only written ahead.
  const std::vector<std::string> deleted = {"f4.txt", "f6.txt", "f9.txt"};
  for (const std::string& name : deleted) {
    ASSERT_NE(written->find("\"" + name + "\""), std::string::npos) << name << " was not written ahead";
    ASSERT_FALSE(store->contents(std::string(SyncJob::kPrefix) + name).contains(std::string(SyncJob::kPrefix) + name));
  }

  SyncJob job(store, store, root);
  for (const std::string& name : deleted) {
    job.remove(name);
    job.put_remote(name, files[name]);
  }
  ASSERT_TRUE(job.settle());
  ASSERT_NO_FATAL_FAILURE(confirm_local_deletions(job));
  expect_files(files, job.local_files(), "local");
  expect_files(files, job.remote_files(), "remote");
  EXPECT_TRUE(job.status().local_deleted.empty());
  EXPECT_TRUE(job.status().conflicts.empty());
  EXPECT_EQ(job.status().phase, Phase::idle);
}

// The program dies while its upload of a file is in flight, and the store does not take it. While
// the program is down the user deletes the file (or renames it away), and another client stores
// a file with the same bytes under its name. Whether the store took the upload is unknown to the
// new engine, yet with no file of the user's left under that name it takes the object for the
// other client's: it is downloaded, not shown as deleted on this computer, and no deletion of it
// is ever asked of the store.
TEST(StoryOfACrashDuringAnUpload, AFileStoredMeanwhileWithTheSameBytesIsAnotherClients) {
  const struct {
    const char* what;
    bool recorded;           // the upload was of an edit of a file in step, or of a new file
    const char* renamed_to;  // the user renames the file instead of deleting it
  } cases[] = {
      {"a new file, deleted", false, nullptr},
      {"an edited file, deleted", true, nullptr},
      {"an edited file, renamed into a folder", true, "Klasör/b.txt"},
  };
  const std::string document = "the customer's drawing, revision C";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const fs::path root = dir.path() / "job";
    auto store = std::make_shared<test::DirectoryStore>(dir.path() / "store");
    const std::string key = std::string(SyncJob::kPrefix) + "a.txt";
    if (c.recorded) {
      SyncJob job(store, store, root);
      job.write("a.txt", "revision B");
      ASSERT_TRUE(job.settle());
      ASSERT_TRUE(finish_sync_state(job.context()));
    }
    {
      SyncJob user(store, store, root);
      user.write("a.txt", document);
    }

    const int ended = test::Killer::in_child([&] {
      auto refusing = std::make_shared<test::FaultyStore>(store);
      refusing->refuse(test::FaultyStore::Op::upload, 1);
      // Killed when the store's refusal comes back, before the engine has taken it in.
      auto dying = std::make_shared<UploadWatchingStore>(refusing, nullptr, [](bool) { ::raise(SIGKILL); });
      SyncJob job(dying, store, root);
      (void)job.settle();
      return 0;
    });
    ASSERT_EQ(ended, -1) << "the engine was not killed";
    const fs::path state = root / "cache" / "tenant" / "job.v2.state.json";
    const auto written = fileio::read_file(sent_versions_path(state));
    ASSERT_TRUE(written);
    const auto kept = parse_sent_versions(*written, fileio::boot_id());
    ASSERT_TRUE(std::any_of(kept.begin(), kept.end(), [](const SentVersion& v) { return v.path == "a.txt"; }))
        << "the upload in flight is not kept as sent";
    ASSERT_NE(store->contents(key)[key], document) << "the store took the upload";

    SyncJob user(store, store, root);
    if (c.renamed_to) {
      fs::create_directories(user.local(c.renamed_to).parent_path());
      fs::rename(user.local("a.txt"), user.local(c.renamed_to));
    } else {
      user.remove("a.txt");
    }
    user.put_remote("a.txt", document);
    const std::size_t versions = store->history()[key].size();

    auto watching = std::make_shared<UploadWatchingStore>(store, nullptr);
    SyncJob job(watching, store, root);
    ASSERT_TRUE(job.settle());
    EXPECT_TRUE(job.status().local_deleted.empty());
    ASSERT_NO_FATAL_FAILURE(confirm_local_deletions(job));
    Files expected = {{"a.txt", document}};
    if (c.renamed_to) expected[c.renamed_to] = document;
    expect_files(expected, job.local_files(), "local");
    expect_files(expected, job.remote_files(), "remote");
    EXPECT_EQ(store->history()[key].size(), versions) << "the other client's object was stored over";
    EXPECT_EQ(watching->deletions(), 0u);
    EXPECT_TRUE(job.status().conflicts.empty());
    EXPECT_EQ(job.status().phase, Phase::idle);
  }
}

// A download that finds the disk full says so in its row, and waits like any failed download.
TEST(StoryOfAFullDisk, TheDownloadRowSaysTheDiskIsFull) {
  auto memory = std::make_shared<test::MemoryObjectStore>();
  SyncJob job(memory, memory);
  job.put_remote("a.txt", "alpha");
  memory->fail(test::MemoryObjectStore::Op::download, "",
               SyncError::with_cause(SyncErrorKind::LocalIo, SyncError::Cause::disk_full, "no space"));
  ASSERT_TRUE(job.pass());
  EXPECT_EQ(
      job.status().errors,
      (std::vector<ErrorRow>{{"a.txt", "İndirilen dosya diske yazılamadı: disk dolu. Disk alanını kontrol edin."}}));
  EXPECT_TRUE(fs::is_empty(job.context().temp_folder));
  job.clock().advance(kRetryBase);
  ASSERT_TRUE(job.pass());
  EXPECT_EQ(job.read("a.txt"), "alpha");
}

// However the sending of a file ends, its copy is gone from the temporary folder and the status
// no longer names the file as being uploaded.
TEST(StoryOfAnUpload, EveryEndOfTheSendingTakesItsCopyAndItsName) {
  using Op = test::MemoryObjectStore::Op;
  const struct {
    const char* name;
    std::optional<SyncErrorKind> failure;
    bool pass_succeeds;
  } cases[] = {
      {"the version is stored", std::nullopt, true},
      {"the store does not answer", SyncErrorKind::Unavailable, true},
      {"the store refuses the file", SyncErrorKind::Rejected, true},
      {"the session has ended", SyncErrorKind::SessionExpired, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto memory = std::make_shared<test::MemoryObjectStore>();
    SyncJob job(memory, memory);
    job.write("a.txt", "alpha");
    ASSERT_TRUE(job.pass());  // seen: it waits to settle
    ASSERT_EQ(memory->calls(Op::upload), 0u);
    if (c.failure) memory->fail(Op::upload, "", SyncError(*c.failure, "test"));
    job.clock().advance(job.context().settle_delay);
    EXPECT_EQ(job.pass().has_value(), c.pass_succeeds);
    EXPECT_EQ(memory->calls(Op::upload), 1u);
    EXPECT_EQ(job.status().uploading, std::nullopt);
    EXPECT_TRUE(fs::is_empty(job.context().temp_folder));
  }
}

// A version that cannot be placed (here the store has a file and a folder under one name) leaves no
// temporary behind and is not fetched again in every pass: it waits as a failed upload does,
// its row shown meanwhile, until a new version comes or the user asks for a retry.
TEST(StoryOfADownloadThatCannotBePlaced, ItWaitsLongerEachTimeAndLeavesNothingBehind) {
  using Op = test::MemoryObjectStore::Op;
  auto memory = std::make_shared<test::MemoryObjectStore>();
  SyncJob job(memory, memory);
  job.put_remote("Klasör", "a file where the store also has a folder");
  job.put_remote("Klasör/b.txt", "beta");
  const ErrorRow row{"Klasör/b.txt", "Dosya yerelde okunamadı veya yazılamadı."};
  struct Attempt {
    const char* what;
    std::chrono::seconds later;
    std::size_t downloads;
  } attempts[] = {
      {"the first pass fetches it", std::chrono::seconds(0), 2},
      {"a second later it waits", std::chrono::seconds(1), 2},
      {"15 s after the failure it is fetched again", std::chrono::seconds(14), 3},
      {"15 s after that it still waits", std::chrono::seconds(15), 3},
      {"30 s after the second failure it is fetched again", std::chrono::seconds(15), 4},
  };
  for (const auto& attempt : attempts) {
    SCOPED_TRACE(attempt.what);
    job.clock().advance(attempt.later);
    ASSERT_TRUE(job.pass());
    EXPECT_EQ(memory->calls(Op::download), attempt.downloads);
    EXPECT_EQ(job.status().errors, std::vector<ErrorRow>{row});
    EXPECT_TRUE(fs::is_empty(job.context().temp_folder));
  }
  // The other client removes the file, the user too, and asks for a retry.
  job.erase_remote("Klasör");
  job.remove("Klasör");
  job.shared().control.lock()->reset = true;
  ASSERT_TRUE(job.pass());
  EXPECT_EQ(job.read("Klasör/b.txt"), "beta");
  EXPECT_EQ(job.status().phase, Phase::idle);
}

// Files and folders below `folder` that this process holds open.
int open_below(const fs::path& folder) {
  int open = 0;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code unreadable;
    const fs::path target = fs::read_symlink(it->path(), unreadable);
    if (!unreadable && target.native().starts_with(folder.native())) ++open;
  }
  return open;
}

// The walk goes on while the listing waits for the service. A change that the folder watcher
// reports meanwhile is seen by the same pass, even when the walk had already passed that file.
TEST(StoryDuringTheListing, AReportedChangeIsSeenByTheSamePass) {
  struct Case {
    const char* what;
    std::function<void(SyncJob&)> change;
    Phase phase;
    std::uint64_t local_count;
    std::vector<std::string> pending;
    std::vector<std::string> local_deleted;
  } cases[] = {
      {"a file is edited", [](SyncJob& j) { j.write("a.txt", "alpha, edited"); }, Phase::syncing, 2, {"a.txt"}, {}},
      {"a file is added", [](SyncJob& j) { j.write("b.txt", "beta"); }, Phase::syncing, 3, {"b.txt"}, {}},
      {"a file is deleted", [](SyncJob& j) { j.remove("a.txt"); }, Phase::mismatch, 1, {}, {"a.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto memory = std::make_shared<test::MemoryObjectStore>();
    auto store = std::make_shared<HookStore>(memory);
    SyncJob job(store, memory);
    ASSERT_NO_FATAL_FAILURE(start_in_step(job, {{"0.txt", "zero"}, {"a.txt", "alpha"}}));

    store->list_hook = [&] {
      // The change comes after the walk has looked at everything.
      EXPECT_TRUE(wait_for_no_folder_walk());
      c.change(job);
      on_file_event(job.shared(), platform::WatchEvent{});
    };
    ASSERT_TRUE(job.pass());
    EXPECT_FALSE(store->list_hook) << "no listing";
    const SyncStatus s = job.status();
    EXPECT_EQ(s.phase, c.phase);
    EXPECT_EQ(s.local_count, c.local_count);
    EXPECT_EQ(s.pending, c.pending);
    EXPECT_EQ(s.local_deleted, c.local_deleted);
  }
}

// A listing that fails or is cancelled while the walk made meanwhile is under way ends the pass
// with its failure once that walk has ended; the status stays as it was and the next pass goes
// on as usual.
TEST(StoryDuringTheListing, AFailedListingEndsThePassWithItsWalk) {
  using Op = test::MemoryObjectStore::Op;
  struct Case {
    const char* what;
    // Runs at the first listing request, once the walk is under way.
    std::function<void(test::MemoryObjectStore&, std::stop_source&)> fail;
    SyncErrorKind kind;
  } cases[] = {
      {"the service is unavailable",
       [](test::MemoryObjectStore& m, std::stop_source&) {
         m.fail(Op::list, "", SyncError(SyncErrorKind::Unavailable));
       },
       SyncErrorKind::Unavailable},
      {"the session has ended",
       [](test::MemoryObjectStore& m, std::stop_source&) {
         m.fail(Op::list, "", SyncError(SyncErrorKind::SessionExpired));
       },
       SyncErrorKind::SessionExpired},
      {"the job is stopped after the first page",
       [](test::MemoryObjectStore&, std::stop_source& stop) { stop.request_stop(); }, SyncErrorKind::Unavailable},
  };
  // Enough files that a walk left running would still be at work when the pass returns.
  constexpr int kFiles = 1500;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto memory = std::make_shared<test::MemoryObjectStore>();
    memory->set_page_size(1);
    auto store = std::make_shared<HookStore>(memory);
    SyncJob job(store, memory);
    const fs::path folder = fs::canonical(job.job_folder());
    for (int i = 0; i < kFiles; ++i) job.write(fmt::format("Klasör {}/{}.txt", i / 100, i), "x");
    memory->put(std::string(SyncJob::kPrefix) + "uzak 1.txt", "one");
    memory->put(std::string(SyncJob::kPrefix) + "uzak 2.txt", "two");
    std::stop_source stop;
    job.context().stop = stop.get_token();
    store->list_hook = [&] {
      // The walk holds the job folder open while it works.
      for (int i = 0; i < 20'000 && open_below(folder) == 0 && folder_walks_running() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      c.fail(*memory, stop);
    };
    const SyncStatus before = job.status();

    const auto passed = job.pass();
    EXPECT_EQ(open_below(folder), 0) << "a walk goes on after the pass";
    ASSERT_FALSE(passed);
    EXPECT_EQ(passed.error().kind(), c.kind);
    const SyncStatus after = job.status();
    EXPECT_EQ(after.phase, before.phase);
    EXPECT_EQ(after.completed_scan, before.completed_scan);
    EXPECT_EQ(after.local_count, before.local_count);

    job.context().stop = {};
    ASSERT_TRUE(job.pass());
    EXPECT_EQ(job.status().local_count, static_cast<std::uint64_t>(kFiles) + 2);
    EXPECT_EQ(job.status().remote_count, 2u);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, Story, ::testing::Values(memory_backend(), dev_service_backend()),
                         [](const ::testing::TestParamInfo<Backend>& p) { return p.param.name; });

}  // namespace
}  // namespace kelpo::sync
