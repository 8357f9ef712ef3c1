/*
 * Drives the update commands from a check to a started installer, and the wait for quiet sync jobs
 * that stands between them. Most tests share a fixture: `offer` puts a release on a local dev
 * service, `config` points the app at it, and `check_update` must find a release before
 * `install_update` has anything to install. The end of the process is replaced by a callback that
 * records the exit code; only the death test at the end lets it happen for real. Timers run on a
 * fake clock that the tests move by hand, while downloads and installer processes take real time
 * and are polled for.
 */
#include "core/updates/updates.hpp"

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "account/http.hpp"
#include "core/seam/app.hpp"
#include "core/updates/minisign.hpp"
#include "core/updates/updater.hpp"
#include "support/dev_service.hpp"
#include "support/eventually.hpp"
#include "support/headless_app.hpp"
#include "support/minisign_tool.hpp"
#include "sync/status.hpp"
#include "sync/storage_mode.hpp"
#include "workspace/workspace.hpp"

namespace kelpo::core::updates {
namespace {

namespace fs = std::filesystem;
using json::Json;
using sync::StorageMode;
using test::eventually;
using test::HeadlessApp;

// Serves both as part of the configured endpoint and as the key for faults and request counts, so
// the two cannot drift apart.
constexpr std::string_view kManifestPath = "/desktop/updates/latest.json";
constexpr std::string_view kPackagePath = "/desktop/updates/package";
// The tests' end of the process returns, and the command then answers null; in the program the
// process has ended by then and the page never hears back.
constexpr std::string_view kProcessEnded = "null";

// Folds both outcomes into one string so that tables can compare them directly: a successful null
// gives "null", an error gives its text behind "failure: ".
std::string compact(const Answer& a) { return a ? json::dump_compact(*a) : "failure: " + a.error(); }

// Moves the fake clock to the earliest deadline, but only once every one of the `users` threads
// that wait on it is waiting and `settled()` holds: each sleep then ends exactly at its deadline,
// and time stands still while any of them is busy (a download, a pass).
void step(runtime::FakeClock& clock, std::size_t users, const std::function<bool()>& settled) {
  // The wait is bounded in real time, so a caller that loops on a future gets to look at it again;
  // on such a turn the clock does not move. `settled` is asked only once enough threads are
  // waiting.
  if (clock.wait_for_waiters(users, std::chrono::milliseconds(20)) && settled()) clock.advance_to_next_deadline();
  // Gives threads that were just woken some real time to run before the caller looks again.
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// An installer that writes the arguments it was started with, one per line, to `args_file`.
std::string recording_installer(const fs::path& args_file) {
  // The list is written under a temporary name and then renamed, so a test that sees `args_file`
  // exist can read it at once and finds it complete. The path stands in single quotes in the
  // script and must not contain one itself.
  return "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args_file.string() + ".tmp' && mv '" + args_file.string() +
         ".tmp' '" + args_file.string() + "'\n";
}

// Pairs a headless app with a dev service that is held by reference and keeps its own faults and
// request log. Both are cleared before a test, since several tests compare exact request counts.
class UpdatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service.clear_faults();
    service.clear_requests();
  }
  // Runs after a failed ASSERT too, which leaves a test before its own clearing of faults.
  void TearDown() override { service.clear_faults(); }

  // The callback in the result captures this fixture, so the config must not be used after the
  // test ends. The argument "two words" is there to show that a space does not split it on the way
  // to the installer.
  UpdaterConfig config(std::string pubkey) {
    UpdaterConfig c;
    c.endpoint = service.base_url() + std::string(kManifestPath);
    c.pubkey = std::move(pubkey);
    c.install_mode = "passive";
    c.current_version = "0.1.7";
    c.trust_pem = service.ca_pem();
    c.program_args = {"--kelpo-autostart", "two words"};
    c.temp_dir = app.root() / "tmp";
    // Tests list this folder afterwards, even when nothing was installed, and listing a missing
    // folder would throw.
    fs::create_directories(c.temp_dir);
    c.end_process = [this](int code) { ended = code; };
    return c;
  }

  // The manifest offers `version` with this package, signed by the service or with `signature`.
  void offer(std::string version, std::string package, std::optional<std::string> signature = std::nullopt,
             Json notes = "Yeni sürüm") {
    // Package and signature may hold arbitrary bytes, so both travel as base64 inside the JSON.
    // Without `signature` the key is left out altogether, which leaves the signing to the service.
    Json release = {{"version", std::move(version)}, {"notes", std::move(notes)}, {"package", test::base64(package)}};
    if (signature) release["signature"] = test::base64(*signature);
    service.set_update_release(release);
  }

