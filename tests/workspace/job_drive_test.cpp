/*
 * Puts an active job's folder on a drive letter and takes it off again, by a substitution for a
 * local job and through a share task for a network job. The mount tests share a fixture holding a
 * workspace with one active job. A mount shows in several places that have to agree: the drive
 * table, the bookmark label, the workspace's mapping and problem text, and the drive in the resume
 * record, so the tests compare these after each change. The last two tests need no workspace and
 * check the label text, the JSON replies and the rewriting of the record.
 */
#include "workspace/job_drive.hpp"

#include <gtest/gtest.h>

#include "support/computer.hpp"
#include "support/desktop.hpp"
#include "workspace/resume.hpp"

namespace kelpo::workspace {
namespace {

namespace fs = std::filesystem;
using json::Json;
using test::read_text;
using test::write_text;

// Compact and in the member order of the writer, because the last test rewrites this record and
// compares the file with it byte for byte.
constexpr const char* kResume =
    R"({"company":{"tenantId":"t","tenantName":"Kelpo"},"job":{"id":"j","orderNumber":"SO-12","customerName":"A"},"drive":null})";

// A workspace with an active job in the local cache, on a drive table and bookmarks file of its
// own.
struct DriveFixture : ::testing::Test, test::Computer {
  // The base class Computer is built before these members, so its data, dir and drives can be used
  // here. The members also build on each other: job_folder needs cache, so their order matters.
  fs::path cache = *data.cache();
  fs::path job_folder = cache / "t" / "Müşteriler" / "Acme" / "2024" / "SO-12";
  // Lies outside the cache, so a letter pointing here counts as a mapping of the user and not as
  // one left behind by a job.
  fs::path elsewhere = dir.path() / "usb";
  platform::DriveTable* table = drives.get();
  fs::path resume = *data.resume();
  Workspace ws;
  // Local jobs mount without a share task; the network test sets env.share_task before its first
  // mount.
  MountEnvironment env{user_platform, {}};

  DriveFixture() {
    // The substitution needs an existing target: once this folder is removed, a mount fails with
    // "bağlanamadı".
    fs::create_directories(job_folder);
    fs::create_directories(elsewhere);
    write_text(job_folder / "a.txt", "job file");
    write_text(resume, kResume);
    auto job = std::make_unique<JobRuntime>();
    job->tenant_id = "t";
    job->job_id = "j";
    job->order_number = "SO-12";
    job->folder = job_folder;
    // The network test reads the problem text of a failed connection from this shared sync state.
    job->shared = sync::make_sync_shared();
    *ws.active.lock() = std::move(job);
  }

