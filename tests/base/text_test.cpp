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
  // The same sequences after and before runs of ASCII of every length around a few words.
  for (const auto& c : cases) {
    for (std::size_t before = 0; before < 26; ++before) {
      const std::string text = std::string(before, 'a') + c.bytes + std::string(25 - before, 'b');
      EXPECT_EQ(is_valid_utf8(text), c.valid) << before << " " << c.bytes;
    }
  }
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

TEST(UnicodeSpace, BytesThatAreNotUtf8AreKeptAndNeverReadPast) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\x89", "\x89"},           // a stray continuation byte
      {"\xC2", "\xC2"},           // the start of a blank, cut short
      {" \xE2\x80", "\xE2\x80"},  // a three-byte blank, cut short
      {"\xE3\x80 ", "\xE3\x80"},
      {"\xF0\x9F\x98", "\xF0\x9F\x98"},    // a four-byte character, cut short
      {"\xC2\xA0x\xC2", "x\xC2"},          // a whole blank before, half of one after
      {"\xA0 key \xA0", "\xA0 key \xA0"},  // the second byte of a blank alone is no blank
      {"\xC0\xA0", "\xC0\xA0"},            // an overlong blank
      {"\xFF"
       "abc\u3000",
       "\xFF"
       "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_space(c.in), c.out) << c.in;
  // Every text of up to three bytes drawn from blanks' bytes and a few others: the result is
  // part of the text, and valid text is trimmed by whole characters only.
  const std::string bytes =
      " \x80\x85\x89\xA0\xC2\xE2\xE3\x9A\xE1\x81\x9F"
      "a";
  for (char a : bytes)
    for (char b : bytes)
      for (char c : bytes) {
        const std::string text{a, b, c};
        const std::string_view trimmed = trim_unicode_space(text);
        ASSERT_LE(trimmed.data() + trimmed.size(), text.data() + text.size());
        ASSERT_GE(trimmed.data(), text.data());
        if (is_valid_utf8(text)) {
          EXPECT_TRUE(is_valid_utf8(trimmed)) << text;
        }
      }
}

TEST(Normalisation, ComposesToNfc) {
  EXPECT_EQ(to_nfc("I\u0307").value(), "\u0130");
  EXPECT_EQ(to_nfc("s\u0327").value(), "ş");
  EXPECT_EQ(to_nfc("plain").value(), "plain");
  EXPECT_FALSE(to_nfc("\xC3").has_value());
}

TEST(Normalisation, TellsTextsInNfc) {
  struct Case {
    const char* text;
    bool nfc;
  } cases[] = {
      {"plain", true},    {"Müşteriler/Çizim", true},    {"s\u0327", false},
      {"e\u0301", false}, {"\u00E9\u0301", true},        {"\u212B", false},
      {"\uD55C", true},   {"\u1112\u1161\u11AB", false}, {"\xC3", false},
      {"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_nfc(c.text), c.nfc) << c.text;
  // Texts of characters below U+0300 are answered without normalising them: every pair of them
  // must indeed be its own normal form.
  for (char32_t a = 0; a < 0x300; ++a) {
    for (char32_t b = 0; b < 0x300; ++b) {
      std::string pair;
      append_utf8(pair, a);
      append_utf8(pair, b);
      ASSERT_EQ(to_nfc(pair), pair) << std::hex << static_cast<unsigned>(a) << " " << static_cast<unsigned>(b);
    }
  }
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
      {"Klasör 001/DOSYA.Bin", "klasör 001/dosya.bin"},
      {"A\xFFÖ\xC3", "a\xFFö\xC3"},  // bytes that are not UTF-8 stay as they are
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower_full(c.in), c.out) << c.in;
}

TEST(LowerFull, EveryCharacterLowersAloneAsInAnyText) {
  // A byte that is not UTF-8 sends a text the way that sees the whole text at once; a text of
  // one character goes the short way. Both must agree on every character.
  for (char32_t cp = 1; cp < 0x30000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string one;
    append_utf8(one, cp);
    ASSERT_EQ(to_lower_full(one + "\xFF"), to_lower_full(one) + "\xFF") << std::hex << static_cast<unsigned>(cp);
  }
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