  // Counts from the last `clear_requests`, so callers either clear first or take a difference.
  std::size_t requests(std::string_view path) { return service.count("GET", path); }

  test::DevServiceProcess& service = test::fresh_dev_service();
  HeadlessApp app;
  // Atomic because the installation may run on another thread than the test. The start value -1
  // means that no end was asked for, as 0 is the code of a successful installation.
  std::atomic<int> ended{-1};  // the exit code the installation asked for
};

// The rows form one sequence and cannot be reordered: the release found by one row is what
// `pending_update` must still answer after the failures that follow it. A failed check keeps
// 0.2.0, a newer find replaces it, and a check that finds nothing newer empties it.
TEST_F(UpdatesTest, CheckKeepsTheLastFoundReleaseAndAnswersEachCase) {
  const std::string package = recording_installer(app.root() / "args");
  struct Row {
    const char* what;
    std::function<void()> arrange;
    std::string reply;    // compact JSON or "failure: …"
    std::string pending;  // what pending_update answers afterwards
    // Measured across both commands, so a 1 also shows that `pending_update` answers from memory
    // without asking the service.
    std::size_t manifest_requests;
  } rows[] = {
      {"updates off", [&] { offer("0.2.0", package); }, "null", "null", 0},
      {"newer release",
       [&] {
         app.enable_updates(config(service.update_key()));
         offer("0.2.0", package);
       },
       R"({"version":"0.2.0","notes":"Yeni sürüm"})", R"({"version":"0.2.0","notes":"Yeni sürüm"})", 1},
      {"the service fails",
       [&] {
         service.fault({{"path", kManifestPath}, {"status", 500}, {"code", "internal_error"}});
       },
       "failure: Güncelleme denetlenemedi.", R"({"version":"0.2.0","notes":"Yeni sürüm"})", 1},
      {"no manifest in the answer",
       [&] {
         // A status of 200 is not enough: the body still has to be a manifest, or the check fails
         // as it does on a 500.
         service.fault({{"path", kManifestPath}, {"status", 200}, {"code", "x"}});
       },
       "failure: Güncelleme denetlenemedi.", R"({"version":"0.2.0","notes":"Yeni sürüm"})", 1},
      {"no entry for this system",
       [&] {
         // Version 0.3.0 would be newer than the pending 0.2.0, so the failure comes from the
         // missing platform entry and not from the version comparison.
         service.set_update_release(
             {{"version", "0.3.0"}, {"notes", nullptr}, {"platform", "windows-x86_64"}, {"package", "IyE="}});
       },
       "failure: Güncelleme denetlenemedi.", R"({"version":"0.2.0","notes":"Yeni sürüm"})", 1},
      {"release without notes", [&] { offer("0.2.1", package, std::nullopt, nullptr); },
       R"({"version":"0.2.1","notes":null})", R"({"version":"0.2.1","notes":null})", 1},
      {"the updater cannot be built",
       [&] {
         // Enabling updates again with a config that cannot be used does not drop the pending
         // release: 0.2.1 is still answered, and no request reaches the service.
         auto c = config(service.update_key());
         c.endpoint = "http://127.0.0.1:1/desktop/updates/latest.json";
         app.enable_updates(c);
       },
       "failure: Güncelleme kontrolü hazırlanamadı.", R"({"version":"0.2.1","notes":null})", 0},
      {"nothing newer",
       [&] {
         // Puts a usable config back after the row before. The offered 0.1.7 equals the running
         // version, and equal counts as nothing newer.
         app.enable_updates(config(service.update_key()));
         offer("0.1.7", package);
       },
       "null", "null", 1},
  };
  for (const auto& row : rows) {
    row.arrange();
    // Taken after `arrange` and before the commands, so the difference below belongs to this row
    // alone.
    const std::size_t before = requests(kManifestPath);
    EXPECT_EQ(compact(app.call("check_update")), row.reply) << row.what;
    EXPECT_EQ(compact(app.call("pending_update")), row.pending) << row.what;
    EXPECT_EQ(requests(kManifestPath) - before, row.manifest_requests) << row.what;
    service.clear_faults();
  }
}

TEST_F(UpdatesTest, TaskChecksAfterTwentySecondsThenDailyAndAnnouncesEachVersionOnce) {
  app.enable_updates(config(service.update_key()));
  offer("0.2.0", "#!/bin/sh\n");
  // Collects the events since the start of the test, not since the last call, and checks the name
  // and addressee of each on the way.
  auto announced = [&] {
    std::vector<std::string> versions;
    for (const auto& e : app.host().emitted()) {
      EXPECT_EQ(e.event, "update-available");
      EXPECT_FALSE(e.label.has_value()) << "to every window";
      versions.push_back(e.payload["version"].get<std::string>());
    }
    return versions;
  };
  auto& clock = app.clock();
  auto task = start_update_check_task(app.app());

  // The task must already be asleep before time moves. Otherwise its 20 seconds would start from a
  // later moment and the 19 + 1 seconds below would miss the deadline.
  ASSERT_TRUE(clock.wait_for_waiters(1));
  clock.advance(std::chrono::seconds(19));
  EXPECT_EQ(requests(kManifestPath), 0u);
  clock.advance(std::chrono::seconds(1));
  // The check runs on the task's side in real time after the clock has moved, so its event has to
  // be polled for.
  ASSERT_TRUE(eventually([&] { return announced().size() == 1; }));
  EXPECT_EQ(app.host().emitted()[0].payload, (Json{{"version", "0.2.0"}, {"notes", "Yeni sürüm"}}));

  // One step per day: what the manifest offers, then the versions announced so far.
  struct Day {
    std::function<void()> arrange;
    // The whole list so far, so a quiet day repeats the list of the day before. 0.2.5 is announced
    // although 0.3.0 came earlier, because it is newer than the running 0.1.7 and was not
    // announced yet; 0.1.0 is older than 0.1.7 and stays out.
    std::vector<std::string> announced;
  } days[] = {
      {[] {}, {"0.2.0"}},  // the same version again: no second event
      {[&] { offer("0.3.0", "#!/bin/sh\n"); }, {"0.2.0", "0.3.0"}},
      {[&] {
         // A failed check still uses up its day: the next request comes a full day later, with no
         // early retry.
         service.fault({{"path", kManifestPath}, {"status", 503}});
       },
       {"0.2.0", "0.3.0"}},
      {[&] { offer("0.2.5", "#!/bin/sh\n"); }, {"0.2.0", "0.3.0", "0.2.5"}},
      {[&] { offer("0.1.0", "#!/bin/sh\n"); }, {"0.2.0", "0.3.0", "0.2.5"}},
  };
  // Starts at 1 for the check made after twenty seconds.
  std::size_t checks = 1;
  for (const auto& day : days) {
    // The task sleeps again once its check is over; the day counts from then.
    ASSERT_TRUE(clock.wait_for_waiters(1));
    day.arrange();
    // One second short of a day (86,400 s) no new request may have arrived; the next second brings
    // exactly one.
    clock.advance(std::chrono::seconds(86'399));
    EXPECT_EQ(requests(kManifestPath), checks);
    clock.advance(std::chrono::seconds(1));
    ++checks;
    ASSERT_TRUE(eventually([&] { return requests(kManifestPath) == checks; }));
    // The arrival of the request is not the end of the check. Once the task sleeps again, an event
    // it had to send has been sent, and the list can be compared without a race.
    ASSERT_TRUE(eventually([&] { return clock.waiters() == 1; }));
    EXPECT_EQ(announced(), day.announced);
    service.clear_faults();
  }
  // The failed check kept 0.3.0; "nothing newer" then emptied it.
  EXPECT_EQ(compact(app.call("pending_update")), "null");
}

// Each row signs a freshly built package, may spoil one part of it, and runs a check and an
// installation. The check succeeds in each row, even with a malformed key, so the refusal belongs
// to `install_update` alone.
TEST_F(UpdatesTest, InstallsOnlyAPackageWhoseSignatureMatchesTheKey) {
  const test::MinisignKey key;
  const test::MinisignKey other;
  struct Row {
    const char* what;
    std::function<std::string(const std::string& package)> signature;  // of the package as built
    // The public key given to the updater, which need not belong to the key that signed.
    std::string key_setting;
    bool change_package = false;  // served with one byte changed after signing
    bool installs = false;
  } rows[] = {
      {"prehashed signature (ED)", [&](const std::string& p) { return key.sign(p); }, key.setting(), false, true},
      {"plain signature (Ed)", [&](const std::string& p) { return key.sign(p, true); }, key.setting(), false, true},
      {"signed with another key", [&](const std::string& p) { return other.sign(p); }, key.setting()},
      {"package changed", [&](const std::string& p) { return key.sign(p); }, key.setting(), true},
      {"signature changed", [&](const std::string& p) { return test::flip_signature_byte(key.sign(p)); },
       key.setting()},
      {"trusted comment changed", [&](const std::string& p) { return test::flip_trusted_comment_byte(key.sign(p)); },
       key.setting()},
      {"global signature changed",
       [&](const std::string& p) { return test::flip_global_signature_byte(key.sign(p, true)); }, key.setting()},
      {"signature file cut short",
       [&](const std::string& p) {
         // Half of the text cuts the signature file off in the middle, so this row covers parsing
         // and not a wrong but well-formed signature.
         const std::string s = key.sign(p);
         return s.substr(0, s.size() / 2);
       },
       key.setting()},
      {"malformed key", [&](const std::string& p) { return key.sign(p); }, test::base64("untrusted comment: k\nRWQ\n")},
  };
  int n = 0;
  for (const auto& row : rows) {
    // A file per row, so that the list written by an installed row cannot be taken for the work of
    // a refused one.
    const fs::path args_file = app.root() / ("args-" + std::to_string(++n));
    const std::string package = recording_installer(args_file);
    const std::string signature = row.signature(package);
    std::string served = package;
    // Replaces the final newline with a space. The length stays the same, so only a check of the
    // content can notice the change.
    if (row.change_package) served.back() = ' ';
    offer("0.2.0", served, signature);
    app.enable_updates(config(row.key_setting));
    ended = -1;
    ASSERT_EQ(compact(app.call("check_update")), R"({"version":"0.2.0","notes":"Yeni sürüm"})") << row.what;

    const Answer answer = app.call("install_update");
    if (!row.installs) {
      // Bad signatures and a malformed key give the same message as a failed download.
      EXPECT_EQ(compact(answer), "failure: " + std::string(kDownloadFailed)) << row.what;
      EXPECT_EQ(ended, -1) << row.what;
      EXPECT_FALSE(fs::exists(args_file)) << row.what;
      continue;
    }
    EXPECT_EQ(compact(answer), kProcessEnded) << row.what;
    EXPECT_EQ(ended, 0) << row.what;
    // The installer is a process of its own and may still be running when the command has
    // answered.
    ASSERT_TRUE(eventually([&] { return fs::exists(args_file); })) << row.what;
    // The install mode "passive" becomes the first argument, followed by the program's own
    // arguments in their order.
    EXPECT_EQ(test::read_text(args_file), "--passive\n--kelpo-autostart\ntwo words\n") << row.what;
  }
  // What was started sat in a folder of this user's only, as it was signed.
  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(app.root() / "tmp")) folders.push_back(entry.path());
  // Two of the nine rows install; the seven refused ones must leave no folder behind.
  ASSERT_EQ(folders.size(), 2u);
  for (const auto& folder : folders) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask removes the file type bits, so that only the permissions are compared.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    EXPECT_TRUE(test::read_text(folder / "kelpodesktop-installer").starts_with("#!/bin/sh\n")) << folder;
  }
  // The installation never changes what the check found.
  EXPECT_EQ(compact(app.call("pending_update")), R"({"version":"0.2.0","notes":"Yeni sürüm"})");
}

// The package carries a valid signature, so it gets past the verification and is refused for its
// content. That is why the answer is `kInstallFailed` here and not `kDownloadFailed`.
TEST_F(UpdatesTest, RefusesAPackageOfAnotherKind) {
  const test::MinisignKey key;
  const std::string package = "MZ\x90\x00 a Windows program";
  offer("0.2.0", package, key.sign(package));
  app.enable_updates(config(key.setting()));
  ASSERT_TRUE(app.call("check_update").has_value());
  EXPECT_EQ(compact(app.call("install_update")), "failure: " + std::string(kInstallFailed));
  EXPECT_EQ(ended, -1);
  EXPECT_TRUE(fs::is_empty(app.root() / "tmp"));
}

TEST_F(UpdatesTest, WithoutPendingUpdateOrWhenThePackageIsMissingNothingIsInstalled) {
  app.enable_updates(config(service.update_key()));
  // No check has run yet, so there is no release to install, even though updates are enabled.
  EXPECT_EQ(compact(app.call("install_update")), "failure: " + std::string(kNoPendingUpdate));

  const fs::path args_file = app.root() / "args";
  offer("0.2.0", recording_installer(args_file));
  ASSERT_TRUE(app.call("check_update").has_value());
  // This fault is used up by a single request, which is why the second installation below works
  // without clearing it.
  service.fault({{"path", kPackagePath}, {"status", 404}, {"code", "not_found"}});
  EXPECT_EQ(compact(app.call("install_update")), "failure: " + std::string(kDownloadFailed));
  EXPECT_EQ(ended, -1);
  EXPECT_FALSE(fs::exists(args_file));

  // Nothing was left held: the same command goes through once the package is there.
  EXPECT_EQ(compact(app.call("install_update")), kProcessEnded);
  EXPECT_EQ(ended, 0);
  EXPECT_TRUE(eventually([&] { return fs::exists(args_file); }));
  // One request for each of the two installations that had a pending release: the failed download
  // is not repeated on its own, and the command without a release asked for nothing.
  EXPECT_EQ(requests(kPackagePath), 2u);
}

TEST_F(UpdatesTest, StalledDownloadFailsWithinItsLimitAndReleasesTheOperationLock) {
  auto c = config(service.update_key());
  // Less than 1024 bytes per second over one second counts as stalled. The service holds back for
  // eight seconds, so an answer within six shows that this limit ended the download and not the
  // end of the stall.
  c.limits.low_speed_bytes_per_second = 1024;
  c.limits.low_speed_period = std::chrono::seconds(1);
  app.enable_updates(c);
  offer("0.2.0", recording_installer(app.root() / "args"));
  ASSERT_TRUE(app.call("check_update").has_value());
  service.fault({{"path", kPackagePath}, {"stallMs", 8000}});

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(compact(app.call("install_update")), "failure: " + std::string(kDownloadFailed));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));
  EXPECT_EQ(ended, -1);
  // The lock can be taken only if the failed command has let go of it. A failed ASSERT leaves the
  // test here, so the unlock below runs only with the lock held.
  ASSERT_TRUE(app.workspace().operation_lock.try_lock());
  app.workspace().operation_lock.unlock();
}

