// Property-based test of the engine: from a seed, a generator interleaves changes by the user,
// changes by another client, store faults and passes on the fake clock. Once the faults stop and
// the user has settled what only the user can (files held open, names that differ only in case),
// the job must come to rest with both sides agreeing, no content lost and nothing stored twice,
// and with what the user meant still standing: a deleted file stays deleted and a name keeps the
// user's last content unless the other client changed that file meanwhile, deletions are shown
// only where they are true, only contents the user finished writing are stored, and what the other
// client stored is still on one side unless someone who saw it replaced or deleted it.
// A failure is shrunk to the shortest list of steps that still fails and printed with its seed.
//
// KELPO_SYNC_SEEDS (how many seeds, default 300) and KELPO_SYNC_FIRST_SEED (default 1) choose
// the seeds; scripts/sync-random-test runs any number of them.

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <variant>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/fileio.hpp"
#include "support/faulty_store.hpp"
#include "support/memory_object_store.hpp"
#include "support/sync_job.hpp"
#include "sync/names.hpp"
#include "sync/pass.hpp"
#include "sync/state_file.hpp"
#include "sync/transfer.hpp"

namespace kelpo::sync {
namespace {
namespace fs = std::filesystem;
using test::FaultyStore;
using test::SyncJob;
using test::wait_for_no_folder_walk;

enum class Kind {
  write,          // the user saves a new content under a name
  edit,           // the user changes a file
  remove,         // the user deletes a file
  rename,         // the user renames a file
  hold,           // another program opens a file for writing and keeps it open
  release,        // and closes it
  remote_put,     // another client stores a new version
  remote_remove,  // another client deletes an object
  refuse,         // the store answers the next calls of an operation with 5xx
  drop,           // the store carries out the next calls and loses the reply
  gap,            // the next listing leaves an object out
  pass,           // the engine runs a pass (and a second goes by)
  wait,           // time goes by
  settle,         // passes until nothing waits
  restart,        // the program starts again on the same folders and state file
  confirm,        // the user asks to delete in the store the files deleted locally (or one name)
  upload_edit,    // the user saves a file while an upload of the same pass runs
  listing_edit,   // the user saves a file again while the pass that is to upload it waits for the listing
  half_write,     // a pass sees a file half written before the rest comes
  stale_mark,     // a record marked deleted by an earlier engine that took a listing gap for one
  read_edit,      // the user saves a file again just after the pass that is to upload it has read it
  remote_same,    // another client stores under a name the very bytes the user last had there
  kill,           // the program dies with an upload in flight, which the store refuses or takes
  replace,        // the user saves a new file under a name whose upload failed, and another client
                  // stores the failed upload's bytes there
};

constexpr std::array<const char*, 24> kKindNames = {
    "write",      "edit",          "remove",    "rename",      "hold",        "release",
    "remote_put", "remote_remove", "refuse",    "drop",        "gap",         "pass",
    "wait",       "settle",        "restart",   "confirm",     "upload_edit", "listing_edit",
    "half_write", "stale_mark",    "read_edit", "remote_same", "kill",        "replace"};

struct Step {
  Kind kind;
  std::string path;
  std::string other;  // the new name of a rename
  int number = 0;     // content id, fault count or seconds

  explicit Step(Kind k, std::string p = {}, std::string o = {}, int n = 0)
      : kind(k), path(std::move(p)), other(std::move(o)), number(n) {}

  std::string describe() const {
    std::string out = kKindNames[static_cast<std::size_t>(kind)];
    if (!path.empty()) out += " " + path;
    if (!other.empty()) out += " -> " + other;
    if (number) out += fmt::format(" #{}", number);
    return out;
  }
};

// Names of the generated files; the second column are other spellings of the same file key.
const std::vector<std::string> kNames = {"a.txt", "b.txt", "Dir/c.txt", "Dir/Sub/d.txt", "e.txt"};
const std::vector<std::string> kTwins = {"A.txt", "B.TXT", "dir/c.txt", "Dir/sub/D.txt", "E.txt"};

std::vector<Step> generate(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  const auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
  };
  const auto number = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int content = 0;
  std::vector<Step> steps;
  // A small tree on both sides that share a recent synced state.
  for (int i = 0, n = number(1, 4); i < n; ++i) steps.emplace_back(Kind::write, pick(kNames), "", ++content);
  for (int i = 0, n = number(0, 2); i < n; ++i) steps.emplace_back(Kind::remote_put, pick(kNames), "", ++content);
  steps.emplace_back(Kind::settle);
  if (number(0, 1)) steps.emplace_back(Kind::restart);

