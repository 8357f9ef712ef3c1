// Where the user's Downloads folder is: the XDG setting of user-dirs.dirs, else HOME/Downloads.

#include "platform/known_folders.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kelpo::platform {
namespace {
namespace fs = std::filesystem;

// The parser gets the file's text and the home folder as arguments, so these cases touch neither
// the disk nor the environment.
TEST(KnownFolders, TheDownloadSettingOfUserDirs) {
  struct Case {
    std::string text;
    // Empty when no line of the text gives a usable folder.
    std::optional<fs::path> dir;
  };
  // The last usable setting wins: $HOME/a followed by $HOME/b gives /home/ayse/b, while $HOME/a
  // followed by a relative path still gives /home/ayse/a, since an unusable line is skipped and
  // does not clear the earlier one. A value must be in closed double quotes and absolute once
  // $HOME is replaced; a backslash before a quote keeps that quote in the name.
  const Case cases[] = {
      {"XDG_DOWNLOAD_DIR=\"$HOME/İndirilenler\"\n", fs::path("/home/ayse/İndirilenler")},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Masaüstü\"\n  XDG_DOWNLOAD_DIR=\"/data/dl\"\n", fs::path("/data/dl")},
      {"XDG_DOWNLOAD_DIR=\"$HOME\"", fs::path("/home/ayse")},
      {"XDG_DOWNLOAD_DIR=\"$HOME/a\\\"b\"\n", fs::path("/home/ayse/a\"b")},
      {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", fs::path("/home/ayse/b")},
      {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"göreli\"\n", fs::path("/home/ayse/a")},
      {"XDG_DOWNLOAD_DIR=\"göreli/yol\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=$HOME/tırnaksız\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOME/kapanmamış\n", std::nullopt},
      {"#XDG_DOWNLOAD_DIR=\"/yorum\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIRX=\"/başka\"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(xdg_download_dir(c.text, "/home/ayse"), c.dir) << c.text;
}

TEST(KnownFolders, DownloadsComesFromTheConfigurationElseTheHomeFolder) {
  test::TempDir dir;
  const fs::path home = dir.path() / "home";
  const std::string home_text = home.string();
  // Has to run before user-dirs.dirs is written below, which would change the answer. Nothing here
  // creates Downloads, so the path is given without the folder existing.
  EXPECT_EQ(KnownFolders::from_variables(home_text, std::nullopt).downloads(), home / "Downloads");
  EXPECT_EQ(KnownFolders::from_variables(std::nullopt, std::nullopt).downloads(), std::nullopt);
  // An empty HOME counts as unset; joined as it is, it would give the relative path "Downloads".
  EXPECT_EQ(KnownFolders::from_variables("", std::nullopt).downloads(), std::nullopt);

  test::write_text(home / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/İndirilenler\"\n");
  EXPECT_EQ(KnownFolders::from_variables(home_text, std::nullopt).downloads(), home / "İndirilenler");
  // A relative XDG_CONFIG_HOME is ignored, an absolute one is used.
  EXPECT_EQ(KnownFolders::from_variables(home_text, "göreli").downloads(), home / "İndirilenler");
  // The file under home still names İndirilenler, so the next result shows which of the two is
  // read.
  test::write_text(dir.path() / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/srv/indirilen\"\n");
  EXPECT_EQ(KnownFolders::from_variables(home_text, (dir.path() / "config").string()).downloads(),
            fs::path("/srv/indirilen"));
  // Found anew by each call: a changed setting counts at once.
  test::write_text(home / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Yeni\"\n");
  EXPECT_EQ(KnownFolders::from_variables(home_text, std::nullopt).downloads(), home / "Yeni");
}

}  // namespace
}  // namespace kelpo::platform