// The other tests rely on the service's own signatures, so these are checked here by two
// verifiers, the program's and the one in the test support, for both signature kinds.
TEST_F(UpdatesTest, DevServiceSignsItsPackageWithTheKeyOfItsRun) {
  const std::string package = "#!/bin/sh\necho installer\n";
  auto client = service.client();
  auto get = [&](const std::string& url) {
    auto reply = client->send(account::http::Request(account::http::Method::get, url));
    // EXPECT and not ASSERT, since ASSERT returns without a value and this lambda has to return a
    // string. A missing reply yields an empty one.
    EXPECT_TRUE(reply && reply->status == 200);
    return reply ? std::string(reply->body.reveal()) : std::string();
  };
  for (const char* algorithm : {"ED", "Ed"}) {
    service.set_update_release(
        {{"version", "0.2.0"}, {"notes", nullptr}, {"package", test::base64(package)}, {"algorithm", algorithm}});
    const Json manifest = json::parse_object(get(service.base_url() + std::string(kManifestPath))).value();
    const Json& entry = manifest["platforms"][std::string(platform_name())];
    const auto signature = minisign::decode_base64(entry["signature"].get<std::string>());
    const auto key = minisign::decode_base64(service.update_key());
    ASSERT_TRUE(signature && key) << algorithm;
    EXPECT_EQ(get(entry["url"].get<std::string>()), package) << algorithm;
    EXPECT_TRUE(minisign::verify(*key, *signature, package).has_value()) << algorithm;
    EXPECT_TRUE(test::minisign_tool_verifies(*key, package, *signature)) << algorithm;
    // The added space must make the verification fail, which shows that the success above was not
    // a verifier that accepts anything.
    EXPECT_FALSE(test::minisign_tool_verifies(*key, package + " ", *signature)) << algorithm;
  }
}

