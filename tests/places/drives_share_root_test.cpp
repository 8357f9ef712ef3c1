/*
 * Pins down how a typed network root is split into server, share and folders, how a server's
 * password is kept in a credential store, and how drive letters are compared, suggested, labelled
 * and unmapped. The tests share no state: those that need a store, a drive table or a bookmarks
 * file make their own. Inside a test the steps build on one another, since a letter taken or a
 * credential written early decides what later lines expect. Error texts are compared in full, so
 * rewording one in the library fails here.
 */
#include <gtest/gtest.h>

#include "places/drives.hpp"
#include "places/share_root.hpp"
#include "platform/desktop_files.hpp"
#include "platform/drives.hpp"
#include "support/memory_credentials.hpp"
#include "support/temp_dir.hpp"

namespace kelpo::places {
namespace {

TEST(NetworkRoot, NormalisesOrRefuses) {
  // The ASSERT leaves only this lambda, so a refused input is reported and the next call still
  // runs.
  const auto ok = [](std::string_view in, std::string_view server, std::string_view root) {
    auto r = normalize_network_root(in);
    ASSERT_TRUE(r.has_value()) << in;
    EXPECT_EQ(r->server, server) << in;
    EXPECT_EQ(r->root, root) << in;
  };
  // The blank after the three closing backslashes has to be trimmed first, or they would not stand
  // at the end and would stay in the root.
  ok("  \\\\Sunucu\\Paylaşım\\\\\\ ", "Sunucu", "\\\\Sunucu\\Paylaşım");
  ok("\\\\srv\\share\\Alt Klasör\\İş", "srv", "\\\\srv\\share\\Alt Klasör\\İş");
  // Trimming also takes the no-break space and the ideographic space, while the plain space inside
  // the share name stays.
  ok("\u00A0\\\\srv\\a b\u3000", "srv", "\\\\srv\\a b");
  // The parts come with it, so no layer below reads the text again.
  const auto parts = normalize_network_root("\\\\NAS\\İşler\\Alt\\Klasör\\");
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(parts->share, "İşler");
  EXPECT_EQ(parts->folders, (std::vector<std::string>{"Alt", "Klasör"}));
  EXPECT_EQ(parts->share_text(), "\\\\NAS\\İşler");

  for (std::string_view bad : {"", "\\", "srv\\share", "//srv/share", "\\\\srv", "\\\\srv\\\\share", "\\\\srv\\.",
                               "\\\\srv\\..\\x", "\\\\srv\\ share", "\\\\srv\\share \\x", "\\\\srv\\a:b",
                               "\\\\srv\\a|b", "\\\\srv\\a\tb", "\\\\?\\c", "\\\\.\\pipe", "\\\\srv\\a\u0085b"}) {
    auto r = normalize_network_root(bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error().text, "Ağ kök yolu \\\\sunucu\\paylaşım biçiminde olmalı (ör. \\\\dosya-sunucu\\isler).");
  }
}

TEST(NetworkPassword, StoreReadDelete) {
  test::MemoryCredentialStore store;
  // Having no password is a success that holds nullopt, and deleting nothing succeeds too; an
  // error is kept for a store that fails.
  EXPECT_EQ(read_network_password(store, "srv").value(), std::nullopt);
  EXPECT_TRUE(delete_network_password(store, "srv").has_value());
  ASSERT_TRUE(store_network_password(store, "srv", "ali", Secret("şifre✓")).has_value());
  auto read = read_network_password(store, "srv").value();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->user, "ali");
  EXPECT_EQ(read->password.reveal(), "şifre✓");
  EXPECT_TRUE(delete_network_password(store, "srv").has_value());
  EXPECT_FALSE(store.contains("srv"));

