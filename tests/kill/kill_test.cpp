// Each writer of data the program keeps runs in a child process that writes in a loop and is
// killed at random moments, a few hundred times. After every kill the file must hold the old or
// the new content: never nothing, never a part, never a mixture.

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "base/fileio.hpp"
#include "base/json.hpp"
#include "core/settings/settings.hpp"
#include "places/downloads.hpp"
#include "platform/data_folder.hpp"
#include "platform/desktop_files.hpp"
#include "platform/diagnostics.hpp"
#include "platform/drives.hpp"
#include "support/killer.hpp"
#include "support/temp_dir.hpp"
#include "support/tmpfs.hpp"
#include "sync/local_walk.hpp"
#include "sync/state_file.hpp"
#include "sync/state_writer.hpp"
#include "workspace/resume.hpp"

namespace kelpo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kKills = 200;
// Long enough for several writes, so the kill falls anywhere among them.
constexpr auto kLongestLife = 8000us;

// Each round writes numbers of its own, so contents of different rounds never match.
std::uint64_t first_of_round(int round) { return static_cast<std::uint64_t>(round) * 1'000'000; }

// The number that follows `marker` in `text`; none when there is none.
std::optional<std::uint64_t> number_after(std::string_view text, std::string_view marker) {
  const auto at = text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  const char* begin = text.data() + at + marker.size();
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), n);
  if (ec != std::errc() || end == begin) return std::nullopt;
  return n;
}

// The number a child wrote down in `file` (padded with blanks, in one write), 0 while there is
// none. The file is made before its first number is written, so a kill between the two leaves
// it empty.
std::uint64_t number_in(const fs::path& file) {
  const auto text = fileio::read_file(file);
  if (!text) return 0;
  std::uint64_t n = 0;
  const std::size_t digits = std::min(text->find_first_not_of(' '), text->size());
  std::from_chars(text->data() + digits, text->data() + text->size(), n);
  return n;
}

// Sizes that differ from one number to the next, so a file cut short is never a whole one.
std::string padding(std::uint64_t i) { return std::string(i % 37 * 29, 'x'); }

std::string read_or_describe(const fs::path& file) {
  auto bytes = fileio::read_file(file);
  return bytes ? *bytes : "<" + bytes.error().describe() + ">";
}

// A killed process leaves the page cache the same on any file system; one in memory spares the
// disk flushes that would make a few hundred rounds slow.
fs::path scratch_base() {
  std::error_code ec;
  return fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
}

class KillWhileWriting : public ::testing::Test {
 protected:
  // Kills the writer again and again; after each kill `check` gives what is wrong, if anything.
  // `folder` is where the writer changes files.
  void kill_repeatedly(const fs::path& folder, const std::function<void(std::uint64_t)>& write,
                       const std::function<std::string()>& check) {
    write(0);
    ASSERT_EQ(check(), "");
    for (int round = 1; round <= kKills; ++round) {
      killer.run_and_kill(write, first_of_round(round), kLongestLife, folder);
      const std::string problem = check();
      ASSERT_EQ(problem, "") << "after kill " << round << " (seed " << killer.seed() << ")";
    }
  }

  test::TempDir dir{scratch_base()};
  platform::DataFolder data = platform::DataFolder::at(dir.path() / "KelpoDesktop");
  test::Killer killer;
};

core::Settings settings_for(std::uint64_t i) {
  core::Settings s;
  s.storage = core::StorageMode::network;
  s.network_root = "\\\\srv\\share-" + std::to_string(i) + padding(i);
  s.network_user = "ali";
  s.hotkey = i % 2 == 0;
  return s;
}

TEST_F(KillWhileWriting, Settings) {
  kill_repeatedly(
      dir.path(), [&](std::uint64_t i) { (void)core::save_settings(dir.path(), settings_for(i)); },
      [&]() -> std::string {
        const std::string bytes = read_or_describe(dir.path() / "settings.json");
        const auto settings = core::parse_settings(bytes);
        const auto i = settings ? number_after(settings->network_root, "share-") : std::nullopt;
        if (!i || bytes != core::settings_json(settings_for(*i))) return "settings.json: " + bytes;
        return "";
      });
}