  const std::vector<std::pair<Kind, int>> weights = {
      {Kind::write, 12},       {Kind::edit, 10},      {Kind::remove, 6},      {Kind::rename, 6},
      {Kind::hold, 3},         {Kind::release, 3},    {Kind::remote_put, 12}, {Kind::remote_remove, 5},
      {Kind::refuse, 8},       {Kind::drop, 5},       {Kind::gap, 4},         {Kind::pass, 22},
      {Kind::wait, 5},         {Kind::restart, 1},    {Kind::confirm, 4},     {Kind::upload_edit, 3},
      {Kind::listing_edit, 3}, {Kind::half_write, 3}, {Kind::stale_mark, 2},  {Kind::read_edit, 3},
      {Kind::remote_same, 10}, {Kind::kill, 3},       {Kind::replace, 4},
  };
  int total = 0;
  for (const auto& [kind, weight] : weights) total += weight;
  for (int i = 0, n = number(15, 40); i < n; ++i) {
    int roll = number(0, total - 1);
    Kind kind = Kind::pass;
    for (const auto& [k, weight] : weights) {
      if (roll < weight) {
        kind = k;
        break;
      }
      roll -= weight;
    }
    Step step(kind);
    switch (kind) {
      case Kind::write:
        step.path = number(0, 4) == 0 ? pick(kTwins) : pick(kNames);
        step.number = ++content;
        break;
      case Kind::edit:
      case Kind::remote_put:
        step.path = pick(kNames);
        step.number = ++content;
        break;
      case Kind::rename: {
        const std::size_t from = static_cast<std::size_t>(number(0, static_cast<int>(kNames.size()) - 1));
        step.path = kNames[from];
        // A third of renames only change the letter case.
        const int how = number(0, 5);
        step.other = how < 2 ? kTwins[from] : how == 2 ? pick(kTwins) : pick(kNames);
        break;
      }
      case Kind::upload_edit:
      case Kind::listing_edit:
      case Kind::half_write:
      case Kind::read_edit:
        step.path = pick(kNames);
        step.number = ++content;
        break;
      case Kind::confirm:
        // Mostly what the job lists as deleted locally, sometimes a name whose file may be there.
        if (number(0, 1)) step.path = pick(kNames);
        break;
      case Kind::stale_mark:
        step.path = pick(kNames);
        break;
      case Kind::remote_same:
        step.path = pick(kNames);
        step.number = number(1, 100);
        break;
      case Kind::remove:
      case Kind::hold:
      case Kind::release:
      case Kind::remote_remove:
      case Kind::gap:
        step.path = pick(kNames);
        break;
      case Kind::kill:
        step.number = number(1, 6);
        break;
      case Kind::replace:
        step.path = pick(kNames);
        step.number = ++content;
        break;
      case Kind::refuse:
      case Kind::drop:
        step.path = std::array<const char*, 4>{"list", "download", "upload", "remove"}[number(0, 3)];
        step.number = number(1, 3);
        break;
      case Kind::wait:
        step.number = number(1, 20);
        break;
      default:
        break;
    }
    steps.push_back(step);
  }
  return steps;
}

FaultyStore::Op op_named(const std::string& name) {
  if (name == "list") return FaultyStore::Op::list;
  if (name == "download") return FaultyStore::Op::download;
  if (name == "upload") return FaultyStore::Op::upload;
  return FaultyStore::Op::remove;
}

// The job's fake clock, through which the test acts at a moment of the engine's own: the engine
// asks the time between reading a file and copying it for its upload (whether it has settled).
class HookedClock final : public runtime::Clock {
 public:
  explicit HookedClock(runtime::FakeClock& inner) : m_inner(inner) {}

  // Called at each question for the time until it answers true.
  void arm(std::function<bool()> hook) { m_hook = std::move(hook); }

  runtime::TimePoint now() const override {
    if (m_hook && m_hook()) m_hook = {};
    return m_inner.now();
  }
  runtime::SysTime system_now() const override { return m_inner.system_now(); }
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, runtime::TimePoint deadline,
                  std::stop_token stop, const std::function<bool()>& ready) override {
    return m_inner.wait_until(lock, cv, deadline, std::move(stop), ready);
  }

 private:
  runtime::FakeClock& m_inner;
  mutable std::function<bool()> m_hook;
};

