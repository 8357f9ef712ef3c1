/*
 * Checks the JSON reader and writer of the sync state, the FileMap that holds its records, and the
 * saving of that map to disk. Hand-written JSON tables drive the reader, some rows to be tolerated
 * and others refused with an exact reason, while maps built in code are written, compared with
 * their text and read back. The two digest helpers build one digest as bytes and as JSON text, so
 * both sides of a comparison come from the same starting number. A seeded random run changes a
 * FileMap and a std::map in step and compares them. The save test is one sequence over a shared
 * state file and temporary, so its steps depend on their order.
 */
#include "sync/state_file.hpp"

#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "sync/names.hpp"

namespace kelpo::sync {
namespace {

// Fills the digest with consecutive bytes, so a swapped, shifted or lost byte shows up in a
// comparison. With first = 169 the 32 bytes run from 169 to 200. The cast wraps past 255, so a
// start above 224 no longer matches digest_text.
Digest digest_of(unsigned char first) {
  Digest d{};
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<unsigned char>(first + i);
  return d;
}

// Writes the same run as digest_of, but as a JSON array and without wrapping, because the sum is a
// std::size_t. That lets a caller go out of range on purpose: digest_text(225) ends in 256. A
// count other than 32 gives an array of the wrong length for the refusal cases.
std::string digest_text(unsigned char first, std::size_t count = 32) {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ',';
    out += std::to_string(first + i);
  }
  return out + "]";
}

// One valid entry with optional replacements of its members.
std::string entry(std::string_view extra = "", std::string_view path = "\"a.txt\"") {
  // The path is pasted in as JSON text, so the caller supplies its quotes and escapes. The extra
  // text goes after the last member and has to begin with its own comma, as in ,"x":1.
  std::string out = "{\"path\":";
  out += path;
  out += ",\"etag\":\"e\",\"size\":1,\"mtime_ms\":2,\"digest\":" + digest_text(0) +
         ",\"remote_deleted\":false,\"synced_at\":\"t\"";
  out += extra;
  return out + "}";
}

TEST(StateFile, WritesCompactBytesInKeyOrder) {
  FileMap files;
  // The first entry inserted comes last in the expected text, because its key begins with ç. The
  // output therefore cannot pass by following the order of insertion.
  files.insert_or_assign(
      Entry("Çizim/Kat 1.dwg", "\"v1\"", {1234, -1500, digest_of(200 - 31)}, true, "2026-03-04T17:05:09.125+03:00"));
  // The largest unsigned and, in the next entry, the largest signed 64-bit numbers have to come
  // out digit for digit. A detour through a double would round both, since it holds only 53 bits
  // exactly.
  files.insert_or_assign(Entry("A\"b\\c\n.txt", "W/\"x\"\\\n", {18446744073709551615ULL, 0, Digest{}}, false, "t"));
  files.insert_or_assign(Entry("Z.txt", "e", {0, 9223372036854775807LL, digest_of(0)}, false, "t\x01"));
  const std::string text = write_state_json(files);
  std::string zeros = "[0";
  for (int i = 1; i < 32; ++i) zeros += ",0";
  zeros += "]";
  const std::string want =
      std::string(
          R"({"files":{"a\"b\\c\n.txt":{"path":"A\"b\\c\n.txt","etag":"W/\"x\"\\\n","size":18446744073709551615,)") +
      R"("mtime_ms":0,"digest":)" + zeros + R"(,"remote_deleted":false,"synced_at":"t"},)" +
      R"("z.txt":{"path":"Z.txt","etag":"e","size":0,"mtime_ms":9223372036854775807,"digest":)" + digest_text(0) +
      R"(,"remote_deleted":false,"synced_at":"t\u0001"},)" +
      R"("çizim/kat 1.dwg":{"path":"Çizim/Kat 1.dwg","etag":"\"v1\"","size":1234,"mtime_ms":-1500,"digest":)" +
      digest_text(169) + R"(,"remote_deleted":true,"synced_at":"2026-03-04T17:05:09.125+03:00"}}})";
  EXPECT_EQ(text, want);
  EXPECT_EQ(write_state_json({}), R"({"files":{}})");

  // Read back, the entry whose path is no valid name is dropped.
  auto back = read_state_json(text);
  ASSERT_TRUE(back) << back.error().describe();
  // The expectation is derived from the map that was written. The record is removed by its
  // lower-cased key, not by the path that starts with a capital A.
  FileMap kept = files;
  kept.erase("a\"b\\c\n.txt");
  EXPECT_EQ(*back, kept);
}

TEST(StateFile, BytesThatAreNoTextAreWrittenReadably) {
  FileMap files;
  // The byte 0xFF never occurs in UTF-8, and 0xC3 opens a two-byte sequence that is cut off here.
  // Each must become one U+FFFD. The reader refuses a whole state over invalid UTF-8, so writing
  // the raw bytes would make every record in it unreadable.
  files.insert_or_assign(Entry("A\xff.txt", "e\xc3", {1, 2, digest_of(0)}, false, "t"));
  const std::string text = write_state_json(files);
  EXPECT_NE(text.find("\"path\":\"A\uFFFD.txt\",\"etag\":\"e\uFFFD\""), std::string::npos) << text;
  EXPECT_TRUE(read_state_json(text).has_value());
}

TEST(StateFile, ReadingTolerates) {
  const struct {
    const char* name;
    std::string text;
    // Number of records left after reading. A dropped entry lowers the count without failing the
    // read. When a key is repeated, the earlier entry does not come back if the later one is
    // dropped, hence 0 in that row. In the last row İ lower-cases to i plus a combining dot, so a
    // key can be longer in bytes than its path.
    std::size_t entries;
  } cases[] = {
      {"white space around", " \t\r\n{\"files\":{}}\n\r\t ", 0},
      {"extra members at both levels",
       R"({"version":2,"files":{"a.txt":)" + entry(R"(,"x":{"y":[1,{"z":null}]},"w":[{"files":1}])") +
           R"(},"more":{"files":{"b":1},"files":2}})",
       1},
      {"digest and remote_deleted missing",
       R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":1,"mtime_ms":-2,"synced_at":"t"}}})", 1},
      {"negative zero size",
       R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":-0,"mtime_ms":0,"synced_at":"t"}}})", 1},
      {"largest numbers",
       R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":18446744073709551615,"mtime_ms":-9223372036854775808,"synced_at":"t"}}})",
       1},
      {"repeated file key", R"({"files":{"a.txt":)" + entry() + R"(,"a.txt":)" + entry() + "}}", 1},
      {"entry with an invalid path dropped",
       R"({"files":{"a.txt":)" + entry() + R"(,"x":)" + entry("", R"("../x")") + "}}", 1},
      // An entry must be filed under its path's file key, or a key could steer another file.
      {"entry under another key dropped",
       R"({"files":{"a.txt":)" + entry() + R"(,"../evil-key":)" + entry("", R"("ok.txt")") + "}}", 1},
      {"entry under a key not lower-cased dropped",
       R"({"files":{"a.txt":)" + entry() + R"(,"B.txt":)" + entry("", R"("B.txt")") + "}}", 1},
      {"later of one key wins even when it is then dropped",
       R"({"files":{"a.txt":)" + entry() + R"(,"a.txt":)" + entry("", R"("A.txt/..")") + "}}", 0},
      {"entry under its lower-cased key kept",
       R"({"files":{"a.txt":)" + entry() + R"(,"çizim/kat i̇.txt":)" + entry("", R"("Çizim/Kat İ.txt")") + "}}", 2},
  };
  for (const auto& c : cases) {
    auto files = read_state_json(c.text);
    // The result is dereferenced next, so a refused text has to end the test here, with the row's
    // name and the reader's reason.
    ASSERT_TRUE(files) << c.name << ": " << files.error().describe();
    EXPECT_EQ(files->size(), c.entries) << c.name;
  }
}

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Records as other writers (an earlier version, the archive take-over, a hand edit) may have left
// them: whatever form each member has, reading and writing again gives the same bytes.
TEST(StateFile, RecordsAreWrittenBackAsTheyWereRead) {
  // Members as JSON text, escapes included.
  const struct {
    const char* name;
    // Has to be the lower-cased form of the path. Otherwise the reader drops the entry and the
    // check for one record fails.
    std::string key;
    // Compared directly with the decoded path further down, so it must hold nothing that JSON
    // would escape. The same goes for the key.
    std::string path;
    // May contain escapes, because it is checked only through the rewritten text. R"(\"v1\")"
    // stands for a tag whose quotes are part of it.
    std::string etag;
    std::string synced_at;
  } cases[] = {
      {"path equal to its key", "çizim/kat 1.dwg", "çizim/kat 1.dwg", R"(\"v1\")", "2026-03-04T17:05:09+03:00"},
      {"path in its own case", "çizim/kat 1.dwg", "Çizim/Kat 1.DWG", R"(\"v1\")", "2026-03-04T17:05:09.125+03:00"},
      {"time to the microsecond west of UTC", "a.txt", "A.txt", "e", "2026-03-04T08:35:09.000125-05:30"},
      {"time to the nanosecond at UTC", "a.txt", "a.txt", "e", "1969-12-31T23:59:59.000000001+00:00"},
      {"time with a fraction longer than needed", "a.txt", "a.txt", "e", "2026-03-04T17:05:09.500000+03:00"},
      {"time in UTC as Z", "a.txt", "a.txt", "e", "2026-03-04T14:05:09Z"},
      {"time without offset", "a.txt", "a.txt", "e", "2026-03-04T17:05:09"},
      {"time as any text", "a.txt", "a.txt", "e", R"(dün \\ \"öğlen\" \u0001)"},
      {"empty time and tag", "a.txt", "a.txt", "", ""},
      {"long tag", "a.txt", "a.txt", std::string(5000, 'x'), "2026-03-04T17:05:09+03:00"},
      {"long path, tag and time full of escapes", repeated("çizim/", 80) + "a.txt", repeated("Çizim/", 80) + "a.txt",
       repeated(R"(\"ab\\)", 700), repeated(R"(ö\"\\\u0001)", 200)},
  };
  for (const auto& c : cases) {
    // The members stand in the writer's order, without white space and with both optional ones
    // present. Any other layout would be read just as well but could not come back byte for byte.
    std::string text = R"({"files":{")" + c.key + R"(":{"path":")" + c.path + R"(","etag":")" + c.etag +
                       R"(","size":7,"mtime_ms":-8,"digest":)" + digest_text(9) +
                       R"(,"remote_deleted":true,"synced_at":")" + c.synced_at + R"("}}})";
    auto files = read_state_json(text);
    ASSERT_TRUE(files) << c.name << ": " << files.error().describe();
    ASSERT_EQ(files->size(), 1u) << c.name;
    const Entry& e = files->at(c.key);
    EXPECT_EQ(e.key(), c.key) << c.name;
    EXPECT_EQ(e.path(), c.path) << c.name;
    EXPECT_EQ(e.fingerprint(), (Fingerprint{7, -8, digest_of(9)})) << c.name;
    EXPECT_TRUE(e.remote_deleted()) << c.name;
    EXPECT_EQ(write_state_json(*files), text) << c.name;
    // A copy is the same record, also after the original is gone.
    const FileMap copy = [&] {
      // The records move into a local map, the copy is taken from that, and the local map is
      // destroyed when the lambda returns. A copy that still pointed into the texts of its source
      // would be left dangling and give a different text below.
      FileMap moved = std::move(*files);
      return FileMap(moved);
    }();
    EXPECT_EQ(write_state_json(copy), text) << c.name;
  }
}

