#include "sync/state_file.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kelpo::sync {
namespace {

Digest digest_of(unsigned char first) {
  Digest d{};
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<unsigned char>(first + i);
  return d;
}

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
  std::string out = "{\"path\":";
  out += path;
  out += ",\"etag\":\"e\",\"size\":1,\"mtime_ms\":2,\"digest\":" + digest_text(0) +
         ",\"remote_deleted\":false,\"synced_at\":\"t\"";
  out += extra;
  return out + "}";
}

TEST(StateFile, WritesCompactBytesInKeyOrder) {
  FileMap files;
  files["çizim/kat 1.dwg"] =
      Entry{"Çizim/Kat 1.dwg", "\"v1\"", 1234, -1500, digest_of(200 - 31), true, "2026-03-04T17:05:09.125+03:00"};
  files["a\"b\\c\n.txt"] = Entry{"A b.txt", "W/\"x\"\\\n", 18446744073709551615ULL, 0, Digest{}, false, "t"};
  files["z.txt"] = Entry{"Z.txt", "e", 0, 9223372036854775807LL, digest_of(0), false, "t\x01"};
  const std::string text = write_state_json(files);
  std::string zeros = "[0";
  for (int i = 1; i < 32; ++i) zeros += ",0";
  zeros += "]";
  const std::string want =
      std::string(R"({"files":{"a\"b\\c\n.txt":{"path":"A b.txt","etag":"W/\"x\"\\\n","size":18446744073709551615,)") +
      R"("mtime_ms":0,"digest":)" + zeros + R"(,"remote_deleted":false,"synced_at":"t"},)" +
      R"("z.txt":{"path":"Z.txt","etag":"e","size":0,"mtime_ms":9223372036854775807,"digest":)" + digest_text(0) +
      R"(,"remote_deleted":false,"synced_at":"t\u0001"},)" +
      R"("çizim/kat 1.dwg":{"path":"Çizim/Kat 1.dwg","etag":"\"v1\"","size":1234,"mtime_ms":-1500,"digest":)" +
      digest_text(169) + R"(,"remote_deleted":true,"synced_at":"2026-03-04T17:05:09.125+03:00"}}})";
  EXPECT_EQ(text, want);
  EXPECT_EQ(write_state_json({}), R"({"files":{}})");

  auto back = read_state_json(text);
  ASSERT_TRUE(back) << back.error().describe();
  EXPECT_EQ(*back, files);
}

TEST(StateFile, BytesThatAreNoTextAreWrittenReadably) {
  FileMap files;
  files["a\xff.txt"] = Entry{"A\xff.txt", "e\xc3", 1, 2, digest_of(0), false, "t"};
  const std::string text = write_state_json(files);
  EXPECT_NE(text.find("\"path\":\"A\uFFFD.txt\",\"etag\":\"e\uFFFD\""), std::string::npos) << text;
  EXPECT_TRUE(read_state_json(text).has_value());
}

TEST(StateFile, ReadingTolerates) {
  const struct {
    const char* name;
    std::string text;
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
  };
  for (const auto& c : cases) {
    auto files = read_state_json(c.text);
    ASSERT_TRUE(files) << c.name << ": " << files.error().describe();
    EXPECT_EQ(files->size(), c.entries) << c.name;
  }
}

TEST(StateFile, ReadingDefaultsAndLaterDuplicateWins) {
  auto files =
      read_state_json(R"({"files":{"A.TXT":{"path":"A.txt","etag":"old","size":1,"mtime_ms":2,"synced_at":"t"},)"
                      R"("A.TXT":{"path":"A.txt","etag":"new","size":3,"mtime_ms":-4,"synced_at":"u"}}})");
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 1u);
  // Keys are taken as written, not lower-cased.
  const Entry& e = files->at("A.TXT");
  EXPECT_EQ(e.etag, "new");
  EXPECT_EQ(e.size, 3u);
  EXPECT_EQ(e.mtime_ms, -4);
  EXPECT_EQ(e.digest, Digest{});
  EXPECT_FALSE(e.remote_deleted);
  EXPECT_EQ(e.synced_at, "u");
}

