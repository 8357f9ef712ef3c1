// The connection diagnosis on a local folder standing in for a job folder on a share: what it
// answers, that it reads back what it wrote, that its test folder never stays behind, and that
// one diagnosis runs at a time and none writes on the live server.

#include "places/network_diag.hpp"

#include <atomic>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/fake_clock.hpp"
#include "support/temp_dir.hpp"

namespace kelpo::places {
namespace {
namespace fs = std::filesystem;
using test::TempDir;
using test::write_text;

// The fraction may be absent, but if present it has 3, 6 or 9 digits. UTC must be written as
// +00:00, so a closing Z would fail.
const std::regex kCheckedAt(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00)");

// A directory iterator gives no fixed order, so the names are sorted before they are compared with
// a fixed list. Subfolders are listed but not entered.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The prefix goes into the pattern unescaped, so a regex metacharacter in it would be read as one.
std::string test_folder_pattern() { return std::string(kTestFolderPrefix) + "[0-9a-f]{32}"; }

// Every test starts with a job folder that holds exactly one subfolder, so a longer listing
// afterwards means the diagnosis left something behind. The flag is handed to each call and must
// be false again once that call has ended.
class Diagnosis : public ::testing::Test {
 protected:
  // Nothing else makes the job folder: it comes into being as a parent of this file.
  void SetUp() override { write_text(job() / "01 - Gelen Dosyalar" / "a.pdf", "A"); }
  fs::path job() const { return dir.path() / "Müşteriler" / "Acme" / "2026" / "S-1"; }

  // The fixed false says the folder is not on the live server; the tests of that refusal call
  // diagnose_job_folder themselves.
  Result<DiagnosticsResult, std::string> run(bool write, const SpeedTestHooks& hooks = {}) {
    return diagnose_job_folder(job(), false, write, running, runtime::real_clock(), hooks);
  }

  TempDir dir;
  // Atomic because one test reads it, and starts further calls on it, while a diagnosis runs on
  // another thread.
  std::atomic<bool> running{false};
};

TEST(LiveServer, IsTheHostOfTheFolderWhateverItsSlashes) {
  const std::string live(kLiveServerAddress);
  struct Case {
    std::string folder;
    bool live;
  };
  // Only a whole host name counts: the address with a 0 added is another host, and the address as
  // a folder inside a local path is no host at all.
  const Case cases[] = {
      {"\\\\" + live + "\\isler\\Müşteriler", true},
      {"//" + live + "/isler/Müşteriler", true},
      {"\\\\?\\UNC\\" + live + "\\isler", true},
      {"//?/UNC/" + live + "/isler", true},
      {"\\\\" + live, true},
      {"\\\\192.168.1.51\\isler", false},
      {"\\\\" + live + "0\\isler", false},
      {"\\\\dosya-sunucu\\isler", false},
      {"Y:\\Müşteriler", false},
      {"/srv/" + live + "/isler", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_live_server(c.folder), c.live) << c.folder;
  // The cases are built from the constant and would follow any change to it, so its length is
  // checked apart from them.
  EXPECT_EQ(live.size(), 12u);
}

TEST_F(Diagnosis, WithoutWritingOnlyTheAccessTimeIsMeasured) {
  auto result = run(false);
  ASSERT_TRUE(result) << result.error();
  // Zero is allowed, as a real clock may see no time pass on a fast local folder.
  EXPECT_GE(result->access_ms, 0.0);
  EXPECT_FALSE(result->write_bytes_per_second);
  EXPECT_FALSE(result->read_bytes_per_second);
  EXPECT_EQ(result->bytes, 0u);
  EXPECT_TRUE(std::regex_match(result->checked_at, kCheckedAt)) << result->checked_at;
  const auto json = diagnostics_json(*result);
  // The 12 characters are the opening brace, the quoted key and its colon.
  EXPECT_EQ(json.dump().substr(0, 12), R"({"accessMs":)");
  EXPECT_TRUE(json["writeBytesPerSecond"].is_null());
  EXPECT_TRUE(json["readBytesPerSecond"].is_null());
  EXPECT_EQ(entries(job()), std::vector<std::string>{"01 - Gelen Dosyalar"});
  EXPECT_FALSE(running.load());
}

TEST_F(Diagnosis, TheWriteTestWritesReadsAndRemovesItsFolder) {
  std::string seen_folder;
  std::uintmax_t seen_size = 0;
  SpeedTestHooks hooks;
  // The hook runs after the payload is written and before it is read back. This is the one moment
  // the test folder can be looked at, since it is gone when run returns.
  hooks.after_write = [&](const fs::path& test_folder) {
    seen_folder = test_folder.filename().string();
    EXPECT_EQ(test_folder.parent_path(), job());
    EXPECT_EQ(entries(test_folder), std::vector<std::string>{"payload.tmp"});
    seen_size = fs::file_size(test_folder / "payload.tmp");
  };
  auto result = run(true, hooks);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(std::regex_match(seen_folder, std::regex(test_folder_pattern()))) << seen_folder;
  EXPECT_EQ(seen_size, kPayloadBytes);
  // 8,388,608 bytes are 8 x 1024 x 1024, the size the hook saw on disk.
  EXPECT_EQ(result->bytes, 8'388'608u);
  ASSERT_TRUE(result->write_bytes_per_second && result->read_bytes_per_second);
  EXPECT_GT(*result->write_bytes_per_second, 0.0);
  EXPECT_GT(*result->read_bytes_per_second, 0.0);
  EXPECT_EQ(entries(job()), std::vector<std::string>{"01 - Gelen Dosyalar"});
  EXPECT_FALSE(running.load());
}

TEST_F(Diagnosis, AClockThatSawNoTimePassGivesFiniteSpeeds) {
  // This clock stands still, so the elapsed time is 0 and is raised to 0.000001 s before the
  // division. The speed is then 8,388,608 / 0.000001, about 8.4e12 bytes per second, where a plain
  // division would give infinity, which JSON cannot hold.
  runtime::FakeClock clock;
  auto result = diagnose_job_folder(job(), false, true, running, clock);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->access_ms, 0.0);
  EXPECT_EQ(*result->write_bytes_per_second, 8'388'608.0 / 0.000001);
  EXPECT_EQ(*result->read_bytes_per_second, 8'388'608.0 / 0.000001);
  EXPECT_EQ(result->checked_at, "2025-12-06T05:46:40+00:00");
  const auto json = diagnostics_json(*result);
  std::vector<std::string> keys;
  // The keys must come out in the order they were set; sorted by name, "bytes" would be second.
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"accessMs", "writeBytesPerSecond", "readBytesPerSecond", "bytes", "checkedAt"}));
  // The value is 0.0 here and must still be written as a float, not turned into an integer.
  EXPECT_TRUE(json["accessMs"].is_number_float());
  EXPECT_TRUE(json["writeBytesPerSecond"].is_number_float());
  EXPECT_TRUE(json["readBytesPerSecond"].is_number_float());
  EXPECT_EQ(json["bytes"], 8'388'608u);
  EXPECT_TRUE(json["bytes"].is_number_unsigned());
}

