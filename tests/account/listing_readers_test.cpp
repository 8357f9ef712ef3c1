// The fast listing page reader against the strict reading it replaced, on the same inputs: both
// take the same pages, with the same objects, and refuse the same texts.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "account/tolvu.hpp"
#include "support/listing_reference.hpp"

namespace kelpo::account {
namespace {

using namespace std::string_literals;

// Runs both readers and tells where they part.
void expect_same_reading(const std::string& body) {
  const auto fast = read_object_page(body);
  const auto reference = test::read_object_page_reference(body);
  // Only whether a text is taken is compared, not the wording of the two errors. A failed ASSERT
  // leaves just this helper, so the caller goes on with its next input.
  ASSERT_EQ(fast.has_value(), reference.has_value())
      << "fast: " << (fast ? "taken" : fast.error().detail)
      << ", reference: " << (reference ? "taken" : reference.error().detail);
  // Both have refused by now, so there is no page to compare and neither result may be
  // dereferenced.
  if (!fast) return;
  EXPECT_EQ(fast->items, reference->items);
  EXPECT_EQ(fast->has_more, reference->has_more);
  EXPECT_EQ(fast->next, reference->next);
}

// With 2 levels and an inner text of 1 the result is [[1]]; without inner the innermost pair stays
// empty.
std::string nested(int levels, const std::string& inner = "") {
  return std::string(static_cast<std::size_t>(levels), '[') + inner +
         std::string(static_cast<std::size_t>(levels), ']');
}

// The test does not say which forms are right, only that both readers judge them alike, so a form
// can be added without knowing the answer.
TEST(ListingReaders, AgreeOnEveryForm) {
  // The tried value already lies three levels deep, in the page, the items array and the item.
  // nested(125) there makes 128 levels and nested(126) makes 129, so the list steps across the
  // depths around 128. The long numbers do the same for ranges: 18446744073709551615 is the
  // largest unsigned 64-bit value and the next entry is one more; 1E308 fits a double and 1.8e308
  // does not.
  const std::string page_start = R"({"items":[{"path":"a","etag":"1","x":)";
  const std::string page_end = R"(}],"next":null})";
  // Values nobody reads, each inside an item of an otherwise good page.
  const std::vector<std::string> ignored = {
      // numbers
      "0",
      "-0",
      "12",
      "-12",
      "1.5",
      "1.5E+3",
      "1e-3",
      "2e400",
      "-2e400",
      "1e-400",
      "1E308",
      "1.8e308",
      "123456789012345678",
      "-123456789012345678",
      "1234567890123456789",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775809",
      "123456789012345678901234567890",
      std::string(309, '9'),
      std::string(310, '9'),
      "01",
      "-01",
      "00",
      "1.",
      ".5",
      "-",
      "+1",
      "1e",
      "1e+",
      "0x10",
      "Infinity",
      "NaN",
      "1.5.2",
      "1ee3",
      "--1",
      "1 2",
      "1,",
      "1x",
      // strings
      R"("")",
      R"("\u0000")",
      R"("\ud800")",
      R"("\udc00")",
      R"("\ud800\udc00")",
      R"("\ud800\u0041")",
      R"("\udbff\udfff")",
      R"("\x")",
      R"("\/\b\f\n\r\t\"\\")",
      R"("\u00e9")",
      R"("\u00zz")",
      R"("\u12")",
      "\"\t\"",
      "\"\x7f\"",
      "\"\x1f\"",
      "\"\xc3\xa9\"",
      "\"\xc3\"",
      "\"\xed\xa0\x80\"",
      "\"\xc0\xaf\"",
      "\"\xf4\x90\x80\x80\"",
      "\"\xf0\x9f\x98\x80\"",
      R"("a)",
      "'a'",
      // literals
      "true",
      "false",
      "null",
      "tru",
      "nul",
      "nullx",
      "truex",
      "True",
      "NULL",
      "fals",
      "true false",
      // containers
      "[]",
      "{}",
      "[1,]",
      "[,1]",
      "[1 2]",
      "{\"a\":1,}",
      "{\"a\" 1}",
      "{\"a\"}",
      "{1:2}",
      "{\"a\":1,\"a\":2}",
      "{\"a\":1,\"\\u0061\":2}",
      "{\"a\":{\"a\":1},\"b\":{\"a\":2}}",
      "[{\"k\":1,\"k\":1}]",
      "{\"\":1,\"\":2}",
      nested(125),
      nested(126),
      nested(127),
      nested(200),
      nested(125, "{}"),
      nested(126, "{}"),
      "[",
      "]",
      "{",
      // blanks
      " 1 ",
      "\t\r\n1",
      "\f1",
      "\v1",
      "\xc2\xa0"
      "1",
      "/*c*/1",
      "1//c",
  };
  for (const std::string& value : ignored) {
    // The helper's line is the same for each input, so the trace is what names the one that
    // failed.
    SCOPED_TRACE(value);
    expect_same_reading(page_start + value + page_end);
  }