sync::FileMap files_for(std::uint64_t i) {
  sync::FileMap files;
  for (int k = 0; k < 20; ++k) {
    sync::Fingerprint fp{i, static_cast<std::int64_t>(i) * 1000, {}};
    fp.digest[0] = static_cast<std::uint8_t>(k);
    files.insert_or_assign(sync::Entry("Çizim/kat " + std::to_string(k) + ".dwg",
                                       "\"" + std::to_string(i) + "-" + std::to_string(k) + "\"", fp, false,
                                       "2026-01-02T03:04:05+03:00" + padding(i + static_cast<std::uint64_t>(k))));
  }
  return files;
}

TEST_F(KillWhileWriting, StateFile) {
  const fs::path file = dir.path() / "state.json";
  kill_repeatedly(
      dir.path(), [&](std::uint64_t i) { (void)sync::write_state_file(file, files_for(i), fileio::Flush::yes); },
      [&]() -> std::string {
        const std::string bytes = read_or_describe(file);
        const auto files = sync::read_state_json(bytes);
        if (!files || files->empty()) return "state file: " + bytes;
        if (bytes != sync::write_state_json(files_for(files->begin()->size()))) return "state file: " + bytes;
        return "";
      });
}

// The job's state writer: one change of twenty records for each number, some of them removals,
// a wait for the disk every fifth, with the journal folded in every few kilobytes. After a kill
// the records read back are those after some change no earlier than the last one the writer had
// reported on disk: never a mixture, never an older record in place of a newer one.
sync::Entry writer_record(std::uint64_t i) {
  return sync::Entry("Klasör/dosya " + std::to_string(i % 20) + ".txt", "\"" + std::to_string(i) + "\"",
                     {i, static_cast<std::int64_t>(i), {}}, i % 2 == 0, "2026-01-02T03:04:05+03:00" + padding(i));
}
bool writer_removes(std::uint64_t i) { return i % 7 == 3; }
void apply_writer_change(sync::FileMap& files, std::uint64_t i) {
  const sync::Entry e = writer_record(i);
  if (writer_removes(i))
    files.erase(e.key());
  else
    files.insert_or_assign(e);
}

TEST_F(KillWhileWriting, StateWriter) {
  const fs::path state = dir.path() / "job.v2.state.json";
  const fs::path acked = dir.path() / "acked";
  std::unique_ptr<sync::StateWriter> writer;  // made in the child, after the fork
  const auto write = [&](std::uint64_t i) {
    if (!writer)
      writer = std::make_unique<sync::StateWriter>(state,
                                                   sync::StateWriterOptions{.fold_at_least = 2048, .before_write = {}});
    const sync::Entry e = writer_record(i);
    (void)(writer_removes(i) ? writer->erase(e.key()) : writer->put(e));
    if (i % 5 != 0 || !writer->flush()) return;
    const std::string number = fmt::format("{:20}", i);
    // Read by the parent after the kill: the page cache outlives the process.
    const int fd = ::open(acked.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)!::pwrite(fd, number.data(), number.size(), 0);
    ::close(fd);
  };
  sync::FileMap before;  // as read after the previous kill
  std::uint64_t first = 0;
  const auto check = [&]() -> std::string {
    writer.reset();  // the first write ran here: its thread must be gone before the next fork
    auto read = sync::read_state_file(state);
    if (!read || read->rejected) return "state unreadable";
    const std::uint64_t ack = number_in(acked);
    std::uint64_t newest = 0;
    for (const sync::Entry& e : read->files) newest = std::max(newest, e.size());
    // Replays this round's changes one by one until the records match.
    sync::FileMap expected = before;
    bool matched = ack < first && expected == read->files;
    for (std::uint64_t k = first; !matched && k <= std::max({ack, newest, first}) + 20; ++k) {
      apply_writer_change(expected, k);
      matched = k >= ack && expected == read->files;
    }
    if (!matched) return fmt::format("records of no moment after {} (round from {})", ack, first);
    before = std::move(read->files);
    return "";
  };
  write(0);
  ASSERT_EQ(check(), "");
  for (int round = 1; round <= kKills; ++round) {
    first = first_of_round(round);
    killer.run_and_kill(write, first, kLongestLife, dir.path());
    ASSERT_EQ(check(), "") << "after kill " << round << " (seed " << killer.seed() << ")";
  }
}

