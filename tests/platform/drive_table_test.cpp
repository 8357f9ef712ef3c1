/*
 * Checks the drive table that is kept in a folder as drives.json, with a symbolic link for each
 * connected letter. The tests change it through subst, connect and their opposites, then compare
 * the letters, the links and the saved file. Some write the file or the links by hand first, to
 * see that a damaged table is left alone and that links are put right when a sound table is read.
 */
#include <functional>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "platform/drives.hpp"
#include "support/other_user.hpp"
#include "support/temp_dir.hpp"

namespace kelpo::platform {
namespace {

namespace fs = std::filesystem;
using test::in_child_as_other_user;

// Contents that are no drive table: each must stop every change and stay.
const std::vector<std::string> kNotJson = {
    "", "not json", "{\"a\":{\"b\":\"1\"}", "\xEF\xBB\xBF{}", "[]", "{\"a\":1,\"a\":2}",
};

// Takes the cases by value, so the shared list stays as it is.
std::vector<std::string> with(std::vector<std::string> cases, std::initializer_list<std::string> more) {
  cases.insert(cases.end(), more);
  return cases;
}

TEST(DriveTable, SubstitutionsAndConnectionsAreRealPaths) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "job");
  test::write_text(dir.path() / "job" / "a.txt", "data");
  auto table = make_file_drive_table(dir.path() / "drives");

  // C counts as used though nothing was connected, which is also why subst refuses it below.
  EXPECT_EQ(table->used_letters().count(), 1u);  // C only
  ASSERT_TRUE(table->subst('Y', dir.path() / "job"));
  EXPECT_FALSE(table->subst('Y', dir.path() / "job"));      // in use
  EXPECT_FALSE(table->subst('X', dir.path() / "missing"));  // no such folder
  EXPECT_FALSE(table->subst('C', dir.path() / "job"));
  EXPECT_EQ(table->subst_target('Y'), (dir.path() / "job").string());
  EXPECT_EQ(test::read_text(table->letter_path('Y') / "a.txt"), "data");
  ASSERT_TRUE(table->connect('N', "\\\\srv\\share", dir.path() / "job"));
  EXPECT_EQ(table->connection('N'), "\\\\srv\\share");
  // Both kinds of letter are links on disk, but the table keeps them apart: each is asked for and
  // taken away by its own methods.
  EXPECT_EQ(table->subst_target('N'), std::nullopt);
  EXPECT_TRUE(table->used_letters().test('N' - 'A'));

  EXPECT_FALSE(table->unsubst('N'));  // a connection is no substitution
  EXPECT_TRUE(table->unsubst('Y'));
  // Just the link goes; the folder it led to keeps its files.
  EXPECT_FALSE(std::filesystem::exists(table->letter_path('Y')));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "job" / "a.txt"));
  EXPECT_TRUE(table->disconnect('N'));
  EXPECT_EQ(table->used_letters().count(), 1u);
}

TEST(DriveTable, ATableItCannotReadOrParseStopsEveryChangeAndStays) {
  test::TempDir dir;
  fs::create_directories(dir.path() / "job");
  auto table = make_file_drive_table(dir.path() / "drives");
  const fs::path file = dir.path() / "drives" / "drives.json";
  // These three are sound JSON of the wrong shape: a letter that is no object, a target that is a
  // number, a local path that is null. They must stop a change just as text that does not parse.
  const auto damaged = with(kNotJson, {R"({"Y":"x"})", R"({"Y":{"subst":5}})", R"({"N":{"remote":"r","local":null}})"});
  for (const std::string& content : damaged) {
    test::write_text(file, content);
    EXPECT_FALSE(table->subst('Y', dir.path() / "job")) << content;
    EXPECT_FALSE(table->connect('N', "\\\\srv\\share", dir.path() / "job")) << content;
    EXPECT_FALSE(table->unsubst('Y')) << content;
    EXPECT_EQ(test::read_text(file), content);
    // symlink_status looks at the link itself. A plain exists follows it and would miss a link
    // whose target is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(table->letter_path('Y'))));
  }

  fs::remove(file);
  ASSERT_TRUE(table->subst('Y', dir.path() / "job"));
  const std::string before = test::read_text(file);
  ::chmod(file.c_str(), 0);
  fs::remove(dir.path() / "drives" / "drives.lock");  // the child makes its own
  // Run as another user, because mode 0 does not keep root from reading the file.
  EXPECT_EQ(in_child_as_other_user({dir.path(), dir.path() / "drives"},
                                   [&] { return table->subst('X', dir.path() / "job"); }),
            1);
  ::chmod(file.c_str(), 0644);
  // The refused change did not write the table anew with X alone, so Y is still there.
  EXPECT_EQ(test::read_text(file), before);
  EXPECT_EQ(table->subst_target('Y'), (dir.path() / "job").string());
}

TEST(DriveTable, LinksFollowTheTable) {
  test::TempDir dir;
  const fs::path drives = dir.path() / "drives";
  fs::create_directories(dir.path() / "job");
  fs::create_directories(dir.path() / "share");
  auto table = make_file_drive_table(drives);

  // What a change cut short leaves: a saved letter without its link, a link the table lost, and
  // a link pointing elsewhere. Reading the table puts the links right; a real folder stays.
  json::Json saved = json::Json::object();
  // Written past the table's own methods, so no link is made for Y and the wrong one at N stays
  // until the next read.
  saved["Y"] = {{"subst", (dir.path() / "job").string()}};
  saved["N"] = {{"remote", "\\\\srv\\share"}, {"local", (dir.path() / "share").string()}};
  test::write_text(drives / "drives.json", json::dump_pretty(saved));
  fs::create_directory_symlink(dir.path() / "job", drives / "X");
  fs::create_directory_symlink(dir.path() / "job", drives / "N");
  fs::create_directories(drives / "W");
  // This call has to come before the checks below, as reading the table is what repairs the links.
  // The real folder W is not counted as a letter in use.
  EXPECT_EQ(table->used_letters().count(), 3u);  // C, N and Y
  EXPECT_EQ(fs::read_symlink(drives / "Y"), dir.path() / "job");
  EXPECT_EQ(fs::read_symlink(drives / "N"), dir.path() / "share");
  EXPECT_FALSE(fs::exists(fs::symlink_status(drives / "X")));
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(drives / "W")));

  // A link that cannot be made leaves the table as it was.
  test::write_text(drives / "V" / "inside.txt", "x");
  EXPECT_FALSE(table->subst('V', dir.path() / "job"));
  // A letter saved without its link would count as used though nothing is reachable there, so the
  // failed change must not stay in the table.
  EXPECT_EQ(table->subst_target('V'), std::nullopt);
  EXPECT_FALSE(table->used_letters().test('V' - 'A'));
  EXPECT_EQ(test::read_text(drives / "V" / "inside.txt"), "x");
}

}  // namespace
}  // namespace kelpo::platform
