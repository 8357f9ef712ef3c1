#include "base/text.hpp"

#include <gtest/gtest.h>

namespace kelpo::text {
namespace {

TEST(Utf8, Validation) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"ascii", true},
      {"İstanbul ğüşöç", true},
      {"\xF0\x9F\x98\x80", true},   // U+1F600
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong '/'
      {"\xE0\x80\xAF", false},      // overlong, three bytes
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\x80", false},              // lone continuation byte
      {"a\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(UnicodeSpace, TrimsEveryKindOfBlank) {
  EXPECT_EQ(trim_unicode_space("\u00A0\u2003 key\t\u3000"), "key");
  EXPECT_EQ(trim_unicode_space("a b"), "a b");
  EXPECT_TRUE(is_blank(" \u2028\u00A0\n"));
  EXPECT_FALSE(is_blank(" x "));
  EXPECT_TRUE(is_blank(""));
  // Zero-width space is no White_Space character.
  EXPECT_FALSE(is_blank("\u200B"));
}

TEST(Normalisation, ComposesToNfc) {
  EXPECT_EQ(to_nfc("I\u0307").value(), "\u0130");
  EXPECT_EQ(to_nfc("s\u0327").value(), "ş");
  EXPECT_EQ(to_nfc("plain").value(), "plain");
  EXPECT_FALSE(to_nfc("\xC3").has_value());
}

}  // namespace
}  // namespace kelpo::text

namespace kelpo::text {
namespace {

TEST(LowerFull, SpecialCasesOfFullLowerCasing) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"ABC", "abc"},
      {"İSTANBUL", "i\u0307stanbul"},
      {"ISTANBUL", "istanbul"},  // dotless rules are Turkish-only, not applied here
      {"ΟΔΟΣ", "οδος"},          // final sigma at the end of a word
      {"ΟΔΟΣ.TXT", "οδοσ.txt"},  // "." is case-ignorable and a cased letter follows: not final
      {"Σ", "σ"},                // alone: no cased letter before
      {"ΑΣ Β", "ας β"},
      {"ÇĞÖŞÜ", "çğöşü"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower_full(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kelpo::text

namespace kelpo::text {
namespace {

TEST(LossyUtf8, ReplacesOnlyTheBadBytes) {
  EXPECT_EQ(to_utf8_lossy("Müşteri"), "Müşteri");
  EXPECT_EQ(to_utf8_lossy("a\xFF"
                          "b"),
            "a\uFFFD"
            "b");
  EXPECT_EQ(to_utf8_lossy("\xC3"), "\uFFFD");
  EXPECT_EQ(to_utf8_lossy("\xED\xA0\x80x"), "\uFFFD\uFFFD\uFFFDx");  // a surrogate is no text
}

}  // namespace
}  // namespace kelpo::text