workspace::Resume resume_for(std::uint64_t i) {
  return {workspace::Company{"t-1", "Kelpo Yapı"},
          workspace::ResumeJob{"0f8fad5b-d9cb-469f-a165-70867728950e", "SO-" + std::to_string(i), "Ağaç" + padding(i)},
          "Y"};
}

TEST_F(KillWhileWriting, ResumeRecord) {
  const fs::path file = *data.resume();
  kill_repeatedly(
      file.parent_path(), [&](std::uint64_t i) { workspace::write_resume(data, resume_for(i)); },
      [&]() -> std::string {
        const std::string bytes = read_or_describe(file);
        const auto resume = workspace::parse_resume(bytes);
        const auto i = resume && resume->job ? number_after(resume->job->order_number, "SO-") : std::nullopt;
        if (!i || bytes != workspace::resume_to_json(resume_for(*i))) return "resume.json: " + bytes;
        return "";
      });
}

std::string drive_label_for(std::uint64_t i) { return "Kelpo \u2013 SO-" + std::to_string(i) + padding(i); }

TEST_F(KillWhileWriting, DriveLabelInTheUsersBookmarks) {
  const fs::path file = dir.path() / "gtk-3.0" / "bookmarks";
  const fs::path drive = dir.path() / "drives" / "Y";
  // The user's own lines, the last one without a line feed.
  const std::string users = "file:///home/u/Belgeler Belgeler\nsftp://sunucu/isler Uzak işler";
  fs::create_directories(file.parent_path());
  ASSERT_TRUE(fileio::replace_file(file, users, fileio::Flush::no).has_value());
  const auto ours = [](std::string_view label) { return label.starts_with("Kelpo \u2013 "); };
  kill_repeatedly(
      file.parent_path(),
      [&](std::uint64_t i) { (void)platform::Bookmarks(file).put(drive, drive_label_for(i), ours); },
      [&]() -> std::string {
        const std::string bytes = read_or_describe(file);
        if (bytes == users) return "";  // killed before the first replace
        const std::string head = users + "\n" + platform::file_uri(drive) + " ";
        const auto i = number_after(bytes, "SO-");
        if (!bytes.starts_with(head) || !i || bytes != head + drive_label_for(*i) + "\n") return "bookmarks: " + bytes;
        return "";
      });
}

TEST_F(KillWhileWriting, DriveTable) {
  const fs::path drives = dir.path() / "drives";
  fs::create_directories(dir.path() / "job");
  fs::create_directories(dir.path() / "share");
  auto change = [&](std::uint64_t i) {
    auto table = platform::make_file_drive_table(drives);
    switch (i % 4) {
      case 0:
        table->subst('Y', dir.path() / "job");
        break;
      case 1:
        table->connect('N', "\\\\srv\\share", dir.path() / "share");
        break;
      case 2:
        table->unsubst('Y');
        break;
      default:
        table->disconnect('N');
        break;
    }
  };
  kill_repeatedly(drives, change, [&]() -> std::string {
    const std::string bytes = read_or_describe(drives / "drives.json");
    if (!json::parse_object(bytes)) return "drives.json: " + bytes;
    auto table = platform::make_file_drive_table(drives);
    const auto used = table->used_letters();
    for (const auto& [letter, target] : {std::pair{'Y', dir.path() / "job"}, std::pair{'N', dir.path() / "share"}}) {
      const fs::path link = drives / std::string(1, letter);
      std::error_code ec;
      const bool linked = fs::is_symlink(fs::symlink_status(link, ec)) && fs::read_symlink(link, ec) == target;
      const bool exists = fs::exists(fs::symlink_status(link, ec));
      if (used.test(static_cast<std::size_t>(letter - 'A')) ? !linked : exists)
        return std::string(1, letter) + ": the link does not follow the table " + bytes;
    }
    return "";
  });
}