  // One credential per server, however its name is typed.
  ASSERT_TRUE(store_network_password(store, "Srv", "ali", Secret("bir")).has_value());
  // The second spelling overwrites the first entry instead of adding one, so the size stays 1 and
  // the later password is read.
  ASSERT_TRUE(store_network_password(store, "SRV", "ali", Secret("iki")).has_value());
  EXPECT_EQ(store.size(), 1u);
  EXPECT_EQ(read_network_password(store, "sRv").value()->password.reveal(), "iki");
  EXPECT_TRUE(delete_network_password(store, "SrV").has_value());
  EXPECT_EQ(store.size(), 0u);
  // A password kept under the server as it was typed, before the name had one spelling, is still
  // read, moved to the one spelling when stored again, and deleted with the server.
  ASSERT_TRUE(store.write("NAS", "ali", Secret("eski")).has_value());
  EXPECT_EQ(read_network_password(store, "NAS").value()->password.reveal(), "eski");
  ASSERT_TRUE(store_network_password(store, "NAS", "ali", Secret("yeni")).has_value());
  EXPECT_FALSE(store.contains("NAS"));
  EXPECT_EQ(read_network_password(store, "nas").value()->password.reveal(), "yeni");
  // Writing straight to the store goes round store_network_password, which is how an entry under
  // an old spelling is made here.
  ASSERT_TRUE(store.write("NAS", "ali", Secret("eski")).has_value());
  EXPECT_TRUE(delete_network_password(store, "NAS").has_value());
  EXPECT_EQ(store.size(), 0u);
  // Also when the server is typed in another letter case now than then: every spelling is the
  // server's.
  ASSERT_TRUE(store.write("NAS", "ali", Secret("eski")).has_value());
  ASSERT_TRUE(store.write("Nas", "ali", Secret("daha eski")).has_value());
  // This server's name begins with the other's, so a match by prefix would delete it along with
  // "nas".
  ASSERT_TRUE(store.write("nas2", "veli", Secret("başka")).has_value());
  // Two old spellings are present and both belong to ali, so only the user is checked; which of
  // the two passwords is read is left open.
  EXPECT_EQ(read_network_password(store, "nas").value()->user, "ali");
  EXPECT_TRUE(delete_network_password(store, "nas").has_value());
  EXPECT_FALSE(store.contains("NAS"));
  EXPECT_FALSE(store.contains("Nas"));
  EXPECT_TRUE(store.contains("nas2"));
  ASSERT_TRUE(store.write("NAS", "ali", Secret("eski")).has_value());
  ASSERT_TRUE(store_network_password(store, "nas", "ali", Secret("yeni")).has_value());
  EXPECT_FALSE(store.contains("NAS"));
  EXPECT_EQ(read_network_password(store, "Nas").value()->password.reveal(), "yeni");
  EXPECT_TRUE(delete_network_password(store, "nas").has_value());
  EXPECT_TRUE(delete_network_password(store, "nas2").has_value());
  EXPECT_EQ(store.size(), 0u);