// --- Waiting for quiet jobs -----------------------------------------------------------------

// A job's sync engine as far as the waits see it: a pass runs on each wake-up and every 15 s (every
// second while files wait) and completes the scans asked for so far; a saved file is uploaded
// once it has been left alone for 3 s, unless uploads are held (a paused job).
class FakeSyncLoop {
 public:
  // The clock is kept by reference and must outlive the loop. The thread is started in the
  // constructor body, when the members it uses are ready.
  FakeSyncLoop(runtime::Clock& clock, std::shared_ptr<sync::SyncShared> shared, bool hold_uploads)
      : m_clock(clock), m_shared(std::move(shared)), m_hold(hold_uploads) {
    m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
  }

  // What the folder watcher does for a saved file.
  void save(std::string path) {
    {
      // The time is noted before the path is listed as pending, because a pass that met a path
      // without a time would read a default one and might treat the file as long left alone.
      // Saving a path again restarts its three seconds.
      std::lock_guard g(m_mutex);
      m_first_seen[path] = m_clock.now();
    }
    {
      auto status = m_shared->status.lock();
      std::vector<std::string> waiting(status->pending.begin(), status->pending.end());
      waiting.push_back(std::move(path));
      status->pending = std::move(waiting);
      status->phase = sync::Phase::syncing;
    }
    // Asked for last, with both locks released, so the pass that answers it already finds the file
    // in the list.
    sync::request_scan(*m_shared);
  }

