#include "platform/desktop_files.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/desktop_entry.hpp"
#include "support/temp_dir.hpp"

namespace kelpo::platform {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

TEST(DesktopFolders, XdgVariablesWhenAbsoluteElseBelowHome) {
  using V = std::optional<std::string>;
  const struct {
    V config, data, home;
    std::optional<DesktopFolders> expected;
  } cases[] = {
      {std::nullopt, std::nullopt, "/home/ayşe", DesktopFolders{"/home/ayşe/.config", "/home/ayşe/.local/share"}},
      {"/x/cfg", "/x/data", std::nullopt, DesktopFolders{"/x/cfg", "/x/data"}},
      {"/x/cfg", std::nullopt, "/h", DesktopFolders{"/x/cfg", "/h/.local/share"}},
      // Empty or relative values do not count.
      {"", "relative/data", "/h", DesktopFolders{"/h/.config", "/h/.local/share"}},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, "", std::nullopt},
      {"/x/cfg", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = DesktopFolders::from_variables(c.config, c.data, c.home);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.home.value_or("(no home)");
    if (!got) continue;
    EXPECT_EQ(got->config, c.expected->config);
    EXPECT_EQ(got->data, c.expected->data);
  }
  const auto d = DesktopFolders::from_variables(std::nullopt, std::nullopt, "/h").value();
  EXPECT_EQ(d.autostart(), fs::path("/h/.config/autostart"));
  EXPECT_EQ(d.bookmarks(), fs::path("/h/.config/gtk-3.0/bookmarks"));
  EXPECT_EQ(d.nautilus_scripts(), fs::path("/h/.local/share/nautilus/scripts"));
  EXPECT_EQ(d.dolphin_service_menus(), fs::path("/h/.local/share/kio/servicemenus"));
  EXPECT_EQ(d.nemo_actions(), fs::path("/h/.local/share/nemo/actions"));
}

bool ours(std::string_view label) { return label == "Kelpo" || label.starts_with("Kelpo \u2013 "); }

TEST(Bookmarks, ALabelIsPutAndRemovedAndEveryOtherLineStaysByteForByte) {
  test::TempDir dir;
  const fs::path file = dir.path() / "gtk-3.0" / "bookmarks";
  const fs::path y = dir.path() / "sürücüler" / "Y";
  const std::string uri = file_uri(y);
  const Bookmarks bookmarks(file);
  const struct {
    const char* what;
    std::string before;
    std::string with_label;  // after putting "Kelpo – SO-1"
    std::string after;       // after removing it again
  } cases[] = {
      {"no file yet", "", uri + " Kelpo – SO-1\n", ""},
      {"lines with their feeds", "file:///a%20b A B\nsftp://h/ \n",
       "file:///a%20b A B\nsftp://h/ \n" + uri + " Kelpo – SO-1\n", "file:///a%20b A B\nsftp://h/ \n"},
      {"a last line without its feed", "file:///a A\nfile:///b", "file:///a A\nfile:///b\n" + uri + " Kelpo – SO-1\n",
       "file:///a A\nfile:///b\n"},
      {"the user's own bookmark of the drive", uri + " Y sürücüm\n", uri + " Y sürücüm\n" + uri + " Kelpo – SO-1\n",
       uri + " Y sürücüm\n"},
      {"an earlier label of ours in its place", "file:///a A\n" + uri + " Kelpo – SO-0\nfile:///b B\n",
       "file:///a A\n" + uri + " Kelpo – SO-1\nfile:///b B\n", "file:///a A\nfile:///b B\n"},
      {"two of ours", uri + " Kelpo\n" + uri + " Kelpo – X\n", uri + " Kelpo – SO-1\n", ""},
      {"blank lines, a CR and a bookmark without a name", "\n\r\nfile:///c\n",
       "\n\r\nfile:///c\n" + uri + " Kelpo – SO-1\n", "\n\r\nfile:///c\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(file);
    if (!c.before.empty()) write_text(file, c.before);
    ASSERT_TRUE(bookmarks.put(y, "Kelpo – SO-1", ours).has_value());
    EXPECT_EQ(read_text(file), c.with_label);
    ASSERT_TRUE(bookmarks.put(y, "Kelpo – SO-1", ours).has_value());  // again: the same
    EXPECT_EQ(read_text(file), c.with_label);
    ASSERT_TRUE(bookmarks.remove(y, ours).has_value());
    // A file left without any line goes.
    EXPECT_EQ(fs::exists(file), !c.after.empty());
    if (fs::exists(file)) {
      EXPECT_EQ(read_text(file), c.after);
    }
    EXPECT_FALSE(fs::exists(file.parent_path() / ".bookmarks.kelpo-tmp"));
  }
}

TEST(Bookmarks, TheFileKeepsItsModeAndALinkStaysALink) {
  test::TempDir dir;
  const fs::path real = dir.path() / "ayarlar" / "bookmarks";
  const fs::path link = dir.path() / "gtk-3.0" / "bookmarks";
  write_text(real, "file:///a A\n");
  ::chmod(real.c_str(), 0600);
  fs::create_directories(link.parent_path());
  fs::create_symlink(real, link);

  const Bookmarks bookmarks(link);
  ASSERT_TRUE(bookmarks.put(dir.path() / "Y", "Kelpo", ours).has_value());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_text(real), "file:///a A\n" + file_uri(dir.path() / "Y") + " Kelpo\n");
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // Without a file name there is nothing to change.
  EXPECT_TRUE(Bookmarks(std::nullopt).put(dir.path() / "Y", "Kelpo", ours).has_value());
}

TEST(Bookmarks, UrisEncodeEverythingButPlainLettersOfAPath) {
  EXPECT_EQ(file_uri("/home/ayşe/Kelpo Sürücüler/Y"), "file:///home/ay%C5%9Fe/Kelpo%20S%C3%BCr%C3%BCc%C3%BCler/Y");
  EXPECT_EQ(file_uri("/a%b#c?d\"e'f\\g\nh"), "file:///a%25b%23c%3Fd%22e%27f%5Cg%0Ah");
  EXPECT_EQ(file_uri("/A-z_0.9~/"), "file:///A-z_0.9~/");
}

TEST(OwnFiles, OnlyTheProgramsOwnContentIsReplacedOrRemoved) {
  test::TempDir dir;
  const fs::path file = dir.path() / "deep" / "er" / "entry.desktop";
  const auto mine = [](std::string_view bytes) { return bytes.starts_with("mine"); };

  EXPECT_EQ(write_own_file(file, "mine 1", 0755, mine), true);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(write_own_file(file, "mine 2", 0644, mine), true);
  EXPECT_EQ(read_text(file), "mine 2");
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  write_text(file, "theirs");
  EXPECT_EQ(write_own_file(file, "mine 3", 0644, mine), false);
  EXPECT_TRUE(remove_own_file(file, mine).has_value());
  EXPECT_EQ(read_text(file), "theirs");

  // A folder or a link at the name is never the program's.
  fs::remove(file);
  fs::create_directory(file);
  EXPECT_EQ(write_own_file(file, "mine", 0644, mine), false);
  fs::remove(file);
  write_text(dir.path() / "target", "mine 0");
  fs::create_symlink(dir.path() / "target", file);
  EXPECT_EQ(write_own_file(file, "mine", 0644, mine), false);
  EXPECT_TRUE(remove_own_file(file, mine).has_value());
  EXPECT_TRUE(fs::is_symlink(file));

  fs::remove(file);
  EXPECT_TRUE(remove_own_file(file, mine).has_value());  // nothing there: no failure
  EXPECT_EQ(write_own_file(file, "mine", 0644, mine), true);
  EXPECT_TRUE(remove_own_file(file, mine).has_value());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::is_empty(file.parent_path()));  // no temporary left

