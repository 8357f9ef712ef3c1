/*
 * Checks where the desktop's folders are looked for, and that bookmarks and desktop files are
 * changed without touching what belongs to others. The bookmark tests put and remove a label in a
 * file below a temporary folder and compare bytes, with the predicate ours telling which labels
 * may be replaced. Two of them run OtherProgram on a second thread and use the hook
 * test::on_flushed to make it write between the flush of the new content and its move into place.
 * The hook refers to locals of the test, so it is taken off before they go. The last tests send
 * arguments through the quoting functions and back.
 */
#include "platform/desktop_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/desktop_entry.hpp"
#include "support/fsync_log.hpp"
#include "support/temp_dir.hpp"

namespace kelpo::platform {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

// Each variable is judged on its own, and the home folder matters just where one of them falls
// back. With config /x/cfg, no data value and home /h, data becomes /h/.local/share; without the
// home the whole result is empty, not half filled.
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
    // ASSERT, because the lines below read c.expected, which holds a value just when got does.
    // Rows that expect no folders end at the continue.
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

// The predicate given to put and remove. It takes the bare name, or the name followed by a space,
// an en dash and a space, so a user's label such as "Kelpo notlar" is not taken for ours.
bool ours(std::string_view label) { return label == "Kelpo" || label.starts_with("Kelpo \u2013 "); }

// The new label takes the place of the first line that has this URI and a label of ours, further
// ones go, and without one it is appended. A last line without a feed gets one first, and that
// feed stays after the removal.
TEST(Bookmarks, ALabelIsPutAndRemovedAndEveryOtherLineStaysByteForByte) {
  test::TempDir dir;
  const fs::path file = dir.path() / "gtk-3.0" / "bookmarks";
  const fs::path y = dir.path() / "sürücüler" / "Y";
  // The drive folder is not made in this test: a bookmark needs the path alone, not something at
  // its end.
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
    // Takes away what the row before left, so a row with an empty before starts without a file,
    // not with an empty one.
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
    // The temporary must be gone whether the change ended with new content or with the file's
    // removal.
    EXPECT_FALSE(fs::exists(file.parent_path() / ".bookmarks.kelpo-tmp"));
  }
}

// The new content has to go to the file behind the link. Renamed over the link's own name it would
// turn the link into a plain file and leave the real one as it was, and with default rights it
// would open a private file to other users.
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
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // Without a file name there is nothing to change.
  EXPECT_TRUE(Bookmarks(std::nullopt).put(dir.path() / "Y", "Kelpo", ours).has_value());
}

// Another program adding a bookmark, as GTK's file choosers write the file: read it, add the
// line, write a temporary, flush it and rename it over the file.
void replace_as_gtk_does(const fs::path& file, const std::string& line) {
  std::string bytes = fs::exists(file) ? read_text(file) : std::string();
  bytes += line + "\n";
  // In the same folder, so that the rename stays within one file system, and under another name
  // than the program's own temporary, so that the two cannot overwrite each other.
  const fs::path temp = file.parent_path() / ".bookmarks.diger";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // A failing ASSERT leaves just this function. The thread of OtherProgram still counts the line,
  // so write_one returns, and the comparison of the contents shows the loss.
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ASSERT_EQ(::fsync(fd), 0);
  ASSERT_EQ(::close(fd), 0);
  ASSERT_EQ(::rename(temp.c_str(), file.c_str()), 0);
}

// The same, as `>>` in a shell adds it: appended to the file in place.
void append_as_a_shell_does(const fs::path& file, const std::string& line) {
  // The file keeps its inode here and grows, while the rename above puts a new inode at the name.
  // A change has to be noticed in both forms.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::string bytes = line + "\n";
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ASSERT_EQ(::close(fd), 0);
}

// Another program on a thread of its own, writing one bookmark each time it is asked to and
// answering once the line is in the file.
class OtherProgram {
 public:
  using Write = void (*)(const fs::path&, const std::string&);
  // The thread captures this, so the object has to stay where it was built; its mutex already
  // rules out copies and moves.
  OtherProgram(fs::path file, Write write)
      : m_thread([this, file = std::move(file), write](std::stop_token stop) {
          std::unique_lock lock(m_mutex);
          // This wait returns the predicate's value. Once a stop is requested and no line is owed
          // it gives false and the loop ends; a line already asked for is still written.
          while (m_changed.wait(lock, stop, [&] { return m_asked > m_written; })) {
            const std::string line = bookmark_line(m_written);
            // The file is written without the lock, so written() does not have to wait for the
            // disk. The count rises after the write, which is what lets write_one take it as proof
            // that the line is in the file.
            lock.unlock();
            write(file, line);
            lock.lock();
            ++m_written;
            m_changed.notify_all();
          }
        }) {}