// Runs one step list on fresh folders and a fresh store; answers what went wrong, if anything.
class Trial {
 public:
  std::optional<std::string> play(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      if (auto failed = apply(step)) return failed;
      see_theirs();
    }
    return finish();
  }

 private:
  std::optional<std::string> apply(const Step& step) {
    switch (step.kind) {
      case Kind::write:
        put_local(step.path, fmt::format("L{}", step.number));
        break;
      case Kind::edit:
        if (auto old = local_content(step.path)) put_local(step.path, *old + fmt::format("+E{}", step.number));
        break;
      case Kind::remove:
        remove_local(step.path);
        break;
      case Kind::rename:
        if (auto moved = local_content(step.path); moved && step.path != step.other) {
          std::error_code ec;
          if (fs::exists(job.local(step.other).parent_path(), ec) &&
              !fs::is_directory(job.local(step.other).parent_path(), ec))
            break;
          if (auto old = local_content(step.other)) {
            let_go(*old);
            released.insert(*old);
          }
          fs::create_directories(job.local(step.other).parent_path());
          fs::rename(job.local(step.path), job.local(step.other));
          ++allowed[*moved];
          user_deleted(step.path, step.other);
          user_wrote(step.other, *moved);
        }
        break;
      case Kind::hold:
        if (!held.contains(step.path) && local_content(step.path)) {
          const int fd = ::open(job.local(step.path).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
          if (fd >= 0) held[step.path] = fd;
        }
        break;
      case Kind::release:
        if (auto it = held.find(step.path); it != held.end()) {
          ::close(it->second);
          held.erase(it);
        }
        break;
      case Kind::remote_put: {
        // Another client that, like the user's other computers, is blind to letter case: it
        // writes to the object that has the same file key when there is one.
        std::string key = std::string(SyncJob::kPrefix) + step.path;
        expect_downloaded.erase(file_key(step.path));
        for (const auto& [existing, content] : memory->contents(std::string(SyncJob::kPrefix)))
          if (file_key(existing) == file_key(key)) {
            key = existing;
            lose_remote(existing, content);
          }
        store_theirs(key, fmt::format("R{}", step.number));
        finished.insert(fmt::format("R{}", step.number));
        remote_changed(key.substr(SyncJob::kPrefix.size()));
        break;
      }
      case Kind::remote_same: {
        // The same document from the customer, stored by a colleague under a name the user had
        // it: the very bytes of a version the engine tried to send there, or the user's last
        // content there. Mostly (chosen by the step's number) a name that neither side has now,
        // whose upload the store refused (an outage, or a kill with the upload in flight) when
        // there is one, whether or not the engine has seen a listing since; else the step's own.
        // Like remote_put, it goes to the object of the same file key when there is one.
        std::vector<std::pair<std::string, std::string>> gone;  // name, content
        for (const auto& [key, content] : faulty->refused_uploads()) {
          const std::string name = key.substr(SyncJob::kPrefix.size());
          if (!has_local(file_key(name)) && !has_remote(file_key(name))) gone.emplace_back(name, content);
        }
        if (gone.empty())
          for (const auto& [file, had] : user_had)
            if (!has_local(file) && !has_remote(file)) gone.push_back(had);
        std::pair<std::string, std::string> chosen;
        if (!gone.empty() && step.number % 4 != 0)
          chosen = gone[static_cast<std::size_t>(step.number) % gone.size()];
        else if (const auto had = user_had.find(file_key(step.path)); had != user_had.end())
          chosen = had->second;
        else
          break;
        store_same(chosen.first, chosen.second);
        break;
      }
      case Kind::kill: {
        // The store refuses the next upload (odd numbers) or takes it and its reply is lost; the
        // program dies before it takes the answer in, and the next engine knows of the upload
        // only what its files say. While the program is down the user deletes the file that was
        // in flight (numbers above 2), and another client stores the very bytes sent under its
        // name (numbers above 4).
        const auto refused_before = faulty->refused_uploads().size();
        const auto stored_before = faulty->stored();
        if (step.number % 2 == 1)
          faulty->refuse(FaultyStore::Op::upload, 1);
        else
          faulty->drop_reply(FaultyStore::Op::upload, 1);
        if (auto failed = pass()) return failed;
        job.restart();
        job.clock().advance(std::chrono::seconds(1));
        std::optional<std::pair<std::string, std::string>> in_flight;  // key, content
        if (const auto refused = faulty->refused_uploads(); refused.size() > refused_before) in_flight = refused.back();
        for (const auto& [stored, times] : faulty->stored())
          if (const auto before = stored_before.find(stored); before == stored_before.end() || before->second != times)
            in_flight = stored;
        if (!in_flight || step.number <= 2) break;
        const std::string path = in_flight->first.substr(SyncJob::kPrefix.size());
        for (const auto& [name, content] : job.local_files())
          if (file_key(name) == file_key(path)) {
            remove_local(name);
            break;
          }
        if (step.number > 4) store_same(path, in_flight->second);
        break;
      }
      case Kind::replace: {
        // An upload the store refused, its fate unknown to the engine, of a file the user still
        // has; made first (the user saves the step's name, and its upload is refused) when there
        // is none. While the outage lasts the user saves a new file under that name (deleted and
        // saved again, or written beside it and renamed over it: another file, whatever its
        // bytes), and another client stores the failed upload's bytes there, the same document
        // from the customer (for a third of the steps while the next listing fails).
        const auto failed_upload = [&]() -> std::optional<std::pair<std::string, std::string>> {
          const auto refused = faulty->refused_uploads();
          for (auto it = refused.rbegin(); it != refused.rend(); ++it)
            if (const std::string name = it->first.substr(SyncJob::kPrefix.size()); local_content(name) == it->second)
              return std::pair(name, it->second);
          return std::nullopt;
        };
        if (!failed_upload()) {
          put_local(step.path, fmt::format("L{}", step.number));
          if (auto failed = pass()) return failed;
          job.clock().advance(job.context().settle_delay);
          faulty->refuse(FaultyStore::Op::upload, 1);
          if (auto failed = pass()) return failed;
          job.clock().advance(std::chrono::seconds(1));
        }
        const auto chosen = failed_upload();
        if (!chosen) break;
        const auto& [name, sent] = *chosen;
        const std::string revision = fmt::format("L{} saved anew", step.number);
        if (step.number % 2 == 0) {
          remove_local(name);
          put_local(name, revision);
        } else {
          let_go(sent);
          released.insert(sent);
          const fs::path beside = job.local(name).parent_path() / ".yeni~";
          test::write_text(beside, revision);
          fs::rename(beside, job.local(name));
          written.insert(revision);
          ++allowed[revision];
          user_wrote(name, revision);
        }
        if (step.number % 3 == 0) faulty->refuse(FaultyStore::Op::list, 1);
        store_same(name, sent);
        break;
      }
      case Kind::remote_remove:
        expect_downloaded.erase(file_key(step.path));
        for (const auto& [existing, content] : memory->contents(std::string(SyncJob::kPrefix)))
          if (file_key(existing) == file_key(std::string(SyncJob::kPrefix) + step.path)) {
            lose_remote(existing, content);
            memory->erase(existing);
          }
        break;
      case Kind::refuse:
        faulty->refuse(op_named(step.path), step.number);
        break;
      case Kind::drop:
        faulty->drop_reply(op_named(step.path), step.number);
        break;
      case Kind::gap:
        faulty->leave_out(std::string(SyncJob::kPrefix) + step.path);
        break;
      case Kind::pass:
        if (auto failed = pass()) return failed;
        job.clock().advance(std::chrono::seconds(1));
        break;
      case Kind::wait:
        job.clock().advance(std::chrono::seconds(step.number));
        break;
      case Kind::settle:
        if (auto settled = job.settle(); !settled && settled.error().is_fatal())
          return "a pass failed with " + sync_error_message(settled.error());
        break;
      case Kind::restart:
        job.restart();
        break;
      case Kind::confirm: {
        const std::vector<std::string> paths =
            step.path.empty() ? job.status().local_deleted : std::vector<std::string>{step.path};
        auto control = job.shared().control.lock();
        control->delete_queue.insert(control->delete_queue.end(), paths.begin(), paths.end());
        break;
      }
      case Kind::upload_edit:
        faulty->on_next_upload([this, step] { edit_local(step.path, step.number); });
        break;
      case Kind::listing_edit: {
        // The user saves a file and, once that save has settled, saves it again while the pass
        // that is to upload the first waits for the listing, after its walk has looked at the
        // file: what goes up must be what the pass checked when it took the file, not what the
        // walk saw, and it must be recorded as what went up.
        const bool saved_before = local_content(step.path).has_value();
        if (saved_before) {
          edit_local(step.path, step.number);
          if (auto failed = pass()) return failed;
          job.clock().advance(job.context().settle_delay);
        }
        faulty->on_next_listing([this, step] {
          (void)wait_for_no_folder_walk();
          if (auto old = local_content(step.path)) put_local(step.path, *old + fmt::format("+S{}", step.number));
        });
        if (saved_before) {
          if (auto failed = pass()) return failed;
          job.clock().advance(std::chrono::seconds(1));
        }
        break;
      }
      case Kind::half_write: {
        const std::string whole = fmt::format("L{} written in two parts", step.number);
        std::error_code ec;
        if (fs::exists(job.local(step.path).parent_path(), ec) &&
            !fs::is_directory(job.local(step.path).parent_path(), ec))
          break;
        if (auto old = local_content(step.path)) {
          let_go(*old, step.path);
          released.insert(*old);
        }
        const std::string half = whole.substr(0, whole.size() / 2);
        job.write(step.path, half);
        ++allowed[half];  // once, as a conflict copy, if a download moves it aside
        if (auto failed = pass()) return failed;
        job.clock().advance(std::chrono::seconds(1));
        put_local(step.path, whole);
        break;
      }
      case Kind::read_edit: {
        // The user saves a file and, once that save has settled, saves it again just after the
        // pass that is to upload the first has read it for the upload (the next time the engine
        // asks the time after a read of this pass, as it does when it decides whether a file has
        // settled): what goes up must be a version the pass checked whole, and recorded as such.
        if (!local_content(step.path)) break;
        edit_local(step.path, step.number);
        if (auto failed = pass()) return failed;
        job.clock().advance(job.context().settle_delay);
        HookedClock clock(job.clock());
        const std::uint64_t reads = job.context().digests.files_read();
        clock.arm([this, step, reads] {
          if (job.context().digests.files_read() == reads) return false;
          if (auto old = local_content(step.path)) put_local(step.path, *old + fmt::format("+H{}", step.number));
          return true;
        });
        job.context().clock = &clock;
        auto passed = job.pass();
        job.context().clock = &job.clock();
        if (!passed && passed.error().is_fatal()) return "a pass failed with " + sync_error_message(passed.error());
        job.clock().advance(std::chrono::seconds(1));
        break;
      }
      case Kind::stale_mark:
        if (auto it = job.context().files.find(file_key(step.path)); it != job.context().files.end()) {
          job.context().files.set_remote_deleted(it, true);
          if (auto handed = record_changed(job.context(), *it); !handed) return "the state writer failed";
        }
        break;
    }
    return std::nullopt;
  }

  // A pass; one that fails as no pass may (the session, the state file) ends the trial.
  std::optional<std::string> pass() {
    auto passed = job.pass();
    if (!passed && passed.error().is_fatal()) return "a pass failed with " + sync_error_message(passed.error());
    return std::nullopt;
  }

  bool has_local(const std::string& file) const {
    for (const auto& [name, content] : job.local_files())
      if (file_key(name) == file) return true;
    return false;
  }

  bool has_remote(const std::string& file) const {
    for (const std::string& object : memory->keys())
      if (object.starts_with(SyncJob::kPrefix) && file_key(object.substr(SyncJob::kPrefix.size())) == file) return true;
    return false;
  }

  void edit_local(const std::string& path, int number) {
    if (auto old = local_content(path)) put_local(path, *old + fmt::format("+E{}", number));
  }

  // Another client stores `content` under `path`, or under the object of the same file key when
  // there is one.
  void store_same(const std::string& path, const std::string& content) {
    const std::string file = file_key(path);
    expect_downloaded.erase(file);
    std::string key = std::string(SyncJob::kPrefix) + path;
    bool replaced = false;
    for (const auto& [existing, before] : memory->contents(std::string(SyncJob::kPrefix)))
      if (file_key(existing) == file_key(key)) {
        key = existing;
        lose_remote(existing, before);
        replaced = true;
      }
    const bool local_there = has_local(file);
    store_theirs(key, content);
    finished.insert(content);
    remote_changed(key.substr(SyncJob::kPrefix.size()));
    // Made where neither side had the file: whatever became of an upload of the engine's
    // there (failed, cut off, its reply lost), no file of the user's is left under the name,
    // so the file is taken for the colleague's and must come down (not be shown as deleted
    // on this computer, nor deleted from the store by the user's confirmation of such a row).
    if (!replaced && !local_there) expect_downloaded[file] = content;
  }

  // The user deletes the file at `path`, if there is one.
  void remove_local(const std::string& path) {
    if (auto old = local_content(path)) {
      let_go(*old);
      released.insert(*old);
      fs::remove(job.local(path));
      user_deleted(path);
    }
  }

  // The user removed or renamed away the file at `path`. Unless another local name holds its
  // file key, or the engine had not yet taken in the stored version, the file stays deleted.
  // `moved_to` is the new name of a rename.
  void user_deleted(const std::string& path, const std::string& moved_to = {}) {
    last_written.erase(path);
    exempt.erase(path);
    const std::string key = file_key(path);
    expect_downloaded.erase(key);
    // Another local name of the same file key (a case twin the engine did not sync) becomes the
    // file: its content goes up as the file's, once more if it went up before.
    bool twin = false;
    for (const auto& [name, content] : job.local_files())
      if (file_key(name) == key) {
        if (name != moved_to) ++allowed[content];
        twin = true;
      }
    if (twin) return;
    const Entry* entry = job.context().files.get(key);
    if (!entry) return;
    const auto stored = memory->etag(std::string(SyncJob::kPrefix) + std::string(entry->path()));
    if (stored && *stored == entry->etag()) deleted.insert(key);
  }

  void user_wrote(const std::string& path, const std::string& content) {
    last_written[path] = content;
    deleted.erase(file_key(path));
    // A version of this file may go up from now on.
    user_had[file_key(path)] = {path, content};
    expect_downloaded.erase(file_key(path));
    // A change by the other client that the engine has not taken in yet is concurrent with this
    // one; once it has, this write is the later one. Another local name of the same file key
    // (a case twin) keeps what it had: this write is not one to that name.
    if (engine_has_stored_version(file_key(path))) {
      changed_elsewhere.erase(file_key(path));
      exempt.erase(path);
    } else if (changed_elsewhere.contains(file_key(path))) {
      exempt.insert(path);
    } else {
      exempt.erase(path);
    }
    // A version the engine sent and never saw recorded (its reply lost, its upload refused or cut
    // off) is its own only for the very file it was read from: a file saved anew under the name
    // meets the stored object as a rival. Should the store hold that version, it takes the name
    // and this write is kept beside it.
    if (sent_from_another_file(path)) exempt.insert(path);
  }

  // Whether the engine keeps, as sent and not yet recorded, a version of the file at `path` read
  // from another file than the one under that name now.
  bool sent_from_another_file(const std::string& path) {
    const std::string key = file_key(path);
    std::vector<SentVersion> versions = job.context().sent_unconfirmed;
    if (const auto text = fileio::read_file_if_exists(sent_versions_path(job.context().state_path)); text && *text) {
      const auto on_disk = parse_sent_versions(**text, fileio::boot_id());
      versions.insert(versions.end(), on_disk.begin(), on_disk.end());
    }
    std::optional<FileIdentity> now;
    if (const int fd = ::open(job.local(path).c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
      now = file_identity(fd);
      ::close(fd);
    }
    return std::any_of(versions.begin(), versions.end(), [&](const SentVersion& v) {
      return v.key == key && !(v.file && now && same_file(*v.file, *now));
    });
  }

  // Whether the engine's record of a file names the version the store holds (or neither has one).
  bool engine_has_stored_version(const std::string& key) {
    std::optional<std::string> stored;
    for (const std::string& object : memory->keys())
      if (object.starts_with(SyncJob::kPrefix) && file_key(object.substr(SyncJob::kPrefix.size())) == key)
        stored = memory->etag(object);
    const Entry* entry = job.context().files.get(key);
    std::optional<std::string> recorded;
    if (entry && !entry->remote_deleted()) recorded = std::string(entry->etag());
    return stored == recorded;
  }

  void remote_changed(const std::string& relative) {
    const std::string key = file_key(relative);
    deleted.erase(key);
    changed_elsewhere.insert(key);
    for (const auto& [path, content] : last_written)
      if (file_key(path) == key) exempt.insert(path);
  }

  std::optional<std::string> local_content(const std::string& path) const {
    std::error_code ec;
    if (!fs::is_regular_file(job.local(path), ec)) return std::nullopt;
    return test::read_text(job.local(path));
  }

  // Another client replaced or deleted the object `key` holding a stored content: released, and
  // the engine, which may never have learnt that its upload of it arrived (a lost reply), may
  // store it once more.
  void lose_remote(const std::string& key, const std::string& content) {
    released.insert(content);
    ++allowed[content];
    std::erase_if(theirs, [&](const Theirs& t) { return t.key == key; });
  }

  // Another client stores `content` as the object `key`.
  void store_theirs(const std::string& key, const std::string& content) {
    theirs.push_back(Theirs{key, memory->put(key, content), content});
  }

  // Marks the other client's versions the engine has taken in (its record holds their tags): from
  // then on the user has them in the folder.
  void see_theirs() {
    for (Theirs& t : theirs) {
      if (t.seen) continue;
      const Entry* entry = job.context().files.get(file_key(t.key.substr(SyncJob::kPrefix.size())));
      t.seen = entry && !entry->remote_deleted() && entry->etag() == t.etag;
    }
  }

  // The user replaces or deletes a local file holding `content`: a version of the other client's
  // with that content, once the user had it, may go. So may one stored under the name of a file
  // the user writes into in place (`edited_at`) with the very bytes that file held: the user's
  // edit is the newer version of them (the engine takes such an object for its own upload's,
  // when it sent that file's bytes).
  void let_go(const std::string& content, const std::string& edited_at = {}) {
    see_theirs();
    std::erase_if(theirs, [&](const Theirs& t) {
      return t.content == content &&
             (t.seen || (!edited_at.empty() && file_key(t.key.substr(SyncJob::kPrefix.size())) == file_key(edited_at)));
    });
  }

  void put_local(const std::string& path, const std::string& content) {
    if (auto old = local_content(path)) {
      let_go(*old, path);
      released.insert(*old);
    }
    std::error_code ec;
    if (fs::exists(job.local(path).parent_path(), ec) && !fs::is_directory(job.local(path).parent_path(), ec)) return;
    job.write(path, content);
    written.insert(content);
    ++allowed[content];
    user_wrote(path, content);
  }

  // How many of these names share the file key of `path`.
  static int twins_of(const std::map<std::string, std::string>& files, const std::string& path) {
    int n = 0;
    for (const auto& [name, content] : files) n += file_key(name) == file_key(path) ? 1 : 0;
    return n;
  }

  // The user settles what only the user can, faults stop, and the engine must come to rest.
  std::optional<std::string> finish() {
    faulty->clear_faults();
    for (const auto& [path, fd] : held) ::close(fd);
    held.clear();
    int renamed = 0;
    // At rest: a quiet pass after which another pass finds nothing to change ("mismatch" is
    // quiet, yet the pass after it may still have work).
    bool quiet = false;
    std::optional<std::pair<std::map<std::string, std::string>, std::map<std::string, std::string>>> last_quiet;
    for (int pass = 0; pass < 60 && !quiet; ++pass) {
      auto passed = job.pass();
      if (!passed && passed.error().is_fatal()) return "a pass failed with " + sync_error_message(passed.error());
      SyncStatus s = job.status();
      // Two objects whose names differ only in letter case (this engine made one while a listing
      // left out the one another client had just made) stay in the store until someone deletes
      // one there: the engine shows the earlier with a row, all that then keeps the job from rest.
      const auto rows = s.errors.size();
      std::erase_if(s.errors, [&](const ErrorRow& row) {
        return row.message == pass_text::kCaseTwin && twins_of(job.local_files(), row.path) < 2 &&
               twins_of(job.remote_files(), row.path) > 1;
      });
      if (s.errors.empty() && rows > 0 && s.phase == Phase::attention) s.phase = Phase::mismatch;
      bool twins = false;
      for (const ErrorRow& row : s.errors) {
        if (row.message != pass_text::kCaseTwin) continue;
        twins = true;
        const std::string to = fmt::format("{}.twin{}", row.path, ++renamed);
        if (auto moved = local_content(row.path)) {
          fs::rename(job.local(row.path), job.local(to));
          ++allowed[*moved];
          last_written.erase(row.path);
          user_wrote(to, *moved);
        }
      }
      if (!twins && is_sync_quiet(s)) {
        auto sides = std::pair(job.local_files(), job.remote_files());
        quiet = last_quiet == sides;
        last_quiet = std::move(sides);
      } else {
        last_quiet.reset();
      }
      // Files that settle need seconds; remembered failures are due within ten minutes.
      job.clock().advance(s.pending.empty() ? std::chrono::seconds(601) : std::chrono::seconds(1));
    }
    const SyncStatus s = job.status();
    if (!quiet) {
      std::string rows;
      for (const auto& row : s.errors) rows += " [" + row.path + ": " + row.message + "]";
      return fmt::format("the job never came to rest: phase {}, {} pending, errors{}", phase_text(s.phase),
                         s.pending.size(), rows);
    }

    // Names are compared by file key: the engine, like the user's other computers, is blind to
    // letter case, so B.TXT here and b.txt in the store are one file.
    const auto by_key = [](const std::map<std::string, std::string>& files) {
      std::map<std::string, std::pair<std::string, std::string>> out;
      for (const auto& [path, content] : files) out[file_key(path)] = {path, content};
      return out;
    };
    const auto local = by_key(job.local_files());
    const auto remote = by_key(job.remote_files());
    std::set<std::string> local_deleted;
    std::set<std::string> remote_deleted;
    for (const auto& path : s.local_deleted) local_deleted.insert(file_key(path));
    for (const auto& path : s.remote_deleted) remote_deleted.insert(file_key(path));
    for (const auto& [key, file] : local) {
      const auto there = remote.find(key);
      if (there == remote.end() && !remote_deleted.contains(key)) return "only in the folder: " + file.first;
      if (there != remote.end() && there->second.second != file.second)
        return fmt::format("{} differs: folder {}, store {}", file.first, file.second, there->second.second);
    }
    for (const auto& [key, file] : remote)
      if (!local.contains(key) && !local_deleted.contains(key)) return "only in the store: " + file.first;

    std::set<std::string> present;
    for (const auto& [key, file] : local) present.insert(file.second);
    // Every stored object, those whose names differ only in letter case included.
    for (const auto& [path, content] : job.remote_files()) present.insert(content);
    for (const std::string& content : written)
      if (!released.contains(content) && !present.contains(content)) return "content lost: " + content;
    for (const Theirs& t : theirs)
      if (!present.contains(t.content))
        return fmt::format("{}, stored by another client as {}, is gone from both sides", t.content,
                           t.key.substr(SyncJob::kPrefix.size()));

    std::map<std::string, int> stores;
    for (const auto& [stored, times] : faulty->stored()) {
      stores[stored.second] += times;
      // A version the engine moved aside to keep it (a conflict copy) is kept as it was on disk,
      // finished or not; under any other name only finished contents go up.
      if (!written.contains(stored.second) && !finished.contains(stored.second) &&
          stored.first.find(" (çakışma – ") == std::string::npos)
        return "stored what nobody finished writing: " + stored.second + " as " + stored.first;
    }
    for (const auto& [content, times] : stores) {
      if (times > allowed[content])
        return fmt::format("{} stored {} times, {} allowed", content, times, allowed[content]);
    }

    // What another client stored where neither side had a file came down.
    for (const auto& [file, content] : expect_downloaded) {
      const auto there = local.find(file);
      if (there == local.end() || there->second.second != content)
        return fmt::format("{}, stored by another client where neither side had it, was taken for this engine's own",
                           file);
    }
    // What the job lists as deleted is deleted there.
    for (const auto& path : s.remote_deleted)
      if (remote.contains(file_key(path))) return "listed as deleted in the store, yet there: " + path;
    for (const auto& path : s.local_deleted)
      if (local.contains(file_key(path))) return "listed as deleted locally, yet there: " + path;
    // A file the user deleted stays deleted unless the other client changed it since.
    for (const std::string& key : deleted)
      if (local.contains(key)) return "a file the user deleted came back: " + local.at(key).first;
    // A name holds the user's last content unless the other client changed that file since (then
    // the user's version is kept as a conflict copy, found by the loss check above).
    for (const auto& [path, content] : last_written) {
      if (exempt.contains(path)) continue;
      const auto now = local_content(path);
      if (now != content)
        return fmt::format("{} holds {}, the user's last content was {}", path, now.value_or("nothing"), content);
    }
    return std::nullopt;
  }

  test::TempDir dir{fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()};
  std::shared_ptr<test::MemoryObjectStore> memory = std::make_shared<test::MemoryObjectStore>();
  std::shared_ptr<FaultyStore> faulty = std::make_shared<FaultyStore>(memory);
  SyncJob job{faulty, memory, dir.path()};
  std::set<std::string> written;
  std::set<std::string> released;      // replaced or deleted by someone who saw it
  std::map<std::string, int> allowed;  // content -> times it may be stored
  std::map<std::string, int> held;
  std::map<std::string, std::string> last_written;  // path -> the user's last content there
  std::set<std::string> deleted;                    // file keys the user deleted, to stay deleted
  std::set<std::string> finished;                   // contents the other client stored, whole
  std::set<std::string> changed_elsewhere;          // file keys the other client changed, not yet taken in
  std::set<std::string> exempt;  // names whose last content the other client's concurrent change may replace
  // File key -> the name and content the user last wrote there.
  std::map<std::string, std::pair<std::string, std::string>> user_had;
  std::map<std::string, std::string> expect_downloaded;  // file key -> what another client stored there
  // A version another client stored, until someone who saw it replaced or deleted it: the other
  // client itself, or the user once the engine had brought it into the folder (`seen`).
  struct Theirs {
    std::string key;  // the object
    std::string etag;
    std::string content;
    bool seen = false;
  };
  std::vector<Theirs> theirs;

 public:
  ~Trial() {
    for (const auto& [path, fd] : held) ::close(fd);
  }
};

// The shortest step list (by removing chunks, then single steps) that still fails.
std::vector<Step> shrink(std::vector<Step> steps) {
  for (std::size_t chunk = steps.size() / 2; chunk >= 1; chunk /= 2) {
    for (std::size_t start = 0; start < steps.size();) {
      std::vector<Step> fewer = steps;
      fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(start),
                  fewer.begin() + static_cast<std::ptrdiff_t>(std::min(start + chunk, fewer.size())));
      if (Trial().play(fewer))
        steps = std::move(fewer);
      else
        start += chunk;
    }
    if (chunk == 1) break;
  }
  return steps;
}

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

TEST(RandomSync, ManySeedsComeToRestWithoutLoss) {
  const std::uint64_t first = env_number("KELPO_SYNC_FIRST_SEED", 1);
  const std::uint64_t count = env_number("KELPO_SYNC_SEEDS", 300);
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    const std::vector<Step> steps = generate(seed);
    const auto failed = Trial().play(steps);
    if (!failed) continue;
    const std::vector<Step> shortest = shrink(steps);
    std::ostringstream out;
    out << "seed " << seed << ": " << Trial().play(shortest).value_or("(passes when shrunk)")
        << "\nshortest failing steps (" << shortest.size() << " of " << steps.size() << "):\n";
    for (std::size_t i = 0; i < shortest.size(); ++i) out << "  " << i + 1 << ". " << shortest[i].describe() << "\n";
    FAIL() << out.str();
  }
}

}  // namespace
}  // namespace kelpo::sync
