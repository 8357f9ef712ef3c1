#include <functional>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "platform/drives.hpp"
#include "platform/registry.hpp"
#include "support/temp_dir.hpp"

namespace kelpo::platform {
namespace {

namespace fs = std::filesystem;

// Runs `body` in a child process and gives its exit code. The child runs as a user who does
// not own the test's files (nobody, when the tests run as root, whom permission bits would not
// stop), so a file of mode 000 is one it cannot read. The folders are opened to that user.
int in_child_as_other_user(std::initializer_list<fs::path> folders, const std::function<bool()>& body) {
  if (::geteuid() == 0)
    for (const auto& folder : folders) ::chmod(folder.c_str(), 0777);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Contents that are neither a registry nor a drive table: each must stop every change and stay.
const std::vector<std::string> kNotJson = {
    "", "not json", "{\"a\":{\"b\":\"1\"}", "\xEF\xBB\xBF{}", "[]", "{\"a\":1,\"a\":2}",
};

std::vector<std::string> with(std::vector<std::string> cases, std::initializer_list<std::string> more) {
  cases.insert(cases.end(), more);
  return cases;
}

TEST(FileRegistry, ValuesKeysAndTrees) {
  test::TempDir dir;
  FileRegistry reg(dir.path() / "cfg" / "hkcu.json");
  EXPECT_EQ(reg.read_value("Software\\A", "v"), std::nullopt);
  ASSERT_TRUE(reg.set_value("Software\\A\\B", "v", "ş1"));
  ASSERT_TRUE(reg.set_value("software\\a\\b", std::nullopt, "default"));  // key paths ignore letter case
  EXPECT_EQ(reg.read_value("SOFTWARE\\A\\B", "v"), "ş1");
  EXPECT_EQ(reg.read_value("Software\\A\\B", std::nullopt), "default");
  EXPECT_TRUE(reg.key_exists("Software\\A"));  // parents are created

  EXPECT_FALSE(reg.delete_key("Software\\A"));  // has a sub-key
  EXPECT_TRUE(reg.delete_value("Software\\A\\B", "v"));
  EXPECT_FALSE(reg.delete_value("Software\\A\\B", "v"));
  EXPECT_TRUE(reg.delete_key("Software\\A\\B"));
  EXPECT_TRUE(reg.delete_key("Software\\A"));

  ASSERT_TRUE(reg.set_value("Software\\T\\x\\y", "n", "1"));
  ASSERT_TRUE(reg.set_value("Software\\Tx", "n", "2"));
  EXPECT_TRUE(reg.delete_tree("Software\\T"));
  EXPECT_FALSE(reg.key_exists("Software\\T\\x"));
  EXPECT_EQ(reg.read_value("Software\\Tx", "n"), "2");  // a sibling with the same beginning stays
  EXPECT_FALSE(reg.delete_tree("Software\\T"));
}

// The file is replaced on every store, so its inode tells whether a write stored it.
TEST(FileRegistry, AWriteThatChangesNothingLeavesTheFileAlone) {
  test::TempDir dir;
  const fs::path file = dir.path() / "hkcu.json";
  FileRegistry reg(file);
  ASSERT_TRUE(reg.set_value("Software\\Run", "App", "\"/opt/app\" --x"));
  const auto inode = [&] {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  struct Case {
    const char* key;
    std::optional<std::string_view> name;
    const char* data;
    bool stored;
  };
  const Case cases[] = {
      {"Software\\Run", "App", "\"/opt/app\" --x", false},
      {"SOFTWARE\\run\\", "App", "\"/opt/app\" --x", false},  // the same key, written differently
      {"Software\\Run", "App", "\"/opt/app2\" --x", true},
      {"Software\\Run", "Other", "\"/opt/app2\" --x", true},
      {"Software\\Run", std::nullopt, "", true},  // the default value, empty, is a new value
      {"Software\\Run", std::nullopt, "", false},
      {"Software\\Run\\Sub", std::nullopt, "", true},  // a new key
  };
  for (const Case& c : cases) {
    const auto before = inode();
    ASSERT_TRUE(reg.set_value(c.key, c.name, c.data)) << c.key;
    EXPECT_EQ(inode() != before, c.stored) << c.key << " " << c.name.value_or("(default)") << " " << c.data;
    EXPECT_EQ(reg.read_value(c.key, c.name), c.data);
  }
}

TEST(FileRegistry, WritersInSeveralThreadsLoseNothing) {
  test::TempDir dir;
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      FileRegistry reg(dir.path() / "hkcu.json");  // separate objects, as separate processes have
      for (int i = 0; i < 10; ++i) reg.set_value("K", "t" + std::to_string(t) + "_" + std::to_string(i), "v");
    });
  threads.clear();
  FileRegistry reg(dir.path() / "hkcu.json");
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 10; ++i) EXPECT_EQ(reg.read_value("K", "t" + std::to_string(t) + "_" + std::to_string(i)), "v");
}

TEST(FileRegistry, AFileItCannotReadOrParseStopsEveryChangeAndStays) {
  test::TempDir dir;
  const fs::path file = dir.path() / "hkcu.json";
  const auto damaged =
      with(kNotJson, {R"({"other":{}})", R"({"keys":[]})", R"({"keys":{"K":"text"}})", R"({"keys":{"K":{"v":1}}})"});
  for (const std::string& content : damaged) {
    test::write_text(file, content);
    FileRegistry reg(file);
    EXPECT_FALSE(reg.set_value("K", "n", "v")) << content;
    EXPECT_FALSE(reg.delete_value("K", "v")) << content;
    EXPECT_FALSE(reg.delete_key("K")) << content;
    EXPECT_FALSE(reg.delete_tree("K")) << content;
    EXPECT_EQ(test::read_text(file), content);
  }

  // A registry its user cannot read keeps its values; only a missing file starts afresh.
  FileRegistry reg(file);
  fs::remove(file);
  ASSERT_TRUE(reg.set_value("Software\\Run", "App", "kept"));
  const std::string before = test::read_text(file);
  ::chmod(file.c_str(), 0);
  fs::remove(dir.path() / "hkcu.json.lock");  // the child makes its own
  EXPECT_EQ(in_child_as_other_user({dir.path()}, [&] { return reg.set_value("Software\\Other", "x", "y"); }), 1);
  ::chmod(file.c_str(), 0600);
  EXPECT_EQ(test::read_text(file), before);
  EXPECT_EQ(reg.read_value("Software\\Run", "App"), "kept");
}

TEST(DriveTable, SubstitutionsAndConnectionsAreRealPaths) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "job");
  test::write_text(dir.path() / "job" / "a.txt", "data");
  auto table = make_file_drive_table(dir.path() / "drives");

  EXPECT_EQ(table->used_letters().count(), 1u);  // C only
  ASSERT_TRUE(table->subst('Y', dir.path() / "job"));
  EXPECT_FALSE(table->subst('Y', dir.path() / "job"));      // in use
  EXPECT_FALSE(table->subst('X', dir.path() / "missing"));  // no such folder
  EXPECT_FALSE(table->subst('C', dir.path() / "job"));
  EXPECT_EQ(table->subst_target('Y'), (dir.path() / "job").string());
  EXPECT_EQ(test::read_text(table->letter_path('Y') / "a.txt"), "data");
  ASSERT_TRUE(table->connect('N', "\\\\srv\\share", dir.path() / "job"));
  EXPECT_EQ(table->connection('N'), "\\\\srv\\share");
  EXPECT_EQ(table->subst_target('N'), std::nullopt);
  EXPECT_TRUE(table->used_letters().test('N' - 'A'));

  EXPECT_FALSE(table->unsubst('N'));  // a connection is no substitution
  EXPECT_TRUE(table->unsubst('Y'));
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
  const auto damaged = with(kNotJson, {R"({"Y":"x"})", R"({"Y":{"subst":5}})", R"({"N":{"remote":"r","local":null}})"});
  for (const std::string& content : damaged) {
    test::write_text(file, content);
    EXPECT_FALSE(table->subst('Y', dir.path() / "job")) << content;
    EXPECT_FALSE(table->connect('N', "\\\\srv\\share", dir.path() / "job")) << content;
    EXPECT_FALSE(table->unsubst('Y')) << content;
    EXPECT_EQ(test::read_text(file), content);
    EXPECT_FALSE(fs::exists(fs::symlink_status(table->letter_path('Y'))));
  }

  fs::remove(file);
  ASSERT_TRUE(table->subst('Y', dir.path() / "job"));
  const std::string before = test::read_text(file);
  ::chmod(file.c_str(), 0);
  fs::remove(dir.path() / "drives" / "drives.lock");  // the child makes its own
  EXPECT_EQ(in_child_as_other_user({dir.path(), dir.path() / "drives"},
                                   [&] { return table->subst('X', dir.path() / "job"); }),
            1);
  ::chmod(file.c_str(), 0644);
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
  saved["Y"] = {{"subst", (dir.path() / "job").string()}};
  saved["N"] = {{"remote", "\\\\srv\\share"}, {"local", (dir.path() / "share").string()}};
  test::write_text(drives / "drives.json", json::dump_pretty(saved));
  fs::create_directory_symlink(dir.path() / "job", drives / "X");
  fs::create_directory_symlink(dir.path() / "job", drives / "N");
  fs::create_directories(drives / "W");
  EXPECT_EQ(table->used_letters().count(), 3u);  // C, N and Y
  EXPECT_EQ(fs::read_symlink(drives / "Y"), dir.path() / "job");
  EXPECT_EQ(fs::read_symlink(drives / "N"), dir.path() / "share");
  EXPECT_FALSE(fs::exists(fs::symlink_status(drives / "X")));
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(drives / "W")));

  // A link that cannot be made leaves the table as it was.
  test::write_text(drives / "V" / "inside.txt", "x");
  EXPECT_FALSE(table->subst('V', dir.path() / "job"));
  EXPECT_EQ(table->subst_target('V'), std::nullopt);
  EXPECT_FALSE(table->used_letters().test('V' - 'A'));
  EXPECT_EQ(test::read_text(drives / "V" / "inside.txt"), "x");
}

}  // namespace
}  // namespace kelpo::platform