  std::vector<std::string> uploaded() const {
    std::lock_guard g(m_mutex);
    return m_uploaded;
  }

  // Every scan asked for so far has had its pass.
  bool caught_up() const {
    // Says only that the passes were run, not that files were uploaded: a pass completes its scan
    // even when it leaves files waiting.
    auto status = m_shared->status.lock();
    return status->completed_scan >= status->requested_scan;
  }

 private:
  void run(std::stop_token stop) {
    while (!stop.stop_requested()) {
      // The status lock lives only to the end of this statement, so it is not held during the
      // sleep below, when `save` and the wait under test need it.
      const bool waiting = !m_shared->status.lock()->pending.empty();
      m_shared->wake_signal.wait_for(m_clock, waiting ? std::chrono::seconds(1) : std::chrono::seconds(15), stop);
      pass();
    }
  }

  // Takes `m_mutex` first and the status second; code that needs both must keep this order.
  // Holding the status throughout makes the new list, scan number and phase visible together.
  void pass() {
    std::lock_guard g(m_mutex);
    auto locked = m_shared->status.lock();
    sync::SyncStatus& status = *locked;
    std::vector<std::string> left;
    for (const auto& path : status.pending) {
      // With a pass each second, a file saved at 0 s stays in the list at 1 s and 2 s and is
      // uploaded at 3 s. With uploads held it stays for good.
      if (!m_hold && m_clock.now() - m_first_seen[path] >= std::chrono::seconds(3))
        m_uploaded.push_back(path);
      else
        left.push_back(path);
    }
    status.pending = left;
    status.completed_scan = status.requested_scan;
    status.phase = left.empty() ? sync::Phase::idle : m_hold ? sync::Phase::paused : sync::Phase::syncing;
  }

