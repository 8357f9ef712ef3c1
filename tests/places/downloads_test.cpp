// The Downloads mover on real folders: what the listing shows, where each entry lands, and that
// links, races, other file systems and full disks never cost the user a file.

#include "places/downloads.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <fstream>
#include <map>
#include <optional>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "support/tmpfs.hpp"
#include "sync/local_walk.hpp"

namespace kelpo::places {
namespace {
namespace fs = std::filesystem;
using sync::LocalFile;
using sync::walk_job_folder;
using test::read_text;
using test::TempDir;
using test::Tmpfs;
using test::write_text;

const std::string kNoSpace = "Taşınamadı: Diskte yeterli boş alan yok. (kod 28)";

std::string bytes_of(std::size_t n, char fill) { return std::string(n, fill); }

std::string first_failure(const MoveReport& report) {
  return report.failed.empty() ? std::string() : report.failed.front().second;
}

// Two moves of `name` started at the same moment, from `first` and from `second`, into `in`.
std::pair<std::optional<Result<MoveReport>>, std::optional<Result<MoveReport>>> moves_at_once(
    const fs::path& first, const fs::path& second, const fs::path& in, const std::string& name,
    const MoveFaults& faults) {
  std::barrier start(2);
  std::optional<Result<MoveReport>> a, b;
  {
    std::jthread one([&] {
      start.arrive_and_wait();
      a = move_downloads(first, in, {name}, faults);
    });
    std::jthread two([&] {
      start.arrive_and_wait();
      b = move_downloads(second, in, {name}, faults);
    });
  }
  return {std::move(a), std::move(b)};
}

// What lies below a folder, links shown by their targets: {"a/b": "contents", "c/": "", "l": "-> target"}.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  if (!fs::exists(fs::symlink_status(root))) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(root).string();
    if (it->is_symlink())
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      out[rel + "/"] = "";
    else
      out[rel] = read_text(it->path());
  }
  return out;
}

class DownloadsMover : public ::testing::Test {
 protected:
  fs::path downloads() const { return dir.path() / "Downloads"; }
  fs::path job() const { return dir.path() / "job"; }
  fs::path incoming() const { return job() / std::string(kIncomingFolderName); }
  fs::path outside() const { return dir.path() / "outside"; }

  TempDir dir;
};

TEST(IncompleteDownloads, SuffixesAreMatchedOnTheLowerCasedEnd) {
  struct Case {
    std::string name;
    bool incomplete;
  };
  const Case cases[] = {
      {"a.crdownload", true}, {"x.CRDOWNLOAD", true}, {"y.Partial", true},  {"b.part", true},
      {"c.download", true},   {"d.TMP", true},        {".tmp", true},       {"e.parts", false},
      {"f.tmp.pdf", false},   {"part", false},        {"rapor.pdf", false}, {"g.dOwnLoad", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_incomplete_download(c.name), c.incomplete) << c.name;
}

TEST_F(DownloadsMover, ListingLeavesOutLinksUnfinishedFilesAndDesktopIniAndSortsByLowerCase) {
  write_text(downloads() / "b", bytes_of(3, 'b'));
  write_text(downloads() / "A", bytes_of(1, 'a'));
  write_text(downloads() / "a.txt", bytes_of(2, 'a'));
  write_text(downloads() / "Desktop.INI", "x");
  write_text(downloads() / "x.CRDOWNLOAD", "x");
  write_text(downloads() / "y.Partial", "x");
  write_text(downloads() / ".gizli", bytes_of(4, 'h'));
  write_text(downloads() / "z.part" / "in.txt", bytes_of(5, 'z'));
  write_text(downloads() / "Klasör" / "10.bin", bytes_of(10, '1'));
  write_text(downloads() / "Klasör" / "alt" / "20.bin", bytes_of(20, '2'));
  fs::create_directories(downloads() / "Klasör" / "boş");
  // A link to a large folder elsewhere is neither listed nor counted inside a folder.
  write_text(outside() / "large.bin", bytes_of(100000, 'L'));
  fs::create_directory_symlink(outside(), downloads() / "bağ");
  fs::create_directory_symlink(outside(), downloads() / "Klasör" / "bağ");
  ASSERT_EQ(::mkfifo((downloads() / "boru").c_str(), 0600), 0);
  write_text(downloads() / "bad\xff", "not unicode");

  auto items = list_downloads(downloads());
  ASSERT_TRUE(items) << items.error().text;
  const std::vector<DownloadItem> expected = {
      {".gizli", false, 4}, {"A", false, 1},      {"a.txt", false, 2},
      {"b", false, 3},      {"Klasör", true, 30}, {"z.part", true, 5},
  };
  EXPECT_EQ(*items, expected);
}

TEST_F(DownloadsMover, FolderSizesCountFilesBelowWithoutFollowingLinks) {
  write_text(downloads() / "d" / "a", bytes_of(10, 'a'));
  write_text(downloads() / "d" / "e" / "f" / "b", bytes_of(20, 'b'));
  write_text(downloads() / "d" / "desktop.ini", bytes_of(7, 'c'));
  write_text(outside() / "large.bin", bytes_of(50000, 'L'));
  fs::create_symlink(outside() / "large.bin", downloads() / "d" / "bağ");
  EXPECT_EQ(dir_size(downloads() / "d"), 37u);
  EXPECT_EQ(dir_size(downloads() / "yok"), 0u);
}

TEST_F(DownloadsMover, AMissingDownloadsFolderCannotBeListedAndHasNothingToMove) {
  const auto listed = list_downloads(downloads());
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().text, "İndirilenler klasörü okunamadı: " + downloads().string());

  const auto moved = move_downloads(downloads(), incoming(), {"a.pdf", "b"});
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->moved.empty());
  EXPECT_EQ(moved->failed,
            (std::vector<NamePair>{{"a.pdf", std::string(kNotInDownloads)}, {"b", std::string(kNotInDownloads)}}));
  EXPECT_TRUE(fs::is_directory(incoming()));
}