// Whatever goes wrong once the test folder exists, it is gone afterwards and the failure is
// the one answer.
TEST_F(Diagnosis, FailuresAfterTheTestFolderWasMadeStillRemoveIt) {
  struct Case {
    std::string label;
    std::function<void(const fs::path&)> meddle;
    std::string text;
  };
  const Case cases[] = {
      {"the payload reads back different",
       [](const fs::path& f) {
         // Opening for both reading and writing keeps the content; writing alone would cut the
         // file to nothing.
         std::fstream file(f / "payload.tmp", std::ios::in | std::ios::out | std::ios::binary);
         file.seekg(4'000'000);
         const char c = static_cast<char>(file.get());
         // The read moved the position on by one, and a file stream needs a seek between reading
         // and writing anyway.
         file.seekp(4'000'000);
         // XOR with a nonzero value is certain to change the byte. The size stays the same, so
         // only comparing the content can find this.
         file.put(static_cast<char>(c ^ 0x5a));
       },
       std::string(kReadDataDiffer)},
      {"the payload ends early", [](const fs::path& f) { fs::resize_file(f / "payload.tmp", 1000); },
       std::string(kReadTestFailed)},
      {"the payload is gone", [](const fs::path& f) { fs::remove(f / "payload.tmp"); },
       std::string(kReadTestNotStarted)},
      {"the payload became a link",
       [](const fs::path& f) {
         // The link leads to the untouched payload, so reading through it would succeed; the case
         // passes only if a link itself is refused.
         fs::rename(f / "payload.tmp", f.parent_path() / "moved.tmp");
         fs::create_symlink(f.parent_path() / "moved.tmp", f / "payload.tmp");
       },
       std::string(kReadTestNotStarted)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SpeedTestHooks hooks;
    hooks.after_write = c.meddle;
    auto result = run(true, hooks);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.text);
    // The link case parks the payload outside the test folder, where the diagnosis does not clean
    // up. For the other cases there is nothing to remove, and fs::remove then just returns false.
    fs::remove(job() / "moved.tmp");
    EXPECT_EQ(entries(job()), std::vector<std::string>{"01 - Gelen Dosyalar"});
    EXPECT_FALSE(running.load());
  }
}