  runtime::Clock& m_clock;
  std::shared_ptr<sync::SyncShared> m_shared;
  bool m_hold;
  mutable std::mutex m_mutex;
  std::map<std::string, runtime::TimePoint> m_first_seen;
  std::vector<std::string> m_uploaded;
  // Declared last and so destroyed first: its destructor asks the thread to stop and joins it
  // while the mutex and the lists still exist.
  std::jthread m_thread;
};

// Returns the shared state because the job itself moves into the workspace, and the caller needs
// the state to attach a loop. An active job replaces the one in that slot, while background jobs
// add up.
std::shared_ptr<sync::SyncShared> add_job(workspace::Workspace& w, bool active, StorageMode mode,
                                          sync::SyncStatus status) {
  auto job = std::make_unique<workspace::JobRuntime>();
  job->mode = mode;
  job->shared = sync::make_sync_shared();
  *job->shared->status.lock() = std::move(status);
  auto shared = job->shared;
  if (active)
    *w.active.lock() = std::move(job);
  else
    w.background.lock()->push_back(std::move(job));
  return shared;
}

sync::SyncStatus idle() {
  sync::SyncStatus s;
  s.phase = sync::Phase::idle;
  return s;
}

TEST(WaitUpdatesQuiet, SucceedsOnceEveryJobIsQuietAndRefusesOnTroubleOrAfterThirtySeconds) {
  using namespace std::chrono_literals;
  sync::SyncStatus with_error = idle();
  with_error.errors.push_back({"a.txt", "Yüklenemedi."});
  sync::SyncStatus with_problem = idle();
  with_problem.problem = "Klasöre erişilemiyor.";
  sync::SyncStatus pending_paused = idle();
  pending_paused.phase = sync::Phase::paused;
  pending_paused.pending = {"b.txt"};
  sync::SyncStatus busy = idle();
  // Work in progress without any trouble: in network mode it must not delay the answer, and beside
  // a job with an error it must not hide the refusal.
  busy.phase = sync::Phase::syncing;
  busy.scanning = true;

  // With `none` nobody completes a requested scan, so the status stays as the row set it.
  enum class Loop { none, runs, holds_uploads };
  struct Job {
    bool active;
    StorageMode mode;
    sync::SyncStatus status;
    Loop loop;
  };
  struct Case {
    const char* what;
    std::vector<Job> jobs;
    bool succeeds;
    // Zero means an answer at the first or second look; 30 s is the limit after which the wait
    // gives up. Trouble such as an error row is refused at once and does not use up the limit.
    runtime::Duration waited;  // fake time that passes before the answer
  } cases[] = {
      {"no job", {}, true, 0s},
      {"a job in network mode only", {{true, StorageMode::network, busy, Loop::none}}, true, 0s},
      {"jobs that finish the requested pass",
       {{true, StorageMode::tolvu, idle(), Loop::runs}, {false, StorageMode::tolvu, idle(), Loop::runs}},
       true,
       0s},
      {"an error row in a background job",
       {{true, StorageMode::tolvu, busy, Loop::none}, {false, StorageMode::tolvu, with_error, Loop::none}},
       false,
       0s},
      {"a problem", {{true, StorageMode::tolvu, with_problem, Loop::runs}}, false, 0s},
      {"a paused job with a waiting file",
       {{false, StorageMode::tolvu, pending_paused, Loop::holds_uploads}},
       false,
       30s},
      {"a job whose loop never completes the pass", {{true, StorageMode::tolvu, idle(), Loop::none}}, false, 30s},
  };
  for (const auto& c : cases) {
    // Declared before the workspace and the loops, so the loops are joined before the clock they
    // sleep on goes away.
    runtime::FakeClock clock;
    workspace::Workspace w;
    std::vector<std::unique_ptr<FakeSyncLoop>> loops;
    for (const auto& job : c.jobs) {
      auto shared = add_job(w, job.active, job.mode, job.status);
      if (job.loop != Loop::none)
        loops.push_back(std::make_unique<FakeSyncLoop>(clock, shared, job.loop == Loop::holds_uploads));
    }
    const auto start = clock.now();
    // The wait needs a thread of its own, as this one has to move the clock. The number of
    // sleepers expected is therefore this wait plus one for each loop.
    auto result = std::async(std::launch::async, [&] { return wait_updates_quiet(w, clock); });
    // Time moves only while the wait sleeps between its looks and every loop has run its pass.
    auto loops_caught_up = [&] {
      // True for a row without loops, where time may move as soon as the wait itself sleeps.
      return std::all_of(loops.begin(), loops.end(), [](const auto& loop) { return loop->caught_up(); });
    };
    while (result.wait_for(0ms) != std::future_status::ready) step(clock, 1 + loops.size(), loops_caught_up);
    const auto answer = result.get();
    EXPECT_EQ(answer.has_value(), c.succeeds) << c.what;
    if (!answer) {
      EXPECT_EQ(answer.error(), kJobsNotQuiet) << c.what;
    }
    // A pass may finish just after the first look; the answer then comes at the second.
    if (c.waited == 0s) {
      EXPECT_LE(clock.now() - start, kQuietPoll) << c.what;
    } else {
      // Can be compared exactly, because each step ends at a deadline and real delays do not
      // count.
      EXPECT_EQ(clock.now() - start, c.waited) << c.what;
    }
  }
}