// One move on real folders: what lay where before, the names asked for, the pairs answered and
// what lies where afterwards.
struct MoveCase {
  std::string label;
  std::map<std::string, std::string> downloads;  // "name" file, "name/" folder
  std::map<std::string, std::string> incoming;
  std::vector<std::string> names;
  std::vector<NamePair> moved;
  std::vector<NamePair> failed;
  std::map<std::string, std::string> downloads_after;
  std::map<std::string, std::string> incoming_after;
};

void lay_out(const fs::path& root, const std::map<std::string, std::string>& entries) {
  fs::create_directories(root);
  for (const auto& [name, content] : entries) {
    if (name.ends_with('/'))
      fs::create_directories(root / name.substr(0, name.size() - 1));
    else
      write_text(root / name, content);
  }
}

std::vector<MoveCase> move_cases() {
  const std::string nf(kNotInDownloads);
  return {
      {"a file and a folder",
       {{"rapor.pdf", "R"}, {"Fotoğraflar/", ""}, {"Fotoğraflar/1.jpg", "J"}},
       {},
       {"rapor.pdf", "Fotoğraflar"},
       {{"rapor.pdf", "rapor.pdf"}, {"Fotoğraflar", "Fotoğraflar"}},
       {},
       {},
       {{"rapor.pdf", "R"}, {"Fotoğraflar/", ""}, {"Fotoğraflar/1.jpg", "J"}}},
      {"a taken name gets the first free number",
       {{"rapor.pdf", "new"}},
       {{"rapor.pdf", "1"}, {"rapor (2).pdf", "2"}, {"rapor (3).pdf", "3"}},
       {"rapor.pdf"},
       {{"rapor.pdf", "rapor (4).pdf"}},
       {},
       {},
       {{"rapor.pdf", "1"}, {"rapor (2).pdf", "2"}, {"rapor (3).pdf", "3"}, {"rapor (4).pdf", "new"}}},
      {"a folder keeps its dots in the stem",
       {{"rapor.pdf/", ""}, {"Fotoğraflar.2024/", ""}},
       {{"rapor.pdf", "1"}, {"rapor (2).pdf", "2"}, {"Fotoğraflar.2024/", ""}},
       {"rapor.pdf", "Fotoğraflar.2024"},
       {{"rapor.pdf", "rapor.pdf (2)"}, {"Fotoğraflar.2024", "Fotoğraflar.2024 (2)"}},
       {},
       {},
       {{"rapor.pdf", "1"},
        {"rapor (2).pdf", "2"},
        {"rapor.pdf (2)/", ""},
        {"Fotoğraflar.2024/", ""},
        {"Fotoğraflar.2024 (2)/", ""}}},
      {"the last dot starts the extension, a leading dot does not",
       {{"arsiv.tar.gz", "new"}, {".env", "new"}},
       {{"arsiv.tar.gz", "old"}, {".env", "old"}},
       {"arsiv.tar.gz", ".env"},
       {{"arsiv.tar.gz", "arsiv.tar (2).gz"}, {".env", ".env (2)"}},
       {},
       {},
       {{"arsiv.tar.gz", "old"}, {"arsiv.tar (2).gz", "new"}, {".env", "old"}, {".env (2)", "new"}}},
      {"unfinished downloads stay, a folder of such a name moves",
       {{"x.crdownload", "x"}, {"y.Part", "y"}, {"z.part/", ""}},
       {},
       {"x.crdownload", "y.Part", "z.part"},
       {{"z.part", "z.part"}},
       {{"x.crdownload", std::string(kDownloadIncomplete)}, {"y.Part", std::string(kDownloadIncomplete)}},
       {{"x.crdownload", "x"}, {"y.Part", "y"}},
       {{"z.part/", ""}}},
      {"names that are not one entry of the Downloads folder",
       {{"a/", ""}, {"a/b", "B"}},
       {},
       {"", ".", "..", "a\\b", "a:b", "a/b", std::string("a\0b", 3), "../Downloads/a", "yok"},
       {},
       {{"", nf},
        {".", nf},
        {"..", nf},
        {"a\\b", nf},
        {"a:b", nf},
        {"a/b", nf},
        {std::string("a\0b", 3), nf},
        {"../Downloads/a", nf},
        {"yok", nf}},
       {{"a/", ""}, {"a/b", "B"}},
       {}},
      {"nothing asked, an empty incoming folder", {{"a", "A"}}, {}, {}, {}, {}, {{"a", "A"}}, {}},
      {"the same name twice moves once",
       {{"a.pdf", "A"}},
       {},
       {"a.pdf", "a.pdf"},
       {{"a.pdf", "a.pdf"}},
       {{"a.pdf", nf}},
       {},
       {{"a.pdf", "A"}}},
  };
}