// A finished download: its number, then bytes of a length that differs from one number to the
// next (up to about 2 MiB, several pieces of a copy), so that a file cut short is never whole.
std::string download_content(std::uint64_t i) {
  std::string content = fmt::format("#{}#", i);
  content.resize(content.size() + (i % 7 + 1) * 300'000 + i % 37 * 29, static_cast<char>('a' + i % 26));
  return content;
}
// Every third download has the name of one before it, so that the copies also take free names.
std::string download_name(std::uint64_t i) { return i % 3 == 0 ? "rapor.pdf" : fmt::format("çizim {}.dwg", i); }
// The number of a download's content, when the content is that download whole.
std::optional<std::uint64_t> whole_download(const std::string& content) {
  const auto i = content.starts_with('#') ? number_after(content, "#") : std::nullopt;
  if (!i || content != download_content(*i)) return std::nullopt;
  return i;
}

// Moves across file systems, the Downloads folder on a tmpfs of its own: the program is killed
// while it copies downloads into the job's incoming folder. After each kill no name of the
// user's holds a part of a file, no download is lost (it lies whole in the incoming folder or
// still in Downloads), the sync engine's walk shows no temporary, and the next move removes the
// temporary the killed one left. Each round copies megabytes, so the suite runs half the usual
// kills; KELPO_MOVER_KILLS sets their number (200 for a full run).
TEST_F(KillWhileWriting, DownloadsMovedAcrossFileSystems) {
  const fs::path downloads = dir.path() / "Downloads";
  test::Tmpfs tmpfs(downloads, "64m");
  // Without the right to mount, the system's temporary folder when it is another file system.
  std::optional<test::TempDir> elsewhere;
  if (!tmpfs.mounted()) elsewhere.emplace();
  const fs::path from = tmpfs.mounted() ? downloads : elsewhere->path();
  const fs::path job = dir.path() / "job";
  const fs::path incoming = job / std::string(places::kIncomingFolderName);
  fs::create_directories(incoming);
  struct stat a {
  }, b{};
  ASSERT_EQ(::stat(from.c_str(), &a), 0);
  ASSERT_EQ(::stat(incoming.c_str(), &b), 0);
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "no second file system for the Downloads folder";

  const char* asked = std::getenv("KELPO_MOVER_KILLS");
  const int kills = asked ? std::atoi(asked) : kKills / 2;
  // A browser finishing a download, then the user's move of it. The number of the last finished
  // download is written down for the parent to read after the kill.
  const fs::path finished = dir.path() / "finished";
  const auto write = [&](std::uint64_t i) {
    const std::string name = download_name(i);
    const fs::path partial = from / (name + ".crdownload");
    if (!fileio::replace_file(from / name, partial, download_content(i), fileio::Flush::no)) return;
    const std::string number = fmt::format("{:20}", i);
    const int fd = ::open(finished.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)!::pwrite(fd, number.data(), number.size(), 0);
    ::close(fd);
    (void)places::move_downloads(from, incoming, {name});
  };
  int mid_copy = 0;
  const auto check = [&](std::uint64_t first) -> std::string {
    std::set<std::uint64_t> moved, waiting;
    bool temporary = false;
    std::vector<std::string> user_names;
    for (const auto& entry : fs::directory_iterator(incoming)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(places::kMoveTempPrefix)) {
        temporary = true;
        continue;
      }
      const auto i = whole_download(read_or_describe(entry.path()));
      if (!i) return "a part of a file under the name " + name;
      moved.insert(*i);
      user_names.push_back(std::string(places::kIncomingFolderName) + "/" + name);
    }
    for (const auto& entry : fs::directory_iterator(from)) {
      const std::string name = entry.path().filename().string();
      const std::string content = read_or_describe(entry.path());
      if (name.ends_with(".crdownload")) {
        // Killed while the browser stand-in wrote it: never a download.
        fs::remove(entry.path());
        continue;
      }
      const auto i = whole_download(content);
      if (!i) return "a part of a download in Downloads under " + name;
      waiting.insert(*i);
    }
    const std::uint64_t last = number_in(finished);
    for (std::uint64_t i = first; i <= last; ++i)
      if (!moved.contains(i) && !waiting.contains(i)) return fmt::format("download {} lost", i);
    if (temporary) ++mid_copy;

    auto walked = sync::walk_job_folder(job);
    if (!walked) return "the job folder cannot be walked";
    std::vector<std::string> synced;
    for (const auto& file : *walked) synced.push_back(file.relative_path);
    std::sort(user_names.begin(), user_names.end());
    if (synced != user_names) return "the sync walk sees other files than the user's";

    // The next move takes away what the killed one left; then the round's files go, so that the
    // folders stay small.
    auto next = places::move_downloads(from, incoming, {});
    if (!next) return "the next move failed";
    for (const auto& entry : fs::directory_iterator(incoming)) {
      if (entry.path().filename().string().starts_with(places::kMoveTempPrefix))
        return "a temporary outlived the next move";
      fs::remove(entry.path());
    }
    for (const auto& entry : fs::directory_iterator(from)) fs::remove(entry.path());
    return "";
  };
  for (int round = 1; round <= kills; ++round) {
    killer.run_and_kill(write, first_of_round(round), 30ms, incoming);
    const std::string problem = check(first_of_round(round));
    ASSERT_EQ(problem, "") << "after kill " << round << " (seed " << killer.seed() << ")";
  }
  std::cout << kills << " kills, " << mid_copy << " in the middle of a copy (seed " << killer.seed() << ")\n";
  EXPECT_GT(mid_copy, 0) << "no kill fell into a copy";
}

