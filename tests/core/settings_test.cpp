/*
 * Checks the settings record against real files: what a damaged or partial file reads as, the
 * exact text a save writes, the order in which it reaches the disk, and what remains after a
 * failure. The load and save tests call those functions on a temporary folder. The
 * `change_settings` tests use a `HeadlessApp`, because that function reads the record, applies a
 * change and saves it as one step on the app.
 */
#include "core/settings/settings.hpp"

#include <gtest/gtest.h>

#include "support/fsync_log.hpp"
#include "support/headless_app.hpp"
#include "support/temp_dir.hpp"

namespace kelpo::core {
namespace {

using test::read_text;
using test::TempDir;
using test::write_text;

// One bad member spoils the whole file; nothing is rescued from the rest. Most cases therefore
// also hold a valid `"storage":"network"`, which differs from the default tolvu and would show if
// any part had been kept.
TEST(Settings, UnusableFilesGiveTheCompleteDefaults) {
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF{\"storage\":\"network\"}"},
      {"repeated key", R"({"hotkey":false,"storage":"network","hotkey":true})"},
      {"unknown storage", R"({"storage":"foo"})"},
      {"capitalised storage", R"({"storage":"Tolvu","hotkey":false})"},
      {"null storage", R"({"storage":null})"},
      {"null network root", R"({"storage":"network","networkRoot":null})"},
      {"numeric network user", R"({"storage":"network","networkUser":5})"},
      {"switch as number", R"({"storage":"network","autostart":1})"},
      {"switch as text", R"({"storage":"network","hotkey":"false"})"},
      {"drive letter as number", R"({"storage":"network","driveLetter":7})"},
      {"text after the object", R"({"storage":"network"} x)"},
      {"empty file", ""},
      {"not an object", R"(["network"])"},
      {"invalid JSON", R"({"storage":"network",})"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so no file is left over from the one before.
    TempDir dir;
    write_text(dir.path() / "settings.json", c.content);
    EXPECT_EQ(load_settings(dir.path()), Settings{}) << c.name;
  }
}

TEST(Settings, ReadsMembersAndDefaultsTheAbsentOnes) {
  TempDir dir;
  EXPECT_EQ(load_settings(dir.path()), Settings{});  // no file

  // Spaces before the object, a line end after it and an unknown member are all accepted, and the
  // members not named keep their defaults.
  write_text(dir.path() / "settings.json", "  {\"storage\": \"network\", \"future\": [1, {\"x\": 2}]}\r\n");
  Settings expected;
  expected.storage = StorageMode::network;
  EXPECT_EQ(load_settings(dir.path()), expected);
  // A name repeated inside a member this version skips does not spoil the file.
  write_text(dir.path() / "settings.json", R"({"future":{"x":1,"x":2,"y":[{"z":0,"z":1}]},"storage":"network"})");
  EXPECT_EQ(load_settings(dir.path()), expected);

  // The JSON escapes halve the backslashes, so the stored root is two backslashes, srv, one
  // backslash and x, with a space at each end. A null is fine for `hotkey`, which may be unset,
  // while a null `networkRoot` spoils the file, as the test above shows.
  write_text(dir.path() / "settings.json",
             R"({"autostart":false,"storage":"tolvu","networkRoot":" \\\\srv\\x ","networkUser":"ali",)"
             R"("driveLetter":"q","hotkey":null,"storageChosen":true,"openExplorer":false})");
  const Settings s = load_settings(dir.path());
  EXPECT_EQ(s.autostart, false);
  EXPECT_EQ(s.network_root, " \\\\srv\\x ");  // kept exactly as stored
  EXPECT_EQ(s.network_user, "ali");
  // The letter stays in lower case: loading does not normalise what it reads.
  EXPECT_EQ(s.drive_letter, "q");
  EXPECT_EQ(s.hotkey, std::nullopt);
  EXPECT_EQ(s.storage_chosen, true);
  EXPECT_EQ(s.open_explorer, false);
}

TEST(Settings, SaveWritesTheWholeRecordInItsOrder) {
  TempDir dir;
  const auto folder = dir.path() / "new" / "KelpoDesktop";  // created on save
  ASSERT_TRUE(save_settings(folder, Settings{}).has_value());
  // Unset members are written as null rather than left out, and no line end follows the last
  // brace. Comparing the whole text pins the names, the order and the indent.
  EXPECT_EQ(read_text(folder / "settings.json"),
            "{\n"
            "  \"autostart\": null,\n"
            "  \"storage\": \"tolvu\",\n"
            "  \"networkRoot\": \"\",\n"
            "  \"networkUser\": \"\",\n"
            "  \"driveLetter\": null,\n"
            "  \"hotkey\": null,\n"
            "  \"storageChosen\": null,\n"
            "  \"openExplorer\": null\n"
            "}");

  Settings s;
  s.autostart = true;
  s.storage = StorageMode::network;
  s.network_root = "\\\\sunucu\\işler \"x\"\t";
  s.drive_letter = "Y";
  s.hotkey = false;
  ASSERT_TRUE(save_settings(folder, s).has_value());
  EXPECT_EQ(read_text(folder / "settings.json"),
            "{\n"
            "  \"autostart\": true,\n"
            "  \"storage\": \"network\",\n"
            "  \"networkRoot\": \"\\\\\\\\sunucu\\\\işler \\\"x\\\"\\t\",\n"
            "  \"networkUser\": \"\",\n"
            "  \"driveLetter\": \"Y\",\n"
            "  \"hotkey\": false,\n"
            "  \"storageChosen\": null,\n"
            "  \"openExplorer\": null\n"
            "}");
  EXPECT_EQ(load_settings(folder), s);  // and it reads back whole
  // The temporary has been renamed into place, so none is left behind.
  EXPECT_FALSE(std::filesystem::exists(folder / "settings.json.tmp"));
}

// After a power cut an empty settings file would read as the defaults without a word: the new
// content is on disk before the rename, and the rename itself after it.
TEST(Settings, SaveForcesTheFileAndItsFolderToDisk) {
  TempDir dir;
  // The log outlives a single save, so entries from earlier writes are dropped first.
  test::clear_flushed();
  ASSERT_TRUE(save_settings(dir.path(), Settings{}).has_value());
  // The comparison covers order and count: first the temporary under its own name, which shows it
  // was flushed before the rename, then the folder, and nothing else.
  const std::vector<std::filesystem::path> expected = {dir.path() / "settings.json.tmp", dir.path()};
  EXPECT_EQ(test::flushed(), expected);
}

TEST(Settings, FailedRenameKeepsTheOldFileAndReportsTheText) {
  TempDir dir;
  ASSERT_TRUE(save_settings(dir.path(), Settings{}).has_value());
  // A folder where the temporary must go makes the write fail.
  std::filesystem::create_directory(dir.path() / "settings.json.tmp");
  // `hotkey` false differs from the defaults saved above, so reading the defaults back shows that
  // the new record never landed.
  Settings s;
  s.hotkey = false;
  auto r = save_settings(dir.path(), s);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text, "Ayar kaydedilemedi.");
  EXPECT_EQ(load_settings(dir.path()), Settings{});