TEST_F(DownloadsMover, MovesOnOneFileSystem) {
  for (const auto& c : move_cases()) {
    SCOPED_TRACE(c.label);
    TempDir place;
    const fs::path dl = place.path() / "Downloads";
    const fs::path in = place.path() / "job" / std::string(kIncomingFolderName);
    lay_out(dl, c.downloads);
    if (!c.incoming.empty()) lay_out(in, c.incoming);
    auto report = move_downloads(dl, in, c.names);
    ASSERT_TRUE(report) << report.error().text;
    EXPECT_EQ(report->moved, c.moved);
    EXPECT_EQ(report->failed, c.failed);
    EXPECT_EQ(tree(dl), c.downloads_after);
    EXPECT_TRUE(fs::is_directory(in));
    EXPECT_EQ(tree(in), c.incoming_after);
  }
}

// The same moves when the rename cannot cross to the incoming folder's file system: everything
// goes by copy and delete and ends the same.
TEST_F(DownloadsMover, MovesAcrossFileSystemsEndTheSame) {
  MoveFaults faults;
  faults.rename = [] { return std::make_error_code(std::errc::cross_device_link); };
  for (const auto& c : move_cases()) {
    SCOPED_TRACE(c.label);
    TempDir place;
    const fs::path dl = place.path() / "Downloads";
    const fs::path in = place.path() / "job" / std::string(kIncomingFolderName);
    lay_out(dl, c.downloads);
    if (!c.incoming.empty()) lay_out(in, c.incoming);
    auto report = move_downloads(dl, in, c.names, faults);
    ASSERT_TRUE(report) << report.error().text;
    EXPECT_EQ(report->moved, c.moved);
    EXPECT_EQ(report->failed, c.failed);
    EXPECT_EQ(tree(dl), c.downloads_after);
    EXPECT_EQ(tree(in), c.incoming_after);
  }
}

TEST_F(DownloadsMover, ACopyKeepsPermissionsAndTimesAndIsOnDiskBeforeTheSourceGoes) {
  write_text(downloads() / "d" / "betik.sh", "#!/bin/sh\n");
  fs::permissions(downloads() / "d" / "betik.sh", fs::perms(0750));
  const auto when = fs::file_time_type::clock::now() - std::chrono::hours(50);
  fs::last_write_time(downloads() / "d" / "betik.sh", when);
  MoveFaults faults;
  faults.rename = [] { return std::make_error_code(std::errc::cross_device_link); };
  bool copy_complete_when_deleting = false;
  faults.remove_source = [&] {
    copy_complete_when_deleting = read_text(incoming() / "d" / "betik.sh") == "#!/bin/sh\n";
    return std::error_code();
  };
  auto report = move_downloads(downloads(), incoming(), {"d"}, faults);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->moved, (std::vector<NamePair>{{"d", "d"}}));
  EXPECT_TRUE(copy_complete_when_deleting);
  EXPECT_EQ(fs::status(incoming() / "d" / "betik.sh").permissions(), fs::perms(0750));
  EXPECT_EQ(fs::last_write_time(incoming() / "d" / "betik.sh"), when);
  EXPECT_FALSE(fs::exists(downloads() / "d"));
}

// A link in the Downloads folder to a large folder outside: moved as the link it is, never
// copied through, and nothing outside is touched when the source goes.
TEST_F(DownloadsMover, LinksMoveAsLinksAndAreNeverFollowed) {
  for (const bool cross : {false, true}) {
    SCOPED_TRACE(cross ? "by copy" : "by rename");
    TempDir place;
    const fs::path dl = place.path() / "Downloads";
    const fs::path in = place.path() / "job" / std::string(kIncomingFolderName);
    const fs::path far = place.path() / "outside";
    write_text(far / "large.bin", bytes_of(1 << 20, 'L'));
    write_text(far / "sub" / "more.bin", "M");
    fs::create_directories(dl);
    fs::create_directory_symlink(far, dl / "bağ");
    write_text(dl / "klasör" / "a.txt", "A");
    fs::create_directory_symlink(far, dl / "klasör" / "içerideki bağ");
    fs::create_symlink("large.bin", dl / "klasör" / "göreli");
    MoveFaults faults;
    if (cross) faults.rename = [] { return std::make_error_code(std::errc::cross_device_link); };
    auto report = move_downloads(dl, in, {"bağ", "klasör"}, faults);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->moved, (std::vector<NamePair>{{"bağ", "bağ"}, {"klasör", "klasör"}}));
    EXPECT_EQ(tree(in), (std::map<std::string, std::string>{{"bağ", "-> " + far.string()},
                                                            {"klasör/", ""},
                                                            {"klasör/a.txt", "A"},
                                                            {"klasör/göreli", "-> large.bin"},
                                                            {"klasör/içerideki bağ", "-> " + far.string()}}));
    EXPECT_EQ(tree(dl), (std::map<std::string, std::string>{}));
    EXPECT_EQ(tree(far), (std::map<std::string, std::string>{
                             {"large.bin", bytes_of(1 << 20, 'L')}, {"sub/", ""}, {"sub/more.bin", "M"}}));
  }
}