// A share that lets the test folder be written but not emptied: the leftover is named, even
// though both speeds were measured; on a share by the remote name the user typed, not the
// desktop's local folder of the share.
TEST_F(Diagnosis, ATestFolderThatCannotBeRemovedIsNamed) {
  const std::string remote = "\\\\NAS\\İşler\\Müşteriler\\Acme\\2026\\S-1";
  for (const bool on_share : {false, true}) {
    SCOPED_TRACE(on_share ? "on a share" : "on a local folder");
    fs::path left;
    SpeedTestHooks hooks;
    hooks.after_write = [&](const fs::path& f) {
      left = f;
      // A file the diagnosis did not make keeps the folder from being removed. The check further
      // down shows that the payload is deleted and this file is spared.
      write_text(f / "başkasının.txt", "x");
    };
    auto result =
        diagnose_job_folder(job(), false, true, running, runtime::real_clock(), hooks, on_share ? remote : "");
    ASSERT_FALSE(result);
    // On a share the name is the remote path, a backslash and the test folder's own name;
    // otherwise it is the local path as the hook saw it.
    const std::string named = on_share ? remote + "\\" + left.filename().string() : left.string();
    EXPECT_EQ(result.error(),
              "Test kalıntısı temizlenemedi: " + named + ". Yalnız bu geçici test klasörünü kontrol edin.");
    EXPECT_EQ(entries(left), std::vector<std::string>{"başkasının.txt"});
    EXPECT_FALSE(running.load());
  }
}

TEST_F(Diagnosis, AJobFolderThatIsMissingOrNoFolderIsNotMeasured) {
  write_text(dir.path() / "dosya", "x");
  // The link leads to a good job folder and is refused all the same, so links are not followed
  // here.
  fs::create_directory_symlink(job(), dir.path() / "bağ");
  struct Case {
    fs::path folder;
    std::string text;
  };
  // A path that does not exist is reported as unreachable; one that exists but is no real folder
  // gets the other text.
  const Case cases[] = {
      {dir.path() / "yok", std::string(kJobFolderUnreachable)},
      {dir.path() / "dosya", std::string(kJobFolderMissing)},
      {dir.path() / "bağ", std::string(kJobFolderMissing)},
  };
  for (const auto& c : cases) {
    for (const bool write : {false, true}) {
      auto result = diagnose_job_folder(c.folder, false, write, running, runtime::real_clock());
      ASSERT_FALSE(result) << c.folder;
      EXPECT_EQ(result.error(), c.text) << c.folder;
      EXPECT_FALSE(running.load());
    }
  }
  EXPECT_EQ(entries(job()), std::vector<std::string>{"01 - Gelen Dosyalar"});
}

TEST_F(Diagnosis, OneAtATimeAndASecondCallIsRefusedUntilTheFirstEnds) {
  // The first promise tells that the diagnosis has reached its hook, the second holds it there
  // until the refusals have been checked.
  std::promise<void> inside;
  std::promise<void> go_on;
  auto go_on_future = go_on.get_future().share();
  SpeedTestHooks hooks;
  hooks.after_write = [&](const fs::path&) {
    inside.set_value();
    go_on_future.wait();
  };
  auto first = std::async(std::launch::async, [&] { return run(true, hooks); });
  // Without this wait the second call could start before the first had set the flag, and would
  // then run instead of being refused.
  inside.get_future().wait();
  EXPECT_TRUE(running.load());
  // Measuring the access time alone is refused as well, not only a second write test.
  for (const bool write : {false, true}) {
    auto second = run(write);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), kDiagnosisRunning);
  }
  // The live server's refusal comes first and leaves the running diagnosis alone.
  auto live = diagnose_job_folder(job(), true, true, running, runtime::real_clock());
  EXPECT_EQ(live.error(), kWriteTestOnLiveServer);
  EXPECT_TRUE(running.load());
  // The hook has to be let go before first.get(), which would otherwise wait for ever.
  go_on.set_value();
  auto ended = first.get();
  ASSERT_TRUE(ended) << ended.error();
  EXPECT_FALSE(running.load());
  EXPECT_TRUE(run(false));
}

TEST_F(Diagnosis, TheLiveServerIsNeverWrittenButItsAccessTimeIsMeasured) {
  auto refused = diagnose_job_folder(job(), true, true, running, runtime::real_clock());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kWriteTestOnLiveServer);
  // The refusal must not leave the flag set, or the access measurement that follows would be
  // turned away as already running.
  EXPECT_FALSE(running.load());
  auto access = diagnose_job_folder(job(), true, false, running, runtime::real_clock());
  ASSERT_TRUE(access) << access.error();
  EXPECT_EQ(access->bytes, 0u);
  EXPECT_EQ(entries(job()), std::vector<std::string>{"01 - Gelen Dosyalar"});
}

}  // namespace
}  // namespace kelpo::places