  // With the store failing, even the delete of an absent server is an error, though it succeeded
  // above: a failure must not pass for "nothing stored".
  store.fail_all(true);
  EXPECT_EQ(store_network_password(store, "srv", "a", Secret("p")).error().text,
            "Şifre masaüstü anahtarlığına kaydedilemedi.");
  EXPECT_EQ(read_network_password(store, "srv").error().text, "Masaüstü anahtarlığı okunamadı.");
  EXPECT_EQ(delete_network_password(store, "srv").error().text, "Kayıtlı şifre silinemedi.");
}

TEST(DriveLetters, PathComparison) {
  // Lowercasing the dotted capital İ gives i followed by U+0307, so the two spellings meet only
  // under Unicode case folding. The long UNC prefix and the closing backslash must not count
  // either.
  EXPECT_TRUE(same_location("\\\\?\\UNC\\Server\\Share\\İş\\", "\\\\server\\share\\i\u0307ş"));
  EXPECT_TRUE(same_location("C:/Jobs/A/", "c:\\jobs\\a"));
  // A u with the combining U+0308 and the single letter ü are the same name, so the comparison has
  // to normalise as well as fold case.
  EXPECT_TRUE(same_location("C:\\Mu\u0308ller", "c:\\müller"));
  EXPECT_TRUE(same_location("\\??\\C:\\x", "C:\\X"));
  EXPECT_TRUE(same_location("C:\\", "c:"));
  // Containment goes by whole folder names: AB begins with the text of A but does not lie inside
  // it.
  EXPECT_FALSE(path_within("C:\\Jobs\\AB", "C:\\Jobs\\A"));
  EXPECT_TRUE(path_within("C:\\Jobs\\A\\B", "C:\\Jobs\\A"));
  // A folder counts as within itself, and a closing slash on the outer path changes nothing.
  EXPECT_TRUE(path_within("/home/u/cache", "/home/u/cache/"));
}

TEST(DriveLetters, ParseDriveLetter) {
  // One letter in either case is accepted, with closing colons dropped, so "z::" gives Z. A and C
  // are refused while D is accepted, and blanks are not trimmed.
  const struct {
    std::string_view in;
    std::optional<char> out;
  } cases[] = {
      {"Y", 'Y'},           {"y:", 'Y'},           {"d", 'D'},          {"z::", 'Z'},        {"W", 'W'},
      {"C", std::nullopt},  {"a:", std::nullopt},  {"", std::nullopt},  {":", std::nullopt}, {"YZ", std::nullopt},
      {" Y", std::nullopt}, {"Y :", std::nullopt}, {"1", std::nullopt}, {"ş", std::nullopt}, {":Y", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_drive_letter(c.in), c.out) << c.in;
}

TEST(DriveLetters, SuggestionAndCacheFolder) {
  test::TempDir dir;
  auto drives = platform::make_file_drive_table(dir.path() / "drives");
  auto& table = *drives;
  // The second argument is a letter to avoid even when it is free. The search runs down from Z, so
  // avoiding Z gives Y.
  EXPECT_EQ(suggest_free_drive_letter(table, 'Z'), "Y");
  ASSERT_TRUE(table.subst('Z', dir.path()));
  EXPECT_EQ(suggest_free_drive_letter(table, 'Y'), "X");  // only C and Z used
  for (char l = 'E'; l <= 'X'; ++l) ASSERT_TRUE(table.subst(l, dir.path()));
  EXPECT_EQ(suggest_free_drive_letter(table, 'Y'), "D");  // E to Z used or avoided
  ASSERT_TRUE(table.subst('Y', dir.path()));
  // Only D is still free here, so avoiding it leaves nothing, while avoiding Q, which is taken
  // anyway, still gives D.
  EXPECT_EQ(suggest_free_drive_letter(table, 'D'), std::nullopt);
  EXPECT_EQ(suggest_free_drive_letter(table, 'Q'), "D");
  ASSERT_TRUE(table.subst('D', dir.path()));
  // With D to Z all taken the answer is empty; the search does not go on to the letters below D.
  EXPECT_EQ(suggest_free_drive_letter(table, 'Q'), std::nullopt);

  using platform::DataFolder;
  EXPECT_EQ(cache_dir(DataFolder::from_variables("", "/h")).value(), std::filesystem::path("KelpoDesktop/cache"));
  // Without the first variable the folder falls back to .local/share under the second one.
  EXPECT_EQ(cache_dir(DataFolder::from_variables(std::nullopt, "/h")).value(),
            std::filesystem::path("/h/.local/share/KelpoDesktop/cache"));
  EXPECT_EQ(cache_dir(DataFolder::none()).error().text, "Yerel önbellek konumu bulunamadı.");
}

TEST(DriveLetters, UnmapOnlyWhatPointsIntoTheCacheWithOnlyItsOwnLabel) {
  test::TempDir dir;
  auto drives = platform::make_file_drive_table(dir.path() / "drives");
  const auto bookmarks = dir.path() / "bookmarks";
  const platform::Bookmarks labels(bookmarks);
  const auto cache = dir.path() / "cache";
  std::filesystem::create_directories(cache / "t" / "job");
  std::filesystem::create_directories(dir.path() / "cache2");
  auto& table = *drives;
  ASSERT_TRUE(table.subst('Y', cache / "t" / "job"));
  ASSERT_TRUE(table.subst('X', dir.path() / "cache2"));  // only begins like the cache
  // The user's own bookmark of the same letter comes first and stays.
  const std::string users = platform::file_uri(table.letter_path('Y')) + " Y sürücüsü\n";
  test::write_text(bookmarks, users);
  set_drive_label(labels, table, 'Y', "Kelpo – 1");
  set_drive_label(labels, table, 'X', "Kelpo – 2");
  set_drive_label(labels, table, 'Y', "Kelpo – 3");  // a new job on the letter: one label, the new one
  // The new label for Y takes the old one's place: it still stands before X's, which was written
  // in between.
  EXPECT_EQ(test::read_text(bookmarks), users + platform::file_uri(table.letter_path('Y')) + " Kelpo – 3\n" +
                                            platform::file_uri(table.letter_path('X')) + " Kelpo – 2\n");

  unmap_cache_drives(table, labels, 'Y', cache);
  unmap_cache_drives(table, labels, 'X', cache);
  unmap_cache_drives(table, labels, 'Q', cache);  // nothing there

  // Y loses its mapping and its label together; X points outside the cache and keeps both.
  EXPECT_EQ(table.subst_target('Y'), std::nullopt);
  EXPECT_TRUE(table.subst_target('X').has_value());
  EXPECT_EQ(test::read_text(bookmarks), users + platform::file_uri(table.letter_path('X')) + " Kelpo – 2\n");
}

TEST(DriveLetters, OnlyTheProgramsOwnNamesAreDriveLabels) {
  // A label is the bare name, or the name followed by a space, an en dash and a space; nothing
  // need come after that. Letter case, a plain hyphen and a missing space each make it someone
  // else's.
  for (const char* own : {"Kelpo", "Kelpo – SO-12", "Kelpo – "}) EXPECT_TRUE(is_drive_label(own)) << own;
  for (const char* other : {"", "kelpo", "Kelpo-SO-12", "Kelpo SO-12", "Kelpo –SO", "Y sürücüsü", " Kelpo"})
    EXPECT_FALSE(is_drive_label(other)) << other;
}

}  // namespace
}  // namespace kelpo::places