TEST_F(DownloadsMover, ADanglingLinkInTheIncomingFolderTakesItsName) {
  write_text(downloads() / "rapor.pdf", "R");
  fs::create_directories(incoming());
  fs::create_symlink(dir.path() / "nowhere", incoming() / "rapor.pdf");
  auto report = move_downloads(downloads(), incoming(), {"rapor.pdf"});
  ASSERT_TRUE(report);
  EXPECT_EQ(report->moved, (std::vector<NamePair>{{"rapor.pdf", "rapor (2).pdf"}}));
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
  EXPECT_EQ(read_text(incoming() / "rapor (2).pdf"), "R");
}

TEST_F(DownloadsMover, AnIncomingFolderThatIsALinkOrCannotBeMadeFailsTheWholeMove) {
  write_text(downloads() / "a.pdf", "A");
  fs::create_directories(job());
  fs::create_directories(outside());
  fs::create_directory_symlink(outside(), incoming());
  auto through_link = move_downloads(downloads(), incoming(), {"a.pdf"});
  ASSERT_FALSE(through_link);
  EXPECT_EQ(through_link.error().text, "01 - Gelen Dosyalar klasörüne ulaşılamıyor.");
  EXPECT_TRUE(fs::is_empty(outside()));

  write_text(dir.path() / "dosya", "not a folder");
  auto under_file = move_downloads(downloads(), dir.path() / "dosya" / std::string(kIncomingFolderName), {"a.pdf"});
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error().text, "01 - Gelen Dosyalar klasörüne ulaşılamıyor.");
  EXPECT_EQ(read_text(downloads() / "a.pdf"), "A");
}