// The records the engine makes carry the instant and the offset of the moment they were made.
TEST(StateFile, MadeRecordsWriteTheirTimeAtTheirOffset) {
  using namespace std::chrono;
  const system_clock::time_point t(seconds(1'772'633'109) + milliseconds(125));  // 2026-03-04 14:05:09.125 UTC
  const struct {
    // Seconds to add to UTC to get local time, negative to the west: -(5 * 3600 + 30 * 60) is
    // -19800 and turns 14:05:09 into 08:35:09.
    std::int64_t offset;
    const char* text;
  } cases[] = {
      {3 * 3600, "2026-03-04T17:05:09.125+03:00"},
      {-(5 * 3600 + 30 * 60), "2026-03-04T08:35:09.125-05:30"},
      {0, "2026-03-04T14:05:09.125+00:00"},
      // A zone's old local mean time: the clock moves by the whole offset, the text shows minutes.
      {34 * 60 + 52, "2026-03-04T14:40:01.125+00:34"},
  };
  for (const auto& c : cases) {
    FileMap files;
    files.insert_or_assign(Entry("Rapor.pdf", "e", {1, 2, Digest{}}, false, t, seconds(c.offset)));
    EXPECT_EQ(files.at("rapor.pdf").synced_at(), c.text);
    const std::string text = write_state_json(files);
    // The search text includes the closing quote and brace, which works because synced_at is the
    // last member. It pins the end of the value too, so trailing digits or a longer offset would
    // not match.
    EXPECT_NE(text.find(std::string(R"("synced_at":")") + c.text + "\"}"), std::string::npos) << text;
    auto back = read_state_json(text);
    ASSERT_TRUE(back);
    // With the offset of 2092 seconds the text keeps only +00:34 and loses 52 seconds. The record
    // read back must still compare equal to the one made from the time point, so equality cannot
    // rest on those lost seconds.
    EXPECT_EQ(*back, files) << c.text;
    EXPECT_EQ(write_state_json(*back), text);
  }
}

TEST(StateFile, ReadingDefaultsAndLaterDuplicateWins) {
  auto files =
      read_state_json(R"({"files":{"a.txt":{"path":"A.txt","etag":"old","size":1,"mtime_ms":2,"synced_at":"t"},)"
                      R"("a.txt":{"path":"A.txt","etag":"new","size":3,"mtime_ms":-4,"synced_at":"u"}}})");
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 1u);
  const Entry& e = files->at("a.txt");
  // The later entry replaces the earlier one as a whole, so tag, size, time and synced_at all come
  // from the second.
  EXPECT_EQ(e.etag(), "new");
  EXPECT_EQ(e.size(), 3u);
  EXPECT_EQ(e.mtime_ms(), -4);
  // Neither entry gives a digest or remote_deleted, so this and the next check see the defaults:
  // all zero bytes and false.
  EXPECT_EQ(e.digest(), Digest{});
  EXPECT_FALSE(e.remote_deleted());
  EXPECT_EQ(e.synced_at(), "u");
}

TEST(StateFile, ReadingRefuses) {
  // entry() already carries all the known members, so adding one of them again makes a duplicate,
  // even when the value is the same.
  const auto with_member = [](std::string_view name, std::string_view value) {
    return R"({"files":{"a.txt":)" + entry(",\"" + std::string(name) + "\":" + std::string(value)) + "}}";
  };
  // Cuts one member out of a minimal entry by searching for its quoted name and then for the comma
  // or brace that ends its value. This relies on no value containing either character. Removing
  // the last member leaves a comma before the brace, so "mtime_ms":2,} is turned into
  // "mtime_ms":2}.
  const auto without = [](std::string_view member) {
    std::string e = R"({"path":"a.txt","etag":"e","size":1,"mtime_ms":2,"synced_at":"t"})";
    const auto at = e.find("\"" + std::string(member) + "\"");
    const auto end = e.find_first_of(",}", e.find(':', at));
    e.erase(at, end - at + (e[end] == ',' ? 1 : 0));
    if (e.ends_with(",}")) e.replace(e.size() - 2, 2, "}");
    return R"({"files":{"a.txt":)" + e + "}}";
  };
  // Each text should break one rule only, or another reason could be reported first. The bad
  // digests are therefore written into entries without one, and the rows with -1 and 1.5 put that
  // element before 31 good ones to keep the count at 32. The texts with a NUL give their length,
  // 13 and 20, because a plain C string would end at the NUL.
  const struct {
    const char* name;
    std::string text;
    // Compared as a whole, so a reworded reason fails the test. Byte positions count from 1: the
    // unclosed {"files":{} has 11 bytes and fails at byte 12, just past its end.
    std::string why;
  } cases[] = {
      {"empty", "", "syntax error at byte 1"},
      {"byte-order mark", "\xEF\xBB\xBF{\"files\":{}}", "byte-order mark"},
      {"not JSON", "{\"files\":{}", "syntax error at byte 12"},
      {"trailing data", R"({"files":{}} x)", "syntax error at byte 14"},
      {"two documents", R"({"files":{}}{"files":{}})", "syntax error at byte 13"},
      {"array at the top", "[{}]", "unexpected array"},
      {"string at the top", "\"files\"", "unexpected value"},
      {"files missing", R"({"version":2})", "no files member"},
      {"files twice", R"({"files":{},"files":{}})", "files given twice"},
      {"files not an object", R"({"files":[]})", "unexpected array"},
      {"files null", R"({"files":null})", "unexpected value"},
      {"entry not an object", R"({"files":{"a.txt":[]}})", "unexpected array"},
      {"entry a number", R"({"files":{"a.txt":1}})", "unexpected value"},
      {"path missing", without("path"), "an entry lacks a member"},
      {"etag missing", without("etag"), "an entry lacks a member"},
      {"size missing", without("size"), "an entry lacks a member"},
      {"mtime_ms missing", without("mtime_ms"), "an entry lacks a member"},
      {"synced_at missing", without("synced_at"), "an entry lacks a member"},
      {"member twice", with_member("etag", "\"f\""), "member etag given twice"},
      {"digest twice", with_member("digest", digest_text(0)), "member digest given twice"},
      {"path twice", with_member("path", "\"b.txt\""), "member path given twice"},
      {"digest of 31",
       R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":1,"mtime_ms":2,"synced_at":"t","digest":)" +
           digest_text(0, 31) + "}}}",
       "digest is not 32 bytes"},
      {"digest of 33",
       R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":1,"mtime_ms":2,"synced_at":"t","digest":)" +
           digest_text(0, 33) + "}}}",
       "digest is longer than 32 bytes"},
      {"digest element 256",
       R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":1,"mtime_ms":2,"synced_at":"t","digest":)" +
           digest_text(225) + "}}}",
       "digest element out of range"},
      {"digest element negative",
       R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":1,"mtime_ms":2,"synced_at":"t","digest":[-1)" +
           digest_text(0, 31).replace(0, 1, ",") + "}}}",
       "digest element out of range"},
      {"digest element fractional",
       R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":1,"mtime_ms":2,"synced_at":"t","digest":[1.5)" +
           digest_text(0, 31).replace(0, 1, ",") + "}}}",
       "digest element out of range"},
      {"digest null",
       R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":1,"mtime_ms":2,"synced_at":"t","digest":null}}})",
       "unexpected value"},
      {"negative size", R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":-1,"mtime_ms":2,"synced_at":"t"}}})",
       "size is not a non-negative integer"},
      {"size beyond 64 bits",
       R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":18446744073709551616,"mtime_ms":2,"synced_at":"t"}}})",
       "size is not a non-negative integer"},
      {"size as text", R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":"1","mtime_ms":2,"synced_at":"t"}}})",
       "size is not a non-negative integer"},
      {"fractional mtime_ms",
       R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":1,"mtime_ms":2.5,"synced_at":"t"}}})",
       "mtime_ms is not a 64-bit integer"},
      {"mtime_ms with exponent",
       R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":1,"mtime_ms":2e3,"synced_at":"t"}}})",
       "mtime_ms is not a 64-bit integer"},
      {"mtime_ms beyond signed 64 bits",
       R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":1,"mtime_ms":9223372036854775808,"synced_at":"t"}}})",
       "mtime_ms is not a 64-bit integer"},
      {"remote_deleted null",
       R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":1,"mtime_ms":2,"synced_at":"t","remote_deleted":null}}})",
       "remote_deleted is not a boolean"},
      {"remote_deleted as text",
       R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":1,"mtime_ms":2,"synced_at":"t","remote_deleted":"false"}}})",
       "remote_deleted is not a boolean"},
      {"path not a string", R"({"files":{"a.txt":{"path":1,"etag":"e","size":1,"mtime_ms":2,"synced_at":"t"}}})",
       "text member is not a string"},
      {"synced_at null", R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":1,"mtime_ms":2,"synced_at":null}}})",
       "text member is not a string"},
      {"invalid UTF-8", "{\"files\":{\"a\xFF\":{}}}", "invalid UTF-8"},
      {"NUL after the object", std::string("{\"files\":{}}\0", 13), "NUL byte"},
      {"NUL and more after the object", std::string("{\"files\":{}}\0{\"x\":1}", 20), "NUL byte"},
      {"nested too deep in a skipped member",
       R"({"files":{},"x":)" + std::string(129, '[') + std::string(129, ']') + "}", "nested deeper than 128 levels"},
  };
  for (const auto& c : cases) {
    const auto files = read_state_json(c.text);
    ASSERT_FALSE(files) << c.name << ": " << c.text;
    // The text shown to the user is the same for every refusal; only the detail tells the causes
    // apart.
    EXPECT_EQ(files.error().text, "Eşitleme durum kaydı okunamadı.") << c.name;
    EXPECT_EQ(files.error().detail, c.why) << c.name;
  }
}

// The map against a plain ordered map of records through many changes: records added, replaced
// (with texts of every length, some past the size of a text block), removed one by one, by
// position and by condition, marked, copied and moved; enough replacements that the texts left
// behind are packed away several times.
TEST(StateFile, MapKeepsEveryRecordThroughChanges) {
  std::map<std::string, Entry> model;
  FileMap files;
  // A fixed seed makes a failing run repeatable. It must not be zero, because shifting and xoring
  // zero gives zero for ever.
  std::uint64_t x = 0x2545f4914f6cdd1dULL;
  // Returns a number from 0 to bound - 1, so bound must be above zero. Every call advances the
  // shared state, and adding or removing one changes all the choices after it.
  const auto next = [&x](std::uint64_t bound) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x % bound;
  };
  // Walks both maps side by side, which also proves that FileMap iterates in the byte order of its
  // keys. A failed ASSERT leaves only this lambda, so the rounds go on after it.
  const auto check = [&](const FileMap& map, const char* when) {
    ASSERT_EQ(map.size(), model.size()) << when;
    auto it = map.begin();
    for (const auto& [key, entry] : model) {
      ASSERT_EQ(it->key(), key) << when;
      ASSERT_EQ(*it, entry) << when << ": " << key;
      // Looking a key up must lead to the very record the iterator stands on, not just to an equal
      // one.
      ASSERT_EQ(map.get(key), &*it) << when;
      ++it;
    }
  };
  for (int round = 0; round < 3000; ++round) {
    // Both spellings give the same key, so 3000 rounds over 200 numbers hit existing records
    // often, and a replacement may change the case of the stored path.
    const std::string path = (next(2) ? "Klasör " : "klasör ") + std::to_string(next(200)) + ".dwg";
    const std::string key = file_key(path);
    // One value in eight each goes to removing, inserting and marking. The other five replace,
    // which makes up roughly 1875 of the 3000 rounds and leaves many old texts behind.
    switch (next(8)) {
      case 0: {
        // A removal, by key or by position.
        if (next(2)) {
          EXPECT_EQ(files.erase(key), model.erase(key));
        } else if (const auto it = files.find(key); it != files.end()) {
          const auto after = files.erase(it);
          model.erase(key);
          // The key is already gone from the model, so upper_bound gives its successor, which is
          // what erasing by position has to return. After the last record both sides must be at
          // their end.
          const auto want = model.upper_bound(key);
          ASSERT_EQ(after == files.end(), want == model.end());
          if (want != model.end()) {
            EXPECT_EQ(after->key(), want->first);
          }
        }
        break;
      }
      case 1: {
        const Entry e(path, "ilk", {next(100), 1, digest_of(static_cast<unsigned char>(next(200)))}, false, "t");
        // insert must leave an existing record untouched and report false, as emplace does. The
        // fixed tag "ilk" would show up in a later check if it had overwritten one.
        EXPECT_EQ(files.insert(e), model.emplace(key, e).second);
        break;
      }
      case 2:
        if (const auto it = files.find(key); it != files.end()) {
          // Marking goes through the map with an iterator, while the model changes its own Entry
          // directly. Later checks compare the two results.
          files.set_remote_deleted(it, true);
          model.at(key).set_remote_deleted(true);
        }
        break;
      default: {
        // A replacement; now and then a tag longer than a text block's quarter or a whole block.
        const std::size_t length = next(40) == 0 ? 20'000 + next(60'000) : next(60);
        // The entry is built once and given to both maps, so its random values cannot differ
        // between them. The order in which these arguments are evaluated is not fixed by the
        // language, so the values may vary between compilers.
        const Entry e(
            path, std::string(length, static_cast<char>('a' + next(26))),
            {next(1000), static_cast<std::int64_t>(next(1000)) - 500, digest_of(static_cast<unsigned char>(next(200)))},
            next(2) == 0, next(2) ? "2026-03-04T17:05:09+03:00" : "elle yazılmış");
        files.insert_or_assign(e);
        model.insert_or_assign(key, e);
      }
    }
    // Runs after rounds 499, 999 and so on up to 2999, six times in all. The last one falls on the
    // final round, so the comparison after the loop sees a map that was just copied back.
    if (round % 500 == 499) {
      check(files, "changed");
      files.erase_if([](const Entry& e) { return e.remote_deleted(); });
      std::erase_if(model, [](const auto& item) { return item.second.remote_deleted(); });
      check(files, "after removing the marked ones");
      const FileMap copy = files;
      FileMap moved = std::move(files);
      check(copy, "copy");
      check(moved, "moved");
      // An emptied source is required here, not merely some valid state. The insertion that
      // follows shows that it can be filled again.
      EXPECT_TRUE(files.empty());
      files.insert_or_assign(Entry("yeni.txt", "e", {1, 2, Digest{}}, false, "t"));
      EXPECT_EQ(files.size(), 1u) << "a map moved from takes records again";
      // Assigning over a map that holds "yeni.txt" must discard that record. Clearing the source
      // before the check shows that the assigned map keeps its own texts.
      files = moved;
      moved.clear();
      check(files, "copied back");
    }
  }
  EXPECT_EQ(read_state_json(write_state_json(files)).value(), files);
}