TEST(StateFile, ReadingRefuses) {
  const auto with_member = [](std::string_view name, std::string_view value) {
    return R"({"files":{"a.txt":)" + entry(",\"" + std::string(name) + "\":" + std::string(value)) + "}}";
  };
  const auto without = [](std::string_view member) {
    std::string e = R"({"path":"a.txt","etag":"e","size":1,"mtime_ms":2,"synced_at":"t"})";
    const auto at = e.find("\"" + std::string(member) + "\"");
    const auto end = e.find_first_of(",}", e.find(':', at));
    e.erase(at, end - at + (e[end] == ',' ? 1 : 0));
    if (e.ends_with(",}")) e.replace(e.size() - 2, 2, "}");
    return R"({"files":{"a.txt":)" + e + "}}";
  };
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"byte-order mark", "\xEF\xBB\xBF{\"files\":{}}"},
      {"not JSON", "{\"files\":{}"},
      {"trailing data", R"({"files":{}} x)"},
      {"two documents", R"({"files":{}}{"files":{}})"},
      {"array at the top", "[{}]"},
      {"string at the top", "\"files\""},
      {"files missing", R"({"version":2})"},
      {"files twice", R"({"files":{},"files":{}})"},
      {"files not an object", R"({"files":[]})"},
      {"files null", R"({"files":null})"},
      {"entry not an object", R"({"files":{"a.txt":[]}})"},
      {"entry a number", R"({"files":{"a.txt":1}})"},
      {"path missing", without("path")},
      {"etag missing", without("etag")},
      {"size missing", without("size")},
      {"mtime_ms missing", without("mtime_ms")},
      {"synced_at missing", without("synced_at")},
      {"member twice", with_member("etag", "\"f\"")},
      {"digest twice", with_member("digest", digest_text(0))},
      {"path twice", with_member("path", "\"b.txt\"")},
      {"digest of 31",
       R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":1,"mtime_ms":2,"synced_at":"t","digest":)" +
           digest_text(0, 31) + "}}}"},
      {"digest of 33",
       R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":1,"mtime_ms":2,"synced_at":"t","digest":)" +
           digest_text(0, 33) + "}}}"},
      {"digest element 256",
       R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":1,"mtime_ms":2,"synced_at":"t","digest":)" +
           digest_text(225) + "}}}"},
      {"digest element negative",
       R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":1,"mtime_ms":2,"synced_at":"t","digest":[-1)" +
           digest_text(0, 31).replace(0, 1, ",") + "}}}"},
      {"digest element fractional",
       R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":1,"mtime_ms":2,"synced_at":"t","digest":[1.5)" +
           digest_text(0, 31).replace(0, 1, ",") + "}}}"},
      {"digest null",
       R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":1,"mtime_ms":2,"synced_at":"t","digest":null}}})"},
      {"negative size", R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":-1,"mtime_ms":2,"synced_at":"t"}}})"},
      {"size beyond 64 bits",
       R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":18446744073709551616,"mtime_ms":2,"synced_at":"t"}}})"},
      {"size as text", R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":"1","mtime_ms":2,"synced_at":"t"}}})"},
      {"fractional mtime_ms",
       R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":1,"mtime_ms":2.5,"synced_at":"t"}}})"},
      {"mtime_ms with exponent",
       R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":1,"mtime_ms":2e3,"synced_at":"t"}}})"},
      {"mtime_ms beyond signed 64 bits",
       R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":1,"mtime_ms":9223372036854775808,"synced_at":"t"}}})"},
      {"remote_deleted null",
       R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":1,"mtime_ms":2,"synced_at":"t","remote_deleted":null}}})"},
      {"remote_deleted as text",
       R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":1,"mtime_ms":2,"synced_at":"t","remote_deleted":"false"}}})"},
      {"path not a string", R"({"files":{"a.txt":{"path":1,"etag":"e","size":1,"mtime_ms":2,"synced_at":"t"}}})"},
      {"synced_at null", R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":1,"mtime_ms":2,"synced_at":null}}})"},
      {"invalid UTF-8", "{\"files\":{\"a\xFF\":{}}}"},
      {"NUL after the object", std::string("{\"files\":{}}\0", 13)},
      {"NUL and more after the object", std::string("{\"files\":{}}\0{\"x\":1}", 20)},
  };
  for (const auto& c : cases) EXPECT_FALSE(read_state_json(c.text)) << c.name << ": " << c.text;
}

TEST(StateFile, SaveReplacesThroughTheTemporary) {
  test::TempDir dir;
  const auto state = dir.path() / "0f8fad5b-d9cb-469f-a165-70867728950e.v2.state.json";
  const auto temp = state_temp_path(state);
  EXPECT_EQ(temp.filename(), "0f8fad5b-d9cb-469f-a165-70867728950e.v2.state.tmp");

  // A temporary left by an interrupted save is simply overwritten.
  test::write_text(temp, "half a file");
  FileMap files;
  files["a.txt"] = Entry{"a.txt", "e", 1, 2, Digest{}, false, "t"};
  ASSERT_TRUE(write_state_file(state, files, fileio::Flush::yes));
  EXPECT_EQ(test::read_text(state), write_state_json(files));
  EXPECT_FALSE(std::filesystem::exists(temp));

  // A temporary that cannot be written fails the save and leaves the old file alone.
  std::filesystem::create_directory(temp);
  files["b.txt"] = files["a.txt"];
  auto failed = write_state_file(state, files, fileio::Flush::yes);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), SyncErrorKind::StateWriteFailed);
  EXPECT_EQ(test::read_text(state), R"({"files":{"a.txt":{"path":"a.txt","etag":"e","size":1,"mtime_ms":2,"digest":[)" +
                                        std::string("0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0") +
                                        R"(],"remote_deleted":false,"synced_at":"t"}}})");
}

}  // namespace
}  // namespace kelpo::sync