  // The number in the line is its place in the order of writing, from 0, so a test can rebuild the
  // expected file from the count alone.
  static std::string bookmark_line(int i) {
    return "file:///home/ayse/klasor-" + std::to_string(i) + " Klasör " + std::to_string(i);
  }
  // Writes the next line and waits for it.
  void write_one() {
    std::unique_lock lock(m_mutex);
    // Each caller waits for its own number: the third call sets m_asked to 3 and returns when
    // m_written has reached 3.
    const int wanted = ++m_asked;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_written >= wanted; });
  }
  int written() {
    std::lock_guard lock(m_mutex);
    return m_written;
  }

 private:
  std::mutex m_mutex;
  // The _any form is needed for the wait that takes a stop token. One variable serves both
  // directions, so each side notifies all and checks its own condition.
  std::condition_variable_any m_changed;
  // Both counters are guarded by m_mutex, and m_written does not pass m_asked: the thread writes
  // just while it is behind.
  int m_asked = 0;
  int m_written = 0;
  // Declared last: the thread starts when the mutex and the counters exist, and it is stopped and
  // joined before they are destroyed.
  std::jthread m_thread;
};

// The moment that counts: the program has read the file and flushed its new content to the
// temporary, and has not yet put it in place. A line another program wrote then was lost.
TEST(Bookmarks, ALineAnotherProgramWritesWhileTheLabelChangesIsKept) {
  const struct {
    const char* what;
    OtherProgram::Write write;
  } writers[] = {
      {"replacing the file", replace_as_gtk_does},
      {"appending to it", append_as_a_shell_does},
  };
  for (const auto& writer : writers) {
    SCOPED_TRACE(writer.what);
    test::TempDir dir;
    const fs::path file = dir.path() / "gtk-3.0" / "bookmarks";
    write_text(file, "file:///home/ayse/Belgeler Belgeler\n");
    const Bookmarks bookmarks(file);
    const fs::path y = dir.path() / "drives" / "Y";
    // Declared after dir, so its thread is joined before the temporary folder is removed.
    OtherProgram other(file, writer.write);

    // Once in each change of the label, right after the program flushed its temporary; also for
    // a change that comes to nothing as the other line went in first.
    std::atomic<int> armed = 0;
    // exchange(0) lets one line through per change, so the next try finds the file at rest and can
    // succeed. The name check matters too: a flush of the other program's own temporary must not
    // lead to write_one, as its thread would then wait for itself.
    test::on_flushed([&](const fs::path& flushed) {
      if (flushed.filename() == ".bookmarks.kelpo-tmp" && armed.exchange(0) > 0) other.write_one();
    });
    constexpr int kChanges = 40;
    for (int n = 0; n < kChanges; ++n) {
      armed = 1;
      // Even rounds put a label, odd ones remove it. Round 39 is the last and removes, so the file
      // ends with the other program's 40 lines and no label.
      const auto changed =
          n % 2 == 0 ? bookmarks.put(y, "Kelpo – SO-" + std::to_string(n), ours) : bookmarks.remove(y, ours);
      EXPECT_TRUE(changed.has_value()) << n << ": " << (changed ? "" : changed.error().describe());
    }
    test::on_flushed(nullptr);

    // Equal counts show that each change did flush its temporary; one that skipped the flush would
    // leave the count below 40.
    EXPECT_EQ(other.written(), kChanges);
    std::string expected = "file:///home/ayse/Belgeler Belgeler\n";
    for (int i = 0; i < kChanges; ++i) expected += OtherProgram::bookmark_line(i) + "\n";
    EXPECT_EQ(read_text(file), expected);  // the last change took the label away again
    EXPECT_FALSE(fs::exists(file.parent_path() / ".bookmarks.kelpo-tmp"));
  }
}

// A file that another program keeps changing is left to it: after a few tries the label is not
// written, and nothing of the other program's is lost.
TEST(Bookmarks, AFileThatKeepsChangingIsLeftToTheOtherProgram) {
  test::TempDir dir;
  const fs::path file = dir.path() / "gtk-3.0" / "bookmarks";
  write_text(file, "file:///home/ayse/Belgeler Belgeler\n");
  const Bookmarks bookmarks(file);
  OtherProgram other(file, replace_as_gtk_does);
  // Unlike in the test above, the hook is not disarmed: each try finds its reading of the file
  // outdated by one more line.
  test::on_flushed([&](const fs::path& flushed) {
    if (flushed.filename() == ".bookmarks.kelpo-tmp") other.write_one();
  });
  const auto changed = bookmarks.put(dir.path() / "drives" / "Y", "Kelpo – SO-1", ours);
  test::on_flushed(nullptr);
  EXPECT_FALSE(changed.has_value());
  // One line is written per flushed try, so two or more lines mean that the change was tried again
  // before it gave up.
  EXPECT_GE(other.written(), 2);
  std::string expected = "file:///home/ayse/Belgeler Belgeler\n";
  for (int i = 0; i < other.written(); ++i) expected += OtherProgram::bookmark_line(i) + "\n";
  EXPECT_EQ(read_text(file), expected);
  EXPECT_FALSE(fs::exists(file.parent_path() / ".bookmarks.kelpo-tmp"));
}