TEST_F(UpdatesTest, FileSavedDuringTheDownloadIsUploadedBeforeTheInstallerStarts) {
  auto& clock = app.clock();
  for (const bool uploads_held : {false, true}) {
    SCOPED_TRACE(uploads_held ? "uploads held: refused" : "uploads go on: installed");
    const fs::path args_file = app.root() / (uploads_held ? "args-held" : "args");
    // Takes the active slot over from the first round, so the second round waits only for its own
    // job.
    auto shared = add_job(app.workspace(), true, StorageMode::tolvu, idle());
    FakeSyncLoop loop(clock, shared, uploads_held);
    std::vector<std::string> uploaded_at_end;
    auto c = config(service.update_key());
    // Copies the uploads at the moment the process would end, which proves their order and not
    // merely that they happened. It refers to locals of this round, so the command must be over
    // before the round ends.
    c.end_process = [&](int code) {
      uploaded_at_end = loop.uploaded();
      ended = code;
    };
    app.enable_updates(c);
    ended = -1;
    offer("0.2.0", recording_installer(args_file));
    ASSERT_TRUE(app.call("check_update").has_value());
    // Sets the package count back to zero, so that a count of 1 below means this round's download
    // has begun.
    service.clear_requests();
    // Holds the package back for 1.5 s of real time, which leaves room to save a file while the
    // command is downloading.
    service.fault({{"path", kPackagePath}, {"delayMs", 1500}});

    auto answer = std::async(std::launch::async, [&] { return app.call("install_update"); });
    bool saved = false;
    while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      if (!saved && requests(kPackagePath) == 1) {
        loop.save("Çizimler/plan.dwg");  // while the package is on its way
        saved = true;
      }
      // The clock stands still while the package downloads (the command waits on no timer then),
      // so the file is certainly still waiting when the download ends.
      step(clock, 2, [&] { return loop.caught_up(); });
    }
    // If the command had ended before its download was seen, no file would have been saved and the
    // checks below would prove nothing.
    ASSERT_TRUE(saved);
    if (uploads_held) {
      EXPECT_EQ(compact(answer.get()), "failure: " + std::string(kJobsNotQuiet));
      EXPECT_EQ(ended, -1);
      EXPECT_TRUE(loop.uploaded().empty());
      EXPECT_FALSE(fs::exists(args_file));
    } else {
      EXPECT_EQ(compact(answer.get()), kProcessEnded);
      EXPECT_EQ(ended, 0);
      EXPECT_EQ(uploaded_at_end, std::vector<std::string>{"Çizimler/plan.dwg"});
      EXPECT_TRUE(eventually([&] { return fs::exists(args_file); }));
    }
    service.clear_faults();
  }
}

