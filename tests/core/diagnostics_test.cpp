/*
 * Runs append_diagnostic against a log in a temporary folder and reads the file back to check what
 * was written, what was cut and what was kept. The folder is found through the environment, so
 * each test sets or unsets variables before the first append. The cases cover creating the log,
 * shortening it once it has outgrown its bound, appending from several threads at once, and having
 * no folder to write to.
 */
#include "core/diagnostics.hpp"

#include <regex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace kelpo::core {
namespace {

using test::read_text;
using test::write_text;

class DiagnosticsLog : public ::testing::Test {
 protected:
  void SetUp() override { env.set("LOCALAPPDATA", dir.path().string()); }
  std::filesystem::path log() const { return dir.path() / "KelpoDesktop" / "diagnostics.log"; }

  // Members are destroyed in reverse order, so env goes before the folder it points to.
  test::TempDir dir;
  test::ScopedEnv env;
};

TEST_F(DiagnosticsLog, FirstLineCreatesFolderAndFile) {
  append_diagnostic("sync started");
  const std::string text = read_text(log());
  // regex_match must cover the whole text, so a second line would fail too.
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
  // The loop stops at 655 lines, 65,500 bytes; 35 letters and a line feed fill the remaining 36.
  exact += std::string(65'536 - exact.size() - 1, 'b') + "\n";

  std::string over = exact + "c\n";  // 65,538 bytes: cut after the first LF at or past 32,769
  // The first line feed from 32,769 on is at 32,799, so the kept part starts at 32,800.
  const std::size_t middle = over.size() / 2;
  const std::string over_kept = over.substr(over.find('\n', middle) + 1);

  // A two-byte letter across the middle: the cut still falls after a line feed.
  std::string turkish = std::string(32'768, 'x') + "ş" + std::string(32'770, 'y') + "\nson\n";

  const Case cases[] = {
      {"exactly the bound", exact, exact},
      {"one line past the bound", over, over_kept},
      {"letter across the middle", turkish, "son\n"},
      {"no line feed after the middle", std::string(30'000, 'z') + "\n" + std::string(40'000, 'z'), ""},
      {"not UTF-8 is never cut", std::string(70'000, '\xff') + "\n", std::string(70'000, '\xff') + "\n"},
  };
  for (const auto& c : cases) {
    write_text(log(), c.content);
    // The bound applies to what the file held before: the 65,536-byte case stays whole although
    // this line takes it past.
    append_diagnostic("new line");
    const std::string text = read_text(log());
    ASSERT_GE(text.size(), c.kept.size()) << c.name;
    EXPECT_EQ(text.substr(0, c.kept.size()), c.kept) << c.name;
    EXPECT_TRUE(text.ends_with("Z new line\n")) << c.name;
    // Only the sample's length counts; with the prefix and ending checked above, it proves nothing
    // else was added.
    EXPECT_EQ(text.size(), c.kept.size() + std::string("2026-01-01T00:00:00Z new line\n").size()) << c.name;
  }
}

TEST_F(DiagnosticsLog, LinesFromManyThreadsStayWhole) {
  std::vector<std::jthread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) append_diagnostic("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  // Destroying a jthread joins it, so all appends are done before the read.
  threads.clear();
  const std::string text = read_text(log());
  std::size_t lines = 0;
  const std::regex shape(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ thread \d line \d+)");
  for (std::size_t pos = 0; pos < text.size();) {
    const auto end = text.find('\n', pos);
    // Without this stop, npos + 1 would wrap to 0 and the loop would start over forever.
    ASSERT_NE(end, std::string::npos);
    EXPECT_TRUE(std::regex_match(text.substr(pos, end - pos), shape));
    ++lines;
    pos = end + 1;
  }
  // 8 threads by 50 lines, some 15 KB in all, too little for a cut to lower the count.
  EXPECT_EQ(lines, 400u);
}

TEST(DiagnosticsLogWithoutFolder, WritesNothingAndDoesNotFail) {
  test::TempDir dir;
  test::ScopedEnv env;
  env.unset("LOCALAPPDATA").unset("HOME");
  const auto previous = std::filesystem::current_path();
  // From an empty working directory, a log written to a relative path would show up.
  std::filesystem::current_path(dir.path());
  append_diagnostic("nowhere");
  std::filesystem::current_path(previous);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace kelpo::core