// Encoding goes byte by byte over the UTF-8 text: ş is C5 9F and becomes %C5%9F. In the bookmarks
// file a space ends the URI and a line feed ends the entry, so neither may stay as it is.
TEST(Bookmarks, UrisEncodeEverythingButPlainLettersOfAPath) {
  EXPECT_EQ(file_uri("/home/ayşe/Kelpo Sürücüler/Y"), "file:///home/ay%C5%9Fe/Kelpo%20S%C3%BCr%C3%BCc%C3%BCler/Y");
  EXPECT_EQ(file_uri("/a%b#c?d\"e'f\\g\nh"), "file:///a%25b%23c%3Fd%22e%27f%5Cg%0Ah");
  EXPECT_EQ(file_uri("/A-z_0.9~/"), "file:///A-z_0.9~/");
}

// write_own_file has three outcomes: true for written, false for something at the name that is not
// the program's, and an error when the write fails. remove_own_file counts foreign content and a
// missing file as success.
TEST(OwnFiles, OnlyTheProgramsOwnContentIsReplacedOrRemoved) {
  test::TempDir dir;
  const fs::path file = dir.path() / "deep" / "er" / "entry.desktop";
  const auto mine = [](std::string_view bytes) { return bytes.starts_with("mine"); };

  EXPECT_EQ(write_own_file(file, "mine 1", 0755, mine), true);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  // Replacing the file also sets the mode anew: 0755 from the first write does not survive.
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
  // The target's content would pass the predicate, so it is the link itself that makes the write
  // refuse.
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
  // The parent is a plain file here, so the outcome is an error and not false.
  EXPECT_FALSE(write_own_file(dir.path() / "plain" / "entry.desktop", "mine", 0644, mine).has_value());
}

TEST(CommandLines, EachQuotingReadsBackAsWritten) {
  for (const std::string arg : {"/opt/Kelpo Desktop/kelpo", "a\"b'c", "$HOME $(id) `id`", "a\\b\\\\c", "100%F %%",
                                "Çalışma İı", " lead and trail ", "", "tab\there", "line\nfeed", ";&|<>*?#~[]"}) {
    SCOPED_TRACE(arg);
    // The second word shows that the quoting ends with the argument, and that an empty argument
    // still counts as a word.
    const std::vector<std::string> expected{arg, "--x=y"};
    // Two layers are undone in reverse order: entry_value escapes the whole quoted line for the
    // desktop file, entry_value_text takes that off, and then the words are split. The shell word
    // below has no such outer layer.
    const auto exec = entry_value_text(entry_value(exec_argument(arg) + " --x=y"));
    ASSERT_TRUE(exec.has_value());
    EXPECT_EQ(exec_arguments(*exec), expected);
    const auto nemo = entry_value_text(entry_value(nemo_exec_argument(arg) + " --x=y"));
    ASSERT_TRUE(nemo.has_value());
    EXPECT_EQ(command_words(*nemo), expected);
    EXPECT_EQ(command_words(shell_word(arg) + " --x=y"), expected);
  }
}

// Where a shell would expand, redirect or wait for a closing quote, the reader gives nothing
// instead of a guess. An unknown escape or a field code such as %f is refused in the same way.
TEST(CommandLines, ReadersRefuseWhatTheyCannotTakeLiterally) {
  for (const char* line : {"\"open", "'open", "a $b", "a `b`", "\"a $b\"", "a;b", "a|b", "a > b", "a*", "~/x", "a\\"})
    EXPECT_EQ(command_words(line), std::nullopt) << line;
  for (const char* exec : {"app %f", "app %", "\"100%\""}) EXPECT_EQ(exec_arguments(exec), std::nullopt) << exec;
  for (const char* raw : {"a\\", "a\\x", "\\;"}) EXPECT_EQ(entry_value_text(raw), std::nullopt) << raw;
  // Escapes are read from left to right: two backslashes before the n give one backslash and a
  // plain n, not a backslash and a line feed.
  EXPECT_EQ(entry_value_text("\\sa\\tb\\\\n\\r"), " a\tb\\n\r");
  // Quoted and escaped pieces without a space between them join into one word: 'b c', "d" and an
  // escaped space before e give "b cd e".
  EXPECT_EQ(command_words("  a  'b c'\"d\"\\ e  "), (std::vector<std::string>{"a", "b cd e"}));
  EXPECT_EQ(command_words(""), std::vector<std::string>{});
}

}  // namespace
}  // namespace kelpo::platform