  // A data folder that is a file cannot be created.
  write_text(dir.path() / "plain", "x");
  EXPECT_EQ(save_settings(dir.path() / "plain", s).error().text, "Ayar kaydedilemedi.");
}

// The one writer: a change lands on the record as the file holds it, every member it does not
// touch kept; a change that fails writes nothing; without a data folder the change is not asked.
TEST(ChangeSettings, ChangesTheRecordAsTheFileHoldsIt) {
  test::HeadlessApp app;
  Settings before;
  before.storage = StorageMode::network;
  before.network_root = "\\\\nas\\isler";
  before.hotkey = false;
  ASSERT_TRUE(save_settings(app.data_dir(), before).has_value());

  // The change may return nothing, as here, or a `Result<void>` as in the refused one below.
  const auto changed = change_settings(app.app(), [](Settings& s) { s.autostart = false; });
  ASSERT_TRUE(changed.has_value()) << changed.error().text;
  Settings expected = before;
  expected.autostart = false;
  // The returned record and the one read back from the file must both carry the change along with
  // the members set beforehand, so callers can use the result without loading again.
  EXPECT_EQ(*changed, expected);
  EXPECT_EQ(read_settings(app.data()), expected);

  const std::string bytes = read_text(app.data_dir() / "settings.json");
  // Alters the record before failing. The alteration is lost with the working copy, and the file
  // keeps its bytes.
  const auto refused = change_settings(app.app(), [](Settings& s) -> Result<void> {
    s.hotkey = true;
    return fail("Olmadı.");
  });
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, "Olmadı.");
  EXPECT_EQ(read_text(app.data_dir() / "settings.json"), bytes);
}

TEST(ChangeSettings, WithoutADataFolderTheChangeIsNotAsked) {
  test::HeadlessApp app({.data_folder = false});
  bool asked = false;
  // The flag is set inside the change, so it tells a change that was never called from one whose
  // save failed.
  const auto changed = change_settings(app.app(), [&asked](Settings&) { asked = true; });
  ASSERT_FALSE(changed.has_value());
  EXPECT_EQ(changed.error().text, "Ayar konumu bulunamadı.");
  EXPECT_FALSE(asked);
  // Reading without a data folder is no error and gives the defaults; only a change reports the
  // missing place.
  EXPECT_EQ(read_settings(app.data()), Settings{});
}

}  // namespace
}  // namespace kelpo::core