TEST(StateFile, SaveReplacesThroughTheTemporary) {
  test::TempDir dir;
  const auto state = dir.path() / "0f8fad5b-d9cb-469f-a165-70867728950e.v2.state.json";
  const auto temp = state_temp_path(state);
  // Only the last extension is replaced. The rest of the name, dots included, stays, and the
  // temporary lies beside the state file.
  EXPECT_EQ(temp.filename(), "0f8fad5b-d9cb-469f-a165-70867728950e.v2.state.tmp");

  // A temporary left by an interrupted save is simply overwritten.
  test::write_text(temp, "half a file");
  FileMap files;
  files.insert_or_assign(Entry("a.txt", "e", {1, 2, Digest{}}, false, "t"));
  ASSERT_TRUE(write_state_file(state, files, fileio::Flush::yes));
  EXPECT_EQ(test::read_text(state), write_state_json(files));
  EXPECT_FALSE(std::filesystem::exists(temp));

  // A temporary that cannot be written fails the save and leaves the old file alone.
  std::filesystem::create_directory(temp);
  // The new record makes the map differ from the file on disk. Without it, a save that overwrote
  // the file despite the error would go unnoticed.
  files.insert_or_assign(Entry("b.txt", "e", {1, 2, Digest{}}, false, "t"));
  auto failed = write_state_file(state, files, fileio::Flush::yes);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), SyncErrorKind::StateWriteFailed);
  // The old content is spelled out because the map has already changed and can no longer produce
  // it.
  EXPECT_EQ(test::read_text(state), R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":1,"mtime_ms":2,"digest":[)" +
                                        std::string("0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0") +
                                        R"(],"remote_deleted":false,"synced_at":"t"}}})");

  // A large map goes out piece by piece, byte for byte its text.
  std::filesystem::remove(temp);
  // The starting byte stays at 199 or below, so the highest digest byte is 230 and nothing wraps.
  for (int i = 0; i < 3000; ++i)
    files.insert_or_assign(Entry("Klasör/dosya " + std::to_string(i) + ".txt", "\"" + std::to_string(i) + "\"",
                                 {static_cast<std::uint64_t>(i), 2, digest_of(static_cast<unsigned char>(i % 200))},
                                 i % 2 == 0, "2026-03-04T17:05:09+03:00"));
  const std::string text = write_state_json(files);
  // Keeps the case large if the records are ever made shorter: 524,288 bytes over 3000 records
  // need about 175 bytes each.
  ASSERT_GT(text.size(), 512u * 1024);
  ASSERT_TRUE(write_state_file(state, files, fileio::Flush::yes));
  EXPECT_EQ(test::read_text(state), text);

  // A disk that fills up in the middle of the file fails the save; the file stays as it was.
  std::filesystem::create_symlink("/dev/full", temp);
  // /dev/full can be opened, but writes to it fail for lack of space, so the failure comes later
  // than with the directory above. The link can be created only because the last successful save
  // left no temporary. Removing a record again makes the map differ from the file.
  files.erase("a.txt");
  failed = write_state_file(state, files, fileio::Flush::no);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), SyncErrorKind::StateWriteFailed);
  // The detail has to name the write as the failed step, which tells this apart from a temporary
  // that could not be opened.
  EXPECT_NE(failed.error().detail().find("write"), std::string::npos) << failed.error().detail();
  EXPECT_EQ(test::read_text(state), text);
}

}  // namespace
}  // namespace kelpo::sync