// --- The real end of the process --------------------------------------------------------------

std::string g_exit_marker;

TEST(UpdaterDeathTest, StartsTheInstallerAndEndsWithCodeZeroWithoutExitHandlers) {
  // Forked as it is, so the child writes where this test looks.
  GTEST_FLAG_SET(death_test_style, "fast");
  test::TempDir dir;
  const test::MinisignKey key;
  const fs::path args_file = dir.path() / "args";
  // Kept in a global because `std::atexit` takes a plain function, and a lambda with captures
  // cannot become one.
  g_exit_marker = (dir.path() / "exit-handler-ran").string();
  const std::string package = recording_installer(args_file);

  // Leaves `end_process` unset, so the real end of the process is used. No service is needed:
  // release and package are handed to `install` directly.
  UpdaterConfig c;
  c.endpoint = "https://127.0.0.1:9/desktop/updates/latest.json";
  c.pubkey = key.setting();
  c.install_mode = "passive";
  c.current_version = "0.1.7";
  c.program_args = {"--kelpo-action=open-drive"};
  c.temp_dir = dir.path();
  const auto updater = Updater::build(c);
  ASSERT_TRUE(updater.has_value()) << updater.error();
  const Release release{"0.2.0", std::nullopt, "https://127.0.0.1:9/p", test::base64(key.sign(package))};

  // The body runs in a forked child. If `install` came back, the child would end with code 3 and
  // fail the expected 0; an end through `std::exit` would run the handler and leave the marker
  // file that is looked for below.
  EXPECT_EXIT(
      {
        std::atexit([] { test::write_text(g_exit_marker, "ran"); });
        const auto installed = updater->install(release, package);
        std::fprintf(stderr, "install returned: %s\n", installed ? "success" : installed.error().c_str());
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "");
  // The installer outlives the child that started it, so its file may appear only after the child
  // has ended.
  ASSERT_TRUE(eventually([&] { return fs::exists(args_file); }));
  EXPECT_EQ(test::read_text(args_file), "--passive\n--kelpo-action=open-drive\n");
  EXPECT_FALSE(fs::exists(g_exit_marker));
}

}  // namespace
}  // namespace kelpo::core::updates