  // Looks the bookmark up by the letter's path, so nullopt means that no bookmark points at the
  // letter.
  std::optional<std::string> label(char letter) {
    return test::bookmark_name(*desktop.bookmarks.file(), table->letter_path(letter));
  }
  std::optional<std::string> resume_drive() { return parse_resume(read_text(resume)).value().drive; }
  // A refused mount is still a value, with mounted false and a message. Only an error result fails
  // the expectation here, and the caller then gets an empty MountResult to compare instead of a
  // crash.
  MountResult mount(char letter) {
    auto r = mount_job_drive(ws, env, letter, "SO-12");
    EXPECT_TRUE(r.has_value()) << r.error().text;
    return r.value_or(MountResult{});
  }
};

// Follows one job through a first mount, a repeat on the same letter and a move from Y to X. The
// job holds one letter at a time, so moving must take the old substitution, its link and its
// bookmark away.
TEST_F(DriveFixture, MapAndRemap) {
  EXPECT_EQ(mount('Y'), (MountResult{true, "Y", std::nullopt, "Y: sürücüsü bağlandı."}));
  EXPECT_EQ(table->subst_target('Y'), job_folder.string());
  EXPECT_EQ(read_text(table->letter_path('Y') / "a.txt"), "job file");  // the letter is a real path
  EXPECT_EQ(label('Y'), "Kelpo – SO-12");
  EXPECT_TRUE(std::holds_alternative<DriveLocal>(ws.drive_mapping()));
  EXPECT_EQ(ws.drive_problem(), std::nullopt);
  const auto record = parse_resume(read_text(resume)).value();
  EXPECT_EQ(record.drive, "Y");
  EXPECT_EQ(record.company->tenant_name, "Kelpo");  // company and job are kept
  EXPECT_EQ(record.job->order_number, "SO-12");

  // The same letter again: released and made again.
  EXPECT_TRUE(mount('Y').mounted);
  EXPECT_EQ(table->subst_target('Y'), job_folder.string());

  // Another letter: the old one goes with its label.
  EXPECT_EQ(mount('X'), (MountResult{true, "X", std::nullopt, "X: sürücüsü bağlandı."}));
  EXPECT_EQ(table->subst_target('Y'), std::nullopt);
  // symlink_status looks at the link itself. Plain exists would follow it and also report false
  // for a link left dangling.
  EXPECT_FALSE(fs::exists(fs::symlink_status(table->letter_path('Y'))));
  EXPECT_EQ(label('Y'), std::nullopt);
  EXPECT_EQ(table->subst_target('X'), job_folder.string());
  EXPECT_EQ(resume_drive(), "X");
}

// A letter whose target lies outside the cache is refused, and its substitution and bookmark stay
// as the user made them.
TEST_F(DriveFixture, ALetterHeldByAnotherMappingIsLeftAlone) {
  ASSERT_TRUE(mount('X').mounted);
  ASSERT_TRUE(table->subst('Z', elsewhere));
  // The user's own bookmark of the letter.
  write_text(*desktop.bookmarks.file(), platform::file_uri(table->letter_path('Z')) + " USB\n");

  // Y is suggested although X is free again as well: of the two, the one nearer the end of the
  // alphabet is offered.
  EXPECT_EQ(mount('Z'),
            (MountResult{false, std::nullopt, "Y", "Z: sürücüsü kullanımda. Y: harfini deneyebilirsiniz."}));
  EXPECT_EQ(table->subst_target('Z'), elsewhere.string());
  EXPECT_EQ(label('Z'), "USB");
  // The earlier mapping was released first, so the job has no letter now.
  EXPECT_EQ(table->subst_target('X'), std::nullopt);
  EXPECT_TRUE(std::holds_alternative<DriveNone>(ws.drive_mapping()));
  EXPECT_EQ(ws.drive_problem(), "Z: sürücüsü kullanımda. Y: harfini deneyebilirsiniz.");
  EXPECT_EQ(resume_drive(), "X");  // untouched by a failed attempt

  // D to Y join Z, which is still held from above. A, B and C are not filled here, yet no
  // suggestion is made, so the result has neither letter nor suggestion.
  for (char l = 'D'; l <= 'Y'; ++l) ASSERT_TRUE(table->subst(l, elsewhere));
  EXPECT_EQ(mount('Z'),
            (MountResult{false, std::nullopt, std::nullopt, "Z: sürücüsü kullanımda ve boş harf bulunamadı."}));

  // A successful mount clears the problem.
  ASSERT_TRUE(table->unsubst('Q'));
  EXPECT_TRUE(mount('Q').mounted);
  EXPECT_EQ(ws.drive_problem(), std::nullopt);
}

// V points at the folder of another company's job. Its target is still inside the cache, so it is
// replaced without asking, unlike the Z of the test above, whose target was outside.
TEST_F(DriveFixture, AStaleMappingIntoTheCacheIsTakenOver) {
  fs::create_directories(cache / "t2" / "Müşteriler" / "B" / "2023" / "SO-1");
  ASSERT_TRUE(table->subst('V', cache / "t2" / "Müşteriler" / "B" / "2023" / "SO-1"));
  EXPECT_EQ(mount('V'), (MountResult{true, "V", std::nullopt, "V: sürücüsü bağlandı."}));
  EXPECT_EQ(table->subst_target('V'), job_folder.string());
}

// Tells the two kinds of failure apart. A substitution that fails is a normal result with a
// suggestion, and its text is kept as the drive problem; a missing data folder or a missing active
// job is an error result.
TEST_F(DriveFixture, FailuresBeforeAndDuringMapping) {
  fs::remove_all(job_folder);  // the substitution itself fails
  EXPECT_EQ(mount('Y'), (MountResult{false, std::nullopt, "Z", "Y: sürücüsü bağlanamadı."}));
  EXPECT_EQ(ws.drive_problem(), "Y: sürücüsü bağlanamadı.");

  const auto nowhere = platform::DataFolder::none();
  // The same computer with only the data folder exchanged, so the error can come from nothing
  // else.
  const runtime::UserPlatform without_data_folder{nowhere, desktop, credentials, *table, shares, clock};
  const MountEnvironment without_data{without_data_folder, {}};
  EXPECT_EQ(mount_job_drive(ws, without_data, 'Y', "SO-12").error().text, "Yerel önbellek konumu bulunamadı.");

  ws.active.lock()->reset();
  EXPECT_EQ(mount_job_drive(ws, env, 'Y', "SO-12").error().text, "Önce bir iş seçin.");
}

// Releasing removes the letter, its bookmark, the mapping and the problem text, but leaves the
// job's files in place.
TEST_F(DriveFixture, AMountIsUndoneAtCleanUp) {
  ASSERT_TRUE(mount('Y').mounted);
  // Planted after the successful mount, which would have cleared it, so the check below proves
  // that the release itself clears the text.
  ws.set_drive_problem("old");
  release_job_drive(ws, user_platform);
  EXPECT_EQ(table->subst_target('Y'), std::nullopt);
  EXPECT_FALSE(fs::exists(fs::symlink_status(table->letter_path('Y'))));
  EXPECT_EQ(label('Y'), std::nullopt);
  EXPECT_EQ(ws.drive_problem(), std::nullopt);
  EXPECT_TRUE(std::holds_alternative<DriveNone>(ws.drive_mapping()));
  EXPECT_EQ(read_text(job_folder / "a.txt"), "job file");

  // Without a cache folder to compare with, a substitution is never taken down.
  ASSERT_TRUE(mount('Y').mounted);
  const auto nowhere = platform::DataFolder::none();
  release_job_drive(ws, {nowhere, desktop, credentials, *table, shares, clock});
  EXPECT_EQ(table->subst_target('Y'), job_folder.string());
  // The workspace forgets its mapping even though the letter stays in the table.
  EXPECT_TRUE(std::holds_alternative<DriveNone>(ws.drive_mapping()));
}

// The connection is set up by hand instead of through a mount. The mapping's remote equals the
// table's, so the letter still belongs to the job and may be disconnected.
TEST_F(DriveFixture, ShareReleaseWithoutForce) {
  ASSERT_TRUE(table->connect('N', "\\\\srv\\isler\\a", elsewhere));
  places::set_drive_label(desktop.bookmarks, *table, 'N', "Kelpo – 1");
  // Without this check the missing label at the end could also mean that it was never set.
  ASSERT_EQ(label('N'), "Kelpo – 1");
  ws.exchange_drive_mapping(DriveShare{'N', "\\\\srv\\isler\\a", "srv"});
  ws.set_drive_problem("kept");
  ASSERT_TRUE(release_network_drive(ws, user_platform).has_value());
  EXPECT_EQ(table->connection('N'), std::nullopt);
  EXPECT_EQ(label('N'), std::nullopt);
  EXPECT_TRUE(std::holds_alternative<DriveNone>(ws.drive_mapping()));
  EXPECT_EQ(ws.drive_problem(), "kept");  // only the local release clears it
}

TEST_F(DriveFixture, NetworkJobsConnectThroughTheShareTask) {
  // Stored under the server and user that the share below names; the mount has to find this
  // password and hand it to the task.
  ASSERT_TRUE(credentials.write("srv", "ali", Secret("pw")).has_value());
  (*ws.active.lock())->share = ShareTexts{*places::normalize_network_root("\\\\srv\\isler"), "ali", ""};
  (*ws.active.lock())->mode = StorageMode::network;
  // Holds copies, because the folder arrives as a view and the share and password as references
  // that are only good during the call.
  struct Call {
    char letter;
    std::string root, folder, user, password;
  };
  std::vector<Call> calls;
  Result<void> answer;
  // Stands in for the real connection: it records the call, then either returns the planned
  // failure or connects the letter in the drive table, with the job folder as both remote name and
  // target.
  env.share_task = [&](char letter, const ShareTexts& share, std::string_view folder,
                       const std::optional<Secret>& password) -> Result<void> {
    calls.push_back({letter, share.root.root, std::string(folder), share.user, std::string(password->reveal())});
    if (!answer) return answer;
    if (!table->connect(letter, std::string(folder), job_folder)) return fail("in use");
    return {};
  };

  answer = fail("Y: sürücüsü kullanımda. X: harfini deneyebilirsiniz.");
  // The task's own text becomes the message, the job's sync problem and the drive problem. The
  // suggestion member stays empty, even though the text itself names a letter.
  EXPECT_EQ(mount('Y'), (MountResult{false, std::nullopt, std::nullopt, answer.error().text}));
  EXPECT_EQ(clone_sync_status(*(*ws.active.lock())->shared).problem, answer.error().text);
  EXPECT_EQ(ws.drive_problem(), answer.error().text);

  answer = {};
  EXPECT_EQ(mount('Y'), (MountResult{true, "Y", std::nullopt, "Y: sürücüsü bağlandı."}));
  // Checked with ASSERT because calls[1] is read next. Call 0 was the failed attempt, call 1 the
  // successful one.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].letter, 'Y');
  EXPECT_EQ(calls[1].root, "\\\\srv\\isler");
  EXPECT_EQ(calls[1].folder, job_folder.string());
  EXPECT_EQ(calls[1].password, "pw");
  EXPECT_EQ(clone_sync_status(*(*ws.active.lock())->shared).problem, std::nullopt);
  EXPECT_EQ(ws.drive_problem(), std::nullopt);
  const auto mapping = ws.drive_mapping();
  ASSERT_TRUE(std::holds_alternative<DriveShare>(mapping));
  EXPECT_EQ(std::get<DriveShare>(mapping).remote, job_folder.string());
  EXPECT_EQ(label('Y'), "Kelpo – SO-12");
  EXPECT_EQ(resume_drive(), "Y");

  // An exception from the task does not escape the mount; it turns into an error with a general
  // text.
  env.share_task = [](char, const ShareTexts&, std::string_view, const std::optional<Secret>&) -> Result<void> {
    throw std::runtime_error("task died");
  };
  EXPECT_EQ(mount_job_drive(ws, env, 'X', "SO-12").error().text, "Sürücü bağlanamadı.");
  // The throwing task is still set. Getting the keychain's text instead of the general one shows
  // that the password is read before the task runs.
  credentials.fail_all(true);
  EXPECT_EQ(mount_job_drive(ws, env, 'X', "SO-12").error().text, "Masaüstü anahtarlığı okunamadı.");
}

// Control characters are dropped, the text is cut to 40 characters and blanks at the ends go. 39
// blanks and "ab" therefore give "a": trimming first would have kept "ab". When nothing remains,
// the label is "Kelpo" without the dash.
TEST(DriveLabel, TextAndRecords) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"SO-12", "Kelpo – SO-12"},
      {std::string(60, 'a'), "Kelpo – " + std::string(40, 'a')},
      {"  SO\x01-\u009F12\t ", "Kelpo – SO-12"},
      {std::string(39, ' ') + "ab", "Kelpo – a"},  // cut after 40 characters, then trimmed
      {"\x01\x02  \x7f", "Kelpo"},
      {"", "Kelpo"},
  };
  for (const auto& c : cases) EXPECT_EQ(drive_label_text(c.in), c.out) << c.in;

  EXPECT_EQ(json::dump_compact(mount_result_json({false, std::nullopt, "X", "m"})),
            R"({"mounted":false,"letter":null,"suggestion":"X","message":"m"})");
  Json reply = Json::object();
  reply["opened"] = nullptr;
  // Adds a "drive" member to the reply and keeps what is already there, here "opened".
  drive_status(reply, DriveStatus{"Y", false, "sorun"});
  EXPECT_EQ(json::dump_compact(reply), R"({"opened":null,"drive":{"letter":"Y","matches":false,"problem":"sorun"}})");
}

