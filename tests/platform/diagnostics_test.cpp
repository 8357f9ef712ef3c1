/*
 * Checks the log that append_diagnostic writes and the paths that DataFolder hands out. Most log
 * tests write a starting content, append a line and compare what was kept in front of it. A log of
 * up to 65,536 bytes stays whole; a longer one loses its older part up to a line feed, unless it
 * is not UTF-8. The path tests compare names for given variables and for a fixed folder.
 */
#include "platform/diagnostics.hpp"

#include <regex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kelpo::platform {
namespace {

using test::read_text;
using test::write_text;

// The data folder is named but not made, so the first append has to make it. log() spells the path
// out instead of asking DataFolder, which keeps the tests independent of it.
class DiagnosticsLog : public ::testing::Test {
 protected:
  std::filesystem::path log() const { return dir.path() / "KelpoDesktop" / "diagnostics.log"; }

  test::TempDir dir;
  // Built from dir, so it has to be declared after it.
  DataFolder data = DataFolder::at(dir.path() / "KelpoDesktop");
};

TEST_F(DiagnosticsLog, FirstLineCreatesFolderAndFile) {
  append_diagnostic(data, "sync started");
  const std::string text = read_text(log());
  // regex_match covers the whole text, so the file holds this one line and nothing else.
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ sync started\n)"))) << text;
}