// A copy that fails part way leaves nothing in the incoming folder and keeps the source whole.
TEST_F(DownloadsMover, ACopyFailingPartWayRemovesWhatItWroteAndKeepsTheSource) {
  struct Case {
    std::string label;
    std::string name;
    std::map<std::string, std::string> source;
  };
  const std::string big = bytes_of(3 << 20, 'x');
  const Case cases[] = {
      {"a file", "büyük.bin", {{"büyük.bin", big}}},
      {"a folder", "klasör", {{"klasör/a.txt", "A"}, {"klasör/iç/büyük.bin", big}, {"klasör/z.txt", "Z"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir place;
    const fs::path dl = place.path() / "Downloads";
    const fs::path in = place.path() / "job" / std::string(kIncomingFolderName);
    lay_out(dl, c.source);
    const auto before = tree(dl);
    MoveFaults faults;
    faults.rename = [] { return std::make_error_code(std::errc::cross_device_link); };
    faults.write = [](std::uint64_t written) {
      return written >= (1u << 20) ? std::make_error_code(std::errc::no_space_on_device) : std::error_code();
    };
    auto report = move_downloads(dl, in, {c.name}, faults);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->moved.empty());
    EXPECT_EQ(report->failed, (std::vector<NamePair>{{c.name, kNoSpace}}));
    EXPECT_EQ(tree(in), (std::map<std::string, std::string>{}));
    EXPECT_EQ(tree(dl), before);
  }
}

TEST_F(DownloadsMover, ASourceThatCannotBeDeletedStaysAndItsCopyStays) {
  write_text(downloads() / "açık.xlsx", "veri");
  write_text(incoming() / "açık.xlsx", "eski");
  MoveFaults faults;
  faults.rename = [] { return std::make_error_code(std::errc::cross_device_link); };
  faults.remove_source = [] { return std::make_error_code(std::errc::text_file_busy); };
  auto report = move_downloads(downloads(), incoming(), {"açık.xlsx"}, faults);
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->moved.empty());
  EXPECT_EQ(report->failed,
            (std::vector<NamePair>{
                {"açık.xlsx", "Kopyalandı (açık (2).xlsx) ama İndirilenler'den silinemedi; dosya açık olabilir."}}));
  EXPECT_EQ(read_text(downloads() / "açık.xlsx"), "veri");
  EXPECT_EQ(read_text(incoming() / "açık (2).xlsx"), "veri");
  EXPECT_EQ(read_text(incoming() / "açık.xlsx"), "eski");
}

// A copy that fails says why in the system's words with the error's code once, and in Turkish
// only; the source stays whole and nothing stays in the incoming folder. Permission bits or
// times that the target's file system does not keep (a share through GVfs's FUSE folder refuses
// them) are no failure: the contents and the name arrive.
TEST_F(DownloadsMover, ACopyFailsOnlyForItsContentsOrNameAndSaysWhyWithTheCodeOnce) {
  const auto code = [](int value) { return std::error_code(value, std::system_category()); };
  struct Case {
    std::string label;
    std::string name;
    std::error_code write;     // in place of each piece of the contents
    std::error_code metadata;  // in place of each carrying over of bits or times
    std::string failure;       // empty: moved
  };
  const Case cases[] = {
      {"the target refuses the writing", "a.pdf", code(EACCES), {}, "Taşınamadı: Erişim engellendi. (kod 13)"},
      {"the target is read-only", "a.pdf", code(EROFS), {}, "Taşınamadı: Ortam yazma korumalı. (kod 30)"},
      {"the contents cannot be read", "klasör", code(EIO), {}, "Taşınamadı: Giriş/çıkış aygıtı hatası. (kod 5)"},
      {"an error without words of its own", "a.pdf", code(EHOSTDOWN), {}, "Taşınamadı: Sistem hatası (kod 112)."},
      {"a pipe cannot be carried", "boru", {}, {}, "Taşınamadı: Sistem hatası (kod 95)."},
      {"bits or times fail on their own", "a.pdf", {}, code(EIO), "Taşınamadı: Giriş/çıkış aygıtı hatası. (kod 5)"},
      {"bits fail inside a folder", "klasör", {}, code(ENOSPC), "Taşınamadı: Diskte yeterli boş alan yok. (kod 28)"},
      {"bits and times not supported", "a.pdf", {}, code(EOPNOTSUPP), ""},
      {"a folder's bits not supported", "klasör", {}, code(EOPNOTSUPP), ""},
      {"bits and times not permitted", "klasör", {}, code(EPERM), ""},
      {"bits and times not implemented", "a.pdf", {}, code(ENOSYS), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir place;
    const fs::path dl = place.path() / "Downloads";
    const fs::path in = place.path() / "job" / std::string(kIncomingFolderName);
    lay_out(dl, {{"a.pdf", "PDF"}, {"klasör/a.txt", "A"}, {"klasör/iç/b.txt", "B"}});
    const auto before = tree(dl);
    // Made after the look at the tree, which would wait for a writer to it.
    const bool pipe = c.name == "boru";
    if (pipe) {
      ASSERT_EQ(::mkfifo((dl / c.name).c_str(), 0600), 0);
    }
    MoveFaults faults;
    faults.rename = [] { return std::make_error_code(std::errc::cross_device_link); };
    faults.write = [&](std::uint64_t) { return c.write; };
    faults.metadata = [&] { return c.metadata; };
    auto report = move_downloads(dl, in, {c.name}, faults);
    ASSERT_TRUE(report);
    if (c.failure.empty()) {
      EXPECT_EQ(report->moved, (std::vector<NamePair>{{c.name, c.name}}));
      EXPECT_TRUE(report->failed.empty());
      EXPECT_FALSE(fs::exists(fs::symlink_status(dl / c.name)));
      std::map<std::string, std::string> arrived;
      for (const auto& [name, content] : before)
        if (name.starts_with(c.name)) arrived[name] = content;
      EXPECT_EQ(tree(in), arrived);
    } else {
      EXPECT_TRUE(report->moved.empty());
      EXPECT_EQ(report->failed, (std::vector<NamePair>{{c.name, c.failure}}));
      EXPECT_EQ(tree(in), (std::map<std::string, std::string>{}));
      if (pipe) {
        EXPECT_TRUE(fs::is_fifo(dl / c.name));
        fs::remove(dl / c.name);
      }
      EXPECT_EQ(tree(dl), before);
    }
  }
}

// A network share holds fewer names than Linux and makes no symbolic links. Moved onto one, an
// entry with such a name, a link, or a folder with either inside stays in the Downloads folder
// with a text that names the cause, found before any of it is copied. On the computer's own
// file systems the same entries are plain ones and move.
TEST_F(DownloadsMover, WhatAShareCannotHoldStaysWithItsCauseAndMovesElsewhere) {
  const auto name_text = [](std::string_view cause) {
    return "Taşınamadı: ağ klasörü bu adı kabul etmiyor (" + std::string(cause) + ").";
  };
  const auto inner_text = [](std::string_view inner, std::string_view cause) {
    return "Taşınamadı: ağ klasörü içerideki \"" + std::string(inner) + "\" adını kabul etmiyor (" +
           std::string(cause) + ").";
  };
  struct Case {
    std::string name;                           // the entry moved
    std::map<std::string, std::string> source;  // what lies in Downloads: "name" file, "name/" folder
    std::map<std::string, std::string> links;   // links made in Downloads: path -> target
    std::string on_share;                       // the share's text; empty: it moves there too
  };
  const Case cases[] = {
      {"iki:nokta.txt", {{"iki:nokta.txt", "x"}}, {}, name_text("\":\" işareti")},
      {"ters\\bölü", {{"ters\\bölü", "x"}}, {}, name_text("\"\\\" işareti")},
      {"yıldız*", {{"yıldız*", "x"}}, {}, name_text("\"*\" işareti")},
      {"soru?.txt", {{"soru?.txt", "x"}}, {}, name_text("\"?\" işareti")},
      {"tırnak\".txt", {{"tırnak\".txt", "x"}}, {}, name_text("\"\"\" işareti")},
      {"a<b", {{"a<b", "x"}}, {}, name_text("\"<\" işareti")},
      {"a>b", {{"a>b", "x"}}, {}, name_text("\">\" işareti")},
      {"a|b", {{"a|b", "x"}}, {}, name_text("\"|\" işareti")},
      {"sekme\tad", {{"sekme\tad", "x"}}, {}, name_text("denetim karakteri")},
      {"sil\x7f", {{"sil\x7f", "x"}}, {}, name_text("denetim karakteri")},
      {"c1\xc2\x85", {{"c1\xc2\x85", "x"}}, {}, name_text("denetim karakteri")},
      {"sürüm 2.", {{"sürüm 2.", "x"}}, {}, name_text("sonda nokta")},
      {"not ", {{"not ", "x"}}, {}, name_text("sonda boşluk")},
      {"Klasör.", {{"Klasör./a.txt", "A"}}, {}, name_text("sonda nokta")},
      {"bağ",
       {{"hedef.txt", "x"}},
       {{"bağ", "hedef.txt"}},
       "Taşınamadı: ağ klasöründe sembolik bağlantı oluşturulamıyor."},
      {"Çizimler",
       {{"Çizimler/kat planı.dwg", bytes_of(3 << 20, 'p')}, {"Çizimler/eski/yıldız*.dwg", "e"}},
       {},
       inner_text("eski/yıldız*.dwg", "\"*\" işareti")},
      {"Bağlı",
       {{"Bağlı/a.txt", "A"}, {"Bağlı/b/", ""}},
       {{"Bağlı/b/kısayol", "../a.txt"}},
       "Taşınamadı: içerideki \"b/kısayol\" sembolik bağlantısı ağ klasöründe oluşturulamıyor."},
      {"ilk", {{"ilk/a/soru?.txt", "x"}, {"ilk/b/not ", "x"}}, {}, inner_text("a/soru?.txt", "\"?\" işareti")},
      // Shown with the replacement character for the byte that is no text.
      {"arşiv", {{"arşiv/bad\xff.txt", "x"}}, {}, inner_text("bad\xef\xbf\xbd.txt", "okunamayan karakter")},
      // What the share holds: a blank at the start, a dot that is not the last, a blank other than
      // the plain one at the end.
      {" önde boşluk.txt", {{" önde boşluk.txt", "x"}}, {}, ""},
      {"a.b.c", {{"a.b.c", "x"}}, {}, ""},
      {"bölünmez\xc2\xa0", {{"bölünmez\xc2\xa0", "x"}}, {}, ""},
  };
  for (const auto& c : cases) {
    for (const IncomingPlace place : {IncomingPlace::share, IncomingPlace::computer}) {
      SCOPED_TRACE(c.name + (place == IncomingPlace::share ? " onto a share" : " onto another disk"));
      TempDir at;
      const fs::path dl = at.path() / "Downloads";
      const fs::path in = at.path() / "job" / std::string(kIncomingFolderName);
      lay_out(dl, c.source);
      for (const auto& [link, target] : c.links) fs::create_symlink(target, dl / link);
      const auto before = tree(dl);
      MoveFaults faults;
      faults.rename = [] { return std::make_error_code(std::errc::cross_device_link); };
      std::size_t pieces = 0;
      faults.write = [&](std::uint64_t) {
        ++pieces;
        return std::error_code();
      };
      auto report = move_downloads(dl, in, {c.name}, faults, place);
      ASSERT_TRUE(report) << report.error().text;
      if (place == IncomingPlace::share && !c.on_share.empty()) {
        EXPECT_TRUE(report->moved.empty());
        EXPECT_EQ(report->failed, (std::vector<NamePair>{{c.name, c.on_share}}));
        EXPECT_EQ(pieces, 0u) << "copied before it was refused";
        EXPECT_EQ(tree(in), (std::map<std::string, std::string>{}));
        EXPECT_EQ(tree(dl), before);
      } else {
        EXPECT_EQ(report->moved, (std::vector<NamePair>{{c.name, c.name}}));
        EXPECT_TRUE(report->failed.empty());
        std::map<std::string, std::string> arrived;
        for (const auto& [name, content] : before)
          if (name == c.name || name.starts_with(c.name + "/")) arrived[name] = content;
        EXPECT_EQ(tree(in), arrived);
      }
    }
  }
}

// A copy from another file system has no name of the user's until it is whole: while it is made
// it lies under a temporary name that the sync engine's walk of the job folder never shows, so a
// program killed half way leaves no part of a file under a user's name, and nothing goes up.
TEST_F(DownloadsMover, ACopyIsNamedOnlyOnceWholeAndIsNeverSyncedBefore) {
  struct Case {
    std::string label;
    std::string name;
    std::map<std::string, std::string> source;
    std::string saved;
  };
  const std::string big = bytes_of(3 << 20, 'x');
  const Case cases[] = {
      {"a file", "rapor.pdf", {{"rapor.pdf", big}}, "rapor (2).pdf"},
      {"a folder", "klasör", {{"klasör/a.txt", "A"}, {"klasör/iç/büyük.bin", big}}, "klasör"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir place;
    const fs::path dl = place.path() / "Downloads";
    const fs::path job = place.path() / "job";
    const fs::path in = job / std::string(kIncomingFolderName);
    lay_out(dl, c.source);
    write_text(in / "rapor.pdf", "eski");
    MoveFaults faults;
    faults.rename = [] { return std::make_error_code(std::errc::cross_device_link); };
    std::optional<std::map<std::string, std::string>> during;
    std::vector<std::string> walked_during;
    faults.write = [&](std::uint64_t written) {
      if (written >= (1u << 20) && !during) {
        during = tree(in);
        auto walked = walk_job_folder(job);
        EXPECT_TRUE(walked);
        if (walked)
          for (const LocalFile& f : *walked) walked_during.push_back(f.relative_path);
      }
      return std::error_code();
    };
    auto report = move_downloads(dl, in, {c.name}, faults);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->moved, (std::vector<NamePair>{{c.name, c.saved}}));

    ASSERT_TRUE(during.has_value());
    for (const auto& [name, content] : *during) {
      if (name == "rapor.pdf") continue;
      EXPECT_TRUE(name.starts_with(kMoveTempPrefix)) << name << " while the copy was made";
    }
    EXPECT_FALSE(during->contains(c.saved + (c.label == "a folder" ? "/" : "")));
    EXPECT_EQ(walked_during, std::vector<std::string>{std::string(kIncomingFolderName) + "/rapor.pdf"});

    std::map<std::string, std::string> after = {{"rapor.pdf", "eski"}};
    for (const auto& [name, content] : c.source) after[c.saved + name.substr(c.name.size())] = content;
    if (c.label == "a folder") after.insert({{"klasör/", ""}, {"klasör/iç/", ""}});
    EXPECT_EQ(tree(in), after);
    EXPECT_EQ(tree(dl), (std::map<std::string, std::string>{}));
  }
}

// What a move that died half way left in the incoming folder goes at the next move (and at the
// job's next activation): the temporaries no move holds, files and folders alike. A temporary
// that a move running at the same moment holds stays, and so does everything else: a link of
// such a name (never followed), an editor's lock file, the user's files.
TEST_F(DownloadsMover, TemporariesLeftByAMoveThatDiedGoAtTheNextMove) {
  const std::string prefix(kMoveTempPrefix);
  write_text(incoming() / (prefix + "0.tmp"), "yarım");
  write_text(incoming() / (prefix + "1.tmp") / "a.txt", "A");
  write_text(incoming() / (prefix + "1.tmp") / "iç" / "b.txt", "B");
  write_text(incoming() / (prefix + "2.tmp"), "kopyalanıyor");
  write_text(outside() / "dış.txt", "dış");
  fs::create_symlink(outside() / "dış.txt", incoming() / (prefix + "3.tmp"));
  write_text(incoming() / "~$teklif.docx", "kilit");
  write_text(incoming() / "rapor.pdf", "R");
  write_text(downloads() / "yeni.pdf", "yeni");
  // A move running meanwhile holds its temporary.
  const int held = ::open((incoming() / (prefix + "2.tmp")).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  MoveFaults faults;
  faults.rename = [] { return std::make_error_code(std::errc::cross_device_link); };
  auto report = move_downloads(downloads(), incoming(), {"yeni.pdf"}, faults);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->moved, (std::vector<NamePair>{{"yeni.pdf", "yeni.pdf"}}));
  const std::map<std::string, std::string> kept = {{prefix + "2.tmp", "kopyalanıyor"},
                                                   {prefix + "3.tmp", "-> " + (outside() / "dış.txt").string()},
                                                   {"~$teklif.docx", "kilit"},
                                                   {"rapor.pdf", "R"}};
  auto expected = kept;
  expected["yeni.pdf"] = "yeni";
  EXPECT_EQ(tree(incoming()), expected);
  EXPECT_EQ(read_text(outside() / "dış.txt"), "dış");

  // Once the move that held it is gone, its temporary is a leftover too.
  ::close(held);
  remove_move_leftovers(incoming());
  expected.erase(prefix + "2.tmp");
  EXPECT_EQ(tree(incoming()), expected);
}

// Another file system for real: the job folder on a tmpfs of its own (when this process may
// mount one), a large one for the move and a small one that fills up during the copy.
TEST_F(DownloadsMover, OnAnotherMountedFileSystem) {
  Tmpfs roomy(dir.path() / "roomy", "16m");
  Tmpfs tight(dir.path() / "tight", "1m");
  if (!roomy.mounted() || !tight.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  write_text(downloads() / "teklif.pdf", bytes_of(100000, 't'));
  write_text(downloads() / "klasör" / "a.txt", "A");
  fs::create_directory_symlink(outside(), downloads() / "klasör" / "bağ");
  write_text(downloads() / "büyük.bin", bytes_of(3 << 20, 'b'));

  const fs::path roomy_in = dir.path() / "roomy" / "job" / std::string(kIncomingFolderName);
  auto moved = move_downloads(downloads(), roomy_in, {"teklif.pdf", "klasör"});
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->moved, (std::vector<NamePair>{{"teklif.pdf", "teklif.pdf"}, {"klasör", "klasör"}}));
  EXPECT_EQ(tree(roomy_in), (std::map<std::string, std::string>{{"teklif.pdf", bytes_of(100000, 't')},
                                                                {"klasör/", ""},
                                                                {"klasör/a.txt", "A"},
                                                                {"klasör/bağ", "-> " + outside().string()}}));

  const fs::path tight_in = dir.path() / "tight" / "job" / std::string(kIncomingFolderName);
  auto full = move_downloads(downloads(), tight_in, {"büyük.bin"});
  ASSERT_TRUE(full);
  EXPECT_EQ(full->failed, (std::vector<NamePair>{{"büyük.bin", kNoSpace}}));
  EXPECT_EQ(tree(tight_in), (std::map<std::string, std::string>{}));
  EXPECT_EQ(read_text(downloads() / "büyük.bin"), bytes_of(3 << 20, 'b'));
  EXPECT_EQ(tree(downloads()), (std::map<std::string, std::string>{{"büyük.bin", bytes_of(3 << 20, 'b')}}));
}

// Two moves at the same moment never overwrite each other: two Downloads folders hand a file of
// one name to one incoming folder, over and over, by rename and by copy.
TEST_F(DownloadsMover, TwoMovesOfOneNameAtOnceKeepBothFiles) {
  for (const bool cross : {false, true}) {
    SCOPED_TRACE(cross ? "by copy" : "by rename");
    MoveFaults faults;
    if (cross) faults.rename = [] { return std::make_error_code(std::errc::cross_device_link); };
    for (int round = 0; round < 25; ++round) {
      TempDir place;
      const fs::path in = place.path() / "job" / std::string(kIncomingFolderName);
      const fs::path first = place.path() / "dl1";
      const fs::path second = place.path() / "dl2";
      write_text(first / "rapor.pdf", "birinci");
      write_text(second / "rapor.pdf", "ikinci");
      write_text(in / "rapor.pdf", "eski");
      auto [a, b] = moves_at_once(first, second, in, "rapor.pdf", faults);
      ASSERT_TRUE(*a && *b);
      ASSERT_EQ((*a)->moved.size(), 1u) << first_failure(**a);
      ASSERT_EQ((*b)->moved.size(), 1u) << first_failure(**b);
      EXPECT_NE((*a)->moved[0].second, (*b)->moved[0].second);
      EXPECT_EQ(read_text(in / (*a)->moved[0].second), "birinci");
      EXPECT_EQ(read_text(in / (*b)->moved[0].second), "ikinci");
      EXPECT_EQ(read_text(in / "rapor.pdf"), "eski");
    }
  }
}

// Two moves of the very same entry at once: one moves it, the other finds it gone; the file is
// whole and lies in the incoming folder once.
TEST_F(DownloadsMover, TwoMovesOfTheSameEntryAtOnceMoveItOnce) {
  for (const bool cross : {false, true}) {
    SCOPED_TRACE(cross ? "by copy" : "by rename");
    MoveFaults faults;
    if (cross) faults.rename = [] { return std::make_error_code(std::errc::cross_device_link); };
    for (int round = 0; round < 25; ++round) {
      TempDir place;
      const fs::path dl = place.path() / "Downloads";
      const fs::path in = place.path() / "job" / std::string(kIncomingFolderName);
      const std::string content = bytes_of(200000, 'r');
      write_text(dl / "rapor.pdf", content);
      auto [a, b] = moves_at_once(dl, dl, in, "rapor.pdf", faults);
      ASSERT_TRUE(*a && *b);
      const std::size_t moved = (*a)->moved.size() + (*b)->moved.size();
      // By copy both may copy before either deletes: the second copy then waits under a name of
      // its own and says that its source could not be deleted, or both move.
      const auto files = tree(in);
      if (!cross) {
        EXPECT_EQ(moved, 1u);
        EXPECT_EQ(files, (std::map<std::string, std::string>{{"rapor.pdf", content}}));
      } else {
        EXPECT_GE(moved, 1u);
        EXPECT_TRUE(files.contains("rapor.pdf"));
        for (const auto& [name, body] : files) EXPECT_EQ(body, content) << name;
      }
      EXPECT_FALSE(fs::exists(dl / "rapor.pdf"));
    }
  }
}

}  // namespace
}  // namespace kelpo::places