  // Whole pages, for what the ignored values cannot reach: text around the page, doubled keys,
  // wrong types. The s suffix keeps the zero bytes; a plain literal would end at the first one,
  // and the page that starts with it would become empty. An x beside items has just the page
  // around it, so here nested(127) is what reaches 128 levels.
  const std::vector<std::string> pages = {
      "",
      " ",
      "\n",
      "{}",
      "[]",
      "null",
      "1",
      R"("items")",
      R"({"items":[]})",
      R"( {"items":[]} )",
      "{\"items\":[]}\f",
      "{\"items\":[]}\x00"s,
      "\x00{\"items\":[]}"s,
      "\xEF\xBB\xBF{\"items\":[]}",
      R"({"items":[]} {})",
      R"({"items":[]} 1)",
      R"({"items":[]}})",
      R"({"items":[]},)",
      R"({"items":[],})",
      R"({"items":[],"items":[]})",
      R"({"\u0069tems":[]})",
      R"({"items":[],"\u0069tems":[]})",
      R"({"items":[],"hasMore":true,"next":"c"})",
      R"({"items":[],"hasMore":1})",
      R"({"items":[],"hasMore":null})",
      R"({"items":[],"next":null})",
      R"({"items":[],"next":3})",
      R"({"items":[],"next":"a","next":"b"})",
      R"({"items":[],"next":"\ud834\udd1e"})",
      R"({"items":[{"path":"\u0000","etag":""}]})",
      R"({"items":[{"path":"a","etag":"1"},{"path":"b"}]})",
      R"({"items":[{"path":"a","etag":"1","path":"a"}]})",
      R"({"items":[{"path":"a","etag":"1","\u0070ath":"b"}]})",
      R"({"items":[{"path":["a"],"etag":"1"}]})",
      R"({"items":[{"path":"a","etag":1}]})",
      R"({"items":[{"path":"a","etag":null}]})",
      R"({"items":[1]})",
      R"({"items":[[]]})",
      R"({"items":[null]})",
      R"({"items":{"path":"a","etag":"1"}})",
      R"({"items":"[]"})",
      R"({"items":[{"path":"a","etag":"1"}],"hasMore":false})",
      R"({"hasMore":true})",
      "{\"items\":[{\"path\":\"M\xc3\xbc\xc5\x9fteriler/a\",\"etag\":\"\\\"1\\\"\"}]}",
      "{\"items\":[{\"path\":\"a\xff\",\"etag\":\"1\"}]}",
      "{\"items\":[{\"path\":\"a\nb\",\"etag\":\"1\"}]}",
      "{\"items\":[],\"x\":" + nested(126) + "}",
      "{\"items\":[],\"x\":" + nested(127) + "}",
      "{\"items\":[{\"path\":\"a\",\"etag\":\"1\",\"x\":" + nested(124) + "}]}",
      "{\"items\":[{\"path\":\"a\",\"etag\":\"1\",\"x\":" + nested(125) + "}]}",
  };
  for (const std::string& page : pages) {
    SCOPED_TRACE(page);
    expect_same_reading(page);
  }
}

// Every page cut short, and every page with one byte changed into a character that matters to
// JSON: each reading either takes both or refuses both.
TEST(ListingReaders, AgreeOnDamagedPages) {
  const std::vector<std::string> good = {
      R"({"items":[{"path":"M\u00fc/a b.pdf","etag":"\"7\"","size":12,"modifiedAt":"2026"}],"hasMore":true,"next":"x"})",
      R"( {"next":null,"items":[{"etag":"e","path":"p","tags":[1.5e3,true,null,{"k":"v"}]}],"hasMore":false} )",
  };
  // The zero byte is built from a count and a character, as a plain literal holding it would give
  // an empty string.
  const std::string changes[] = {"\"",   "\\",   "{", "}", "[", "]", ",",  ":",  "0",
                                 "-",    "e",    ".", "t", "n", " ", "\t", "\f", std::string(1, '\0'),
                                 "\xff", "\xc3", "u", "/"};
  for (const std::string& page : good) {
    expect_same_reading(page);
    // Runs from the empty text to the page without its last byte; the whole page was tried just
    // above.
    for (std::size_t cut = 0; cut < page.size(); ++cut) {
      SCOPED_TRACE(page.substr(0, cut));
      expect_same_reading(page.substr(0, cut));
    }
    // Each byte meets 22 changes, once replaced by the change and once with the change put in
    // before it, so a page of n bytes gives 44 * n damaged texts.
    for (std::size_t at = 0; at < page.size(); ++at)
      for (const std::string& change : changes) {
        std::string damaged = page;
        damaged.replace(at, 1, change);
        SCOPED_TRACE(damaged);
        expect_same_reading(damaged);
        // Starts again from the good page; otherwise the insertion would come on top of the
        // replacement.
        damaged = page;
        damaged.insert(at, change);
        expect_same_reading(damaged);
      }
  }
}

// A body with no text at all, as an empty view that points nowhere holds it, is refused as an
// empty page is: the reader must not hand its missing text to the C library's byte functions.
TEST(ListingReaders, RefuseABodyWithNoText) {
  // A default string_view has a null data() pointer, which a std::string does not have even when
  // empty, so the lists above cannot cover this.
  EXPECT_FALSE(read_object_page(std::string_view()).has_value());
  EXPECT_FALSE(test::read_object_page_reference(std::string_view()).has_value());
}

}  // namespace
}  // namespace kelpo::account