// Broken JSON and a failed read are different cases: text that does not parse is replaced by a
// fresh record, while a file that cannot be read is left alone.
TEST(ResumeDrive, KeepsTheRecordAndNeverOverwritesAnUnreadableOne) {
  test::TempDir dir;
  const auto data = platform::DataFolder::at(dir.path() / "data");
  const auto file = *data.resume();
  set_resume_drive(data, "Y");
  EXPECT_EQ(read_text(file), R"({"company":null,"job":null,"drive":"Y"})");
  write_text(file, kResume);
  set_resume_drive(data, std::nullopt);
  EXPECT_EQ(read_text(file), kResume);  // already without a drive: written the same
  write_text(file, "{broken");
  set_resume_drive(data, "Z");
  EXPECT_EQ(read_text(file), R"({"company":null,"job":null,"drive":"Z"})");

  fs::remove(file);
  fs::create_symlink("/proc/self/mem", file);  // there, but every read fails
  set_resume_drive(data, "Y");
  // Replacing the file would have put a regular file where the link is, so a surviving link means
  // nothing was written over it.
  EXPECT_TRUE(fs::is_symlink(file));
  set_resume_drive(platform::DataFolder::none(), "Y");  // nowhere to write: nothing happens
}

}  // namespace
}  // namespace kelpo::workspace