TEST_F(DiagnosticsLog, CutsTheOlderHalfOnlyPastTheBound) {
  struct Case {
    const char* name;
    std::string content;
    std::string kept;  // what must stay before the new line
  };
  const std::string line(99, 'a');  // 100 bytes with its line feed
  std::string exact;                // exactly 65,536 bytes: not cut
  while (exact.size() + 100 <= 65'536) exact += line + "\n";
  // 655 lines make 65,500 bytes; 35 letters and a line feed fill the remaining 36.
  exact += std::string(65'536 - exact.size() - 1, 'b') + "\n";

  std::string over = exact + "c\n";  // 65,538 bytes: cut after the first LF at or past 32,769
  const std::size_t middle = over.size() / 2;
  // The middle is byte 32,769. Line feeds lie at 99, 199 and so on, so the next one is at 32,799
  // and the kept part starts at 32,800.
  const std::string over_kept = over.substr(over.find('\n', middle) + 1);

  // A two-byte letter across the middle: the cut still falls after a line feed.
  std::string turkish = std::string(32'768, 'x') + "ş" + std::string(32'770, 'y') + "\nson\n";

  // A cut needs a line feed after the middle; without one nothing old is kept, as in the row with
  // 40,000 letters at the end.
  const Case cases[] = {
      {"exactly the bound", exact, exact},
      {"one line past the bound", over, over_kept},
      {"letter across the middle", turkish, "son\n"},
      {"no line feed after the middle", std::string(30'000, 'z') + "\n" + std::string(40'000, 'z'), ""},
      {"not UTF-8 is never cut", std::string(70'000, '\xff') + "\n", std::string(70'000, '\xff') + "\n"},
  };
  for (const auto& c : cases) {
    write_text(log(), c.content);
    append_diagnostic(data, "new line");
    const std::string text = read_text(log());
    ASSERT_GE(text.size(), c.kept.size()) << c.name;
    EXPECT_EQ(text.substr(0, c.kept.size()), c.kept) << c.name;
    EXPECT_TRUE(text.ends_with("Z new line\n")) << c.name;
    // The time has a fixed width, so any date serves to count the new line's 30 bytes. The exact
    // size rules out extra bytes between the kept part and the new line.
    EXPECT_EQ(text.size(), c.kept.size() + std::string("2026-01-01T00:00:00Z new line\n").size()) << c.name;
  }
}

// A last line that was cut short gets its line feed before the new line is written, so the two do
// not run together. An empty file gets none, or it would begin with a blank line.
TEST_F(DiagnosticsLog, ALastLineWithoutItsLineFeedIsKept) {
  struct Case {
    std::string content, kept;
  } cases[] = {
      {"2026-01-01T00:00:00Z whole\n2026-01-01T00:00:01Z cut sh",
       "2026-01-01T00:00:00Z whole\n2026-01-01T00:00:01Z cut sh\n"},
      {"no line feed at all", "no line feed at all\n"},
      {"whole\n", "whole\n"},
      {"", ""},
  };
  for (const auto& c : cases) {
    write_text(log(), c.content);
    append_diagnostic(data, "next");
    const std::string text = read_text(log());
    EXPECT_EQ(text.substr(0, c.kept.size()), c.kept) << c.content;
    EXPECT_TRUE(std::regex_match(text.substr(c.kept.size()), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ next\n)")))
        << text;
  }
}

TEST_F(DiagnosticsLog, LinesFromManyThreadsStayWhole) {
  std::vector<std::jthread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < 50; ++i)
        append_diagnostic(data, "thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  // Destroying a jthread joins it, so all the lines are written before the file is read.
  threads.clear();
  const std::string text = read_text(log());
  std::size_t lines = 0;
  // One digit is enough for threads 0 to 7. A line mixed from two threads would not fit this
  // shape.
  const std::regex shape(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ thread \d line \d+)");
  for (std::size_t pos = 0; pos < text.size();) {
    const auto end = text.find('\n', pos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_TRUE(std::regex_match(text.substr(pos, end - pos), shape));
    ++lines;
    pos = end + 1;
  }
  // 8 threads with 50 lines each. At 38 bytes or fewer per line the log stays near 15,000 bytes,
  // so no cut takes lines away.
  EXPECT_EQ(lines, 400u);
}

TEST(DiagnosticsLogWithoutFolder, WritesNothingAndDoesNotFail) {
  test::TempDir dir;
  const auto previous = std::filesystem::current_path();
  // A relative path made by mistake would land in the working directory, so that is moved to an
  // empty folder which can be checked afterwards.
  std::filesystem::current_path(dir.path());
  append_diagnostic(DataFolder::none(), "nowhere");
  std::filesystem::current_path(previous);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Where the data folder and its files lie for each state of the two variables.
TEST(DataFolderPaths, FollowTheVariables) {
  using P = std::filesystem::path;
  // Unset and empty differ: an unset first variable falls back to the home folder, while an empty
  // value is used and gives a relative path. With both unset there is no folder, and so no path to
  // a file either.
  const struct {
    std::optional<std::string> localappdata, home;
    std::optional<P> root, marker;
  } cases[] = {
      {"/l", "/h", P("/l/KelpoDesktop"), P("/l/KelpoDesktop/tray-hint-shown")},
      {std::nullopt, "/h", P("/h/.local/share/KelpoDesktop"), P("/h/.local/share/KelpoDesktop/tray-hint-shown")},
      {"", "/h", P("KelpoDesktop"), P("KelpoDesktop/tray-hint-shown")},  // set but empty still counts
      {std::nullopt, "", P(".local/share/KelpoDesktop"), P(".local/share/KelpoDesktop/tray-hint-shown")},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto data = DataFolder::from_variables(c.localappdata, c.home);
    const std::string name = c.localappdata.value_or("-") + " " + c.home.value_or("-");
    EXPECT_EQ(data.root(), c.root) << name;
    EXPECT_EQ(data.tray_hint(), c.marker) << name;
    EXPECT_EQ(data.settings(), c.root ? std::optional(*c.root / "settings.json") : std::nullopt) << name;
    EXPECT_EQ(data.cache(), c.root ? std::optional(*c.root / "cache") : std::nullopt) << name;
  }
  // at() takes the folder as given and does not append KelpoDesktop.
  const auto data = DataFolder::at("/d");
  const std::pair<std::optional<P>, const char*> files[] = {
      {data.settings(), "settings.json"},
      {data.settings_temp(), "settings.json.tmp"},
      {data.window(), "window.json"},
      {data.diagnostics_log(), "diagnostics.log"},
      {data.resume(), "resume.json"},
      {data.job_folders(), "job-folders.json"},
      {data.job_folders_temp(), "job-folders.json.tmp"},
      {data.archive_readonly(), "archive-readonly.json"},
      {data.tray_hint(), "tray-hint-shown"},
  };
  for (const auto& [path, name] : files) EXPECT_EQ(path, P("/d") / name);
}

}  // namespace
}  // namespace kelpo::platform