// Long lines, so that the log is cut to its newer half every few lines.
std::string log_padding(std::uint64_t i) { return std::string(12000 + i % 37 * 97, 'x'); }

// Whether a line is "<time> line <n> <padding>" whole (or, with `cut_short`, any beginning of
// such a line: a writer killed in the middle of its append leaves one, and the log keeps it).
bool log_line(std::string_view line, bool cut_short, std::uint64_t& n) {
  static constexpr std::string_view kTime = "0000-00-00T00:00:00Z line ";
  for (std::size_t i = 0; i < kTime.size(); ++i) {
    if (i == line.size()) return cut_short;
    if (kTime[i] == '0' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != kTime[i]) return false;
  }
  const auto number = number_after(line, "Z line ");
  if (!number) return cut_short;
  n = *number;
  const std::size_t space = line.find(' ', kTime.size());
  if (space == std::string_view::npos) return cut_short;
  const std::string_view padding = line.substr(space + 1);
  const std::string whole = log_padding(n);
  return padding == whole || (cut_short && std::string_view(whole).starts_with(padding));
}

// Whole lines, their numbers rising; lines cut short by a kill may stand between them. With
// `torn` the last line may lack its end too.
std::string check_log(std::string_view text, bool torn) {
  if (text.empty()) return "not whole lines";
  if (!torn && text.back() != '\n') return "not whole lines";
  std::uint64_t last = 0;
  bool first = true;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    const bool ended = end != std::string_view::npos;
    if (!ended) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    std::uint64_t n = 0;
    if (log_line(line, false, n)) {
      if (!first && n <= last) return "lines out of order";
      last = n;
      first = false;
    } else if (!log_line(line, true, n) || (!ended && !torn)) {
      return "a broken line: " + std::string(line.substr(0, 300));
    }
  }
  return "";
}

// The log keeps whole lines whatever moment a writer dies, above all while it cuts the log to
// its newer half; a line cut short at the end stays, and the next one starts on its own line.
TEST_F(KillWhileWriting, DiagnosticsLog) {
  const fs::path file = *data.diagnostics_log();
  auto line = [](std::uint64_t i) { return "line " + std::to_string(i) + " " + log_padding(i); };
  int round = 0;
  kill_repeatedly(
      file.parent_path(), [&](std::uint64_t i) { platform::append_diagnostic(data, line(i)); },
      [&]() -> std::string {
        std::string text = read_or_describe(file);
        std::string problem = check_log(text, true);
        if (problem.empty()) {
          platform::append_diagnostic(data, line(first_of_round(round) + 999'999));
          text = read_or_describe(file);
          problem = check_log(text, false);
          if (problem.empty() && !text.ends_with(line(first_of_round(round) + 999'999) + "\n"))
            problem = "the new line is not the last";
        }
        ++round;
        return problem.empty() ? "" : "diagnostics.log: " + problem + " in " + text.substr(0, 300);
      });
}

}  // namespace
}  // namespace kelpo