  // A folder that cannot be made fails the write.
  write_text(dir.path() / "plain", "x");
  EXPECT_FALSE(write_own_file(dir.path() / "plain" / "entry.desktop", "mine", 0644, mine).has_value());
}

TEST(CommandLines, EachQuotingReadsBackAsWritten) {
  for (const std::string arg : {"/opt/Kelpo Desktop/kelpo", "a\"b'c", "$HOME $(id) `id`", "a\\b\\\\c", "100%F %%",
                                "Çalışma İı", " lead and trail ", "", "tab\there", "line\nfeed", ";&|<>*?#~[]"}) {
    SCOPED_TRACE(arg);
    const std::vector<std::string> expected{arg, "--x=y"};
    const auto exec = entry_value_text(entry_value(exec_argument(arg) + " --x=y"));
    ASSERT_TRUE(exec.has_value());
    EXPECT_EQ(exec_arguments(*exec), expected);
    const auto nemo = entry_value_text(entry_value(nemo_exec_argument(arg) + " --x=y"));
    ASSERT_TRUE(nemo.has_value());
    EXPECT_EQ(command_words(*nemo), expected);
    EXPECT_EQ(command_words(shell_word(arg) + " --x=y"), expected);
  }
}

TEST(CommandLines, ReadersRefuseWhatTheyCannotTakeLiterally) {
  for (const char* line : {"\"open", "'open", "a $b", "a `b`", "\"a $b\"", "a;b", "a|b", "a > b", "a*", "~/x", "a\\"})
    EXPECT_EQ(command_words(line), std::nullopt) << line;
  for (const char* exec : {"app %f", "app %", "\"100%\""}) EXPECT_EQ(exec_arguments(exec), std::nullopt) << exec;
  for (const char* raw : {"a\\", "a\\x", "\\;"}) EXPECT_EQ(entry_value_text(raw), std::nullopt) << raw;
  EXPECT_EQ(entry_value_text("\\sa\\tb\\\\n\\r"), " a\tb\\n\r");
  EXPECT_EQ(command_words("  a  'b c'\"d\"\\ e  "), (std::vector<std::string>{"a", "b cd e"}));
  EXPECT_EQ(command_words(""), std::vector<std::string>{});
}

}  // namespace
}  // namespace kelpo::platform
