#include "sync/conflict.hpp"

#include <gtest/gtest.h>

#include "sync/context.hpp"
#include "sync/names.hpp"

namespace kelpo::sync {
namespace {

std::size_t chars(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(ConflictNames, Table) {
  const std::string stamp = "2026-03-04 17-05-09";
  const struct {
    std::string path;
    std::string label;
    std::string copy;
  } cases[] = {
      {"Çizim/Kat 1.dwg", "ayse", "Çizim/Kat 1 (çakışma – ayse – 2026-03-04 17-05-09-7).dwg"},
      {"Rapor.pdf", "ayse", "Rapor (çakışma – ayse – 2026-03-04 17-05-09-7).pdf"},
      {"a/b/.gitignore", "ayse", "a/b/.gitignore (çakışma – ayse – 2026-03-04 17-05-09-7)"},
      {"Arşiv.tar.gz", "ayse", "Arşiv.tar (çakışma – ayse – 2026-03-04 17-05-09-7).gz"},
      {"README", "ayse", "README (çakışma – ayse – 2026-03-04 17-05-09-7)"},
      {"klasör.v2/README", "ayse", "klasör.v2/README (çakışma – ayse – 2026-03-04 17-05-09-7)"},
      {"..x", "ayse", ". (çakışma – ayse – 2026-03-04 17-05-09-7).x"},
  };
  for (const auto& c : cases) EXPECT_EQ(conflict_copy_name(c.path, c.label, stamp, 7), c.copy) << c.path;
}

TEST(ConflictNames, LongStemsAreCutToTheNameLimit) {
  const std::string stamp = "2026-03-04 17-05-09";
  std::string stem;
  for (int i = 0; i < 200; ++i) stem += "ş";
  const std::string copy = conflict_copy_name("Çizim/" + stem + ".dwg", "ayse", stamp, 12);
  ASSERT_TRUE(copy.starts_with("Çizim/ş"));
  EXPECT_EQ(chars(copy.substr(copy.find('/') + 1)), kConflictNameChars);
  EXPECT_TRUE(copy.ends_with(" (çakışma – ayse – 2026-03-04 17-05-09-12).dwg"));
}

// A conflict copy's name stays within 140 characters and 255 bytes, whatever its parts: an
// extension that leaves no room for the stem is cut with it.
TEST(ConflictNames, EveryNameStaysWithinBothLimits) {
  const std::string stamp = "2026-03-04 17-05-09";
  const auto repeat = [](std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
  };
  const struct {
    const char* what;
    std::string name;
    std::string label;
    std::string starts;
    std::string ends;
  } cases[] = {
      {"a long extension", "abc." + std::string(130, 'x'), "ayse", "abc.xxx",
       "x (çakışma – ayse – 2026-03-04 17-05-09-1)"},
      {"a long extension of wide characters", "a." + repeat("ş", 120), "ayse", "a.şş",
       "ş (çakışma – ayse – 2026-03-04 17-05-09-1)"},
      {"a stem of three-byte characters", repeat("文", 200) + ".dwg", "ayse", "文文",
       "文 (çakışma – ayse – 2026-03-04 17-05-09-1).dwg"},
      {"a long label and a wide stem", repeat("ğ", 200) + ".txt", repeat("ğ", 20), "ğğ",
       " – 2026-03-04 17-05-09-1).txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string copy = conflict_copy_name("Klasör/" + c.name, c.label, stamp, 1);
    const std::string name = copy.substr(copy.find('/') + 1);
    EXPECT_LE(chars(name), kConflictNameChars) << name;
    EXPECT_LE(name.size(), kConflictNameBytes) << name;
    EXPECT_TRUE(name.starts_with(c.starts)) << name;
    EXPECT_TRUE(name.ends_with(c.ends)) << name;
  }
}

TEST(ConflictNames, StemsOfLongLettersAreCutToTheByteLimit) {
  // 60 letters of four bytes: a valid name of 244 bytes, whose copy within 140 characters would
  // take 293 bytes, more than a Linux name may have.
  const std::string stamp = "2026-03-04 17-05-09";
  std::string stem;
  for (int i = 0; i < 60; ++i) stem += "😀";
  const std::string copy = conflict_copy_name("Çizim/" + stem + ".dwg", "ayse", stamp, 12);
  const std::string name = copy.substr(copy.find('/') + 1);
  const std::string tail = " (çakışma – ayse – 2026-03-04 17-05-09-12).dwg";
  ASSERT_TRUE(name.ends_with(tail)) << name;
  EXPECT_EQ(name.substr(0, name.size() - tail.size()), stem.substr(0, 50 * 4));  // whole letters only
  EXPECT_LE(name.size(), kConflictNameBytes);

  // An extension that with the middle would pass the byte limit is cut with the stem, so the
  // copy keeps the file's first letters and still fits.
  const std::string label(20, 'x');
  const std::string extension = "." + std::string(190, 'e');
  const std::string squeezed = conflict_copy_name("😀😀" + extension, label, stamp, 1);
  EXPECT_TRUE(squeezed.starts_with("😀😀.eee")) << squeezed;
  EXPECT_TRUE(squeezed.ends_with(" (çakışma – " + label + " – 2026-03-04 17-05-09-1)")) << squeezed;
  EXPECT_LE(squeezed.size(), kConflictNameBytes);
  EXPECT_LE(chars(squeezed), kConflictNameChars);
}

TEST(ConflictNames, TruncateCountsCharacters) {
  EXPECT_EQ(truncate_chars("Çizim", 2), "Çi");
  EXPECT_EQ(truncate_chars("Çizim", 0), "");
  EXPECT_EQ(truncate_chars("Çizim", 99), "Çizim");
  EXPECT_EQ(truncate_chars("😀😀", 1), "😀");
}

TEST(ConflictLabel, FromEmail) {
  const struct {
    const char* email;
    const char* label;
  } cases[] = {
      {"ayşe.yılmaz@firma.com.tr", "ayşe.yılmaz"},
      {"+++@firma.com", "kullanici"},
      {"", "kullanici"},
      {"abcdefghijklmnopqrstuvwxy@x.com", "abcdefghijklmnopqrst"},
      {"ali@veli@x.com", "ali"},
      {"no-at-sign_here", "no-at-sign_here"},
      {"a+b c/d@x", "abcd"},
      {"Müdür٣@x", "Müdür٣"},
      // Letters in the normal form the name rules ask for.
      {"s\u0327ule@x", "şule"},
      {"\u212Aerem@x", "Kerem"},                       // the Kelvin sign is a K
      {"\u0374\u1100\u0301\u1161@x", "\u02B9\uAC00"},  // a mark dropped between two Hangul letters
      {"\xFF@x", "kullanici"},
  };
  for (const auto& c : cases) EXPECT_EQ(conflict_label_from_email(c.email), c.label) << c.email;
  // Whatever the address, a conflict copy's name is one the name rules take.
  for (const char* email : {"\u212A\u0374@x", "\u1100\u0301\u1161@x", "\uF900x@x"})
    EXPECT_TRUE(
        validate_file_name(conflict_copy_name("a.txt", conflict_label_from_email(email), "2026-03-04 17-05-09", 1)))
        << email;
}

}  // namespace
}  // namespace kelpo::sync
