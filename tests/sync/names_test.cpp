#include "sync/names.hpp"

#include <algorithm>
#include <tuple>

#include <gtest/gtest.h>

#include "sync/pass.hpp"

namespace kelpo::sync {
namespace {

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(FileNames, Rules) {
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {"", false},
      {"a.txt", true},
      {"Müşteriler/ACME/2024/1234/Çizim/Kat 1.dwg", true},
      // Lengths count characters, and a part must also fit the 255 bytes of a Linux name.
      {repeat("a", 150), true},
      {repeat("a", 151), false},
      {repeat("ş", 127) + "a", true},  // 128 characters in 255 bytes
      {repeat("ş", 128), false},       // 256 bytes
      {repeat("ş", 150), false},       // 150 characters in 300 bytes
      {"a/" + repeat("€", 86) + "/b", false},
      {repeat(repeat("a", 99) + "/", 4) + repeat("a", 100), true},   // exactly 500
      {repeat(repeat("a", 99) + "/", 4) + repeat("a", 101), false},  // 501
      {repeat(repeat("ş", 99) + "/", 4) + repeat("ş", 100), true},   // 500 characters, more bytes
      {repeat(repeat("ş", 99) + "/", 4) + repeat("ş", 101), false},
      {"a/", false},
      {"/a", false},
      {"a//b", false},
      {"Müşteriler/A/2024/1/", false},
      // Decomposed 'ü' (u + U+0308) is refused, the composed form passes.
      {"Mu\xCC\x88steri", false},
      {"M\xC3\xBCsteri", true},
      {"a.", false},
      {"a.txt.", false},
      {". hidden", true},
      {" x", false},
      {"x ", false},
      {"x\xC2\xA0", false},      // no-break space at the end
      {"\xE3\x80\x80x", false},  // ideographic space at the start
      {"a b", true},
      {".", false},
      {"..", false},
      {"..x", true},
      {"a/../b", false},
      {"CON", false},
      {"con.txt", false},
      {"Nul.tar.gz", false},
      {"com7.log", false},
      {"LPT9", false},
      {"dir/aux", false},
      {"CON2", true},
      {"CONSOLE.txt", true},
      {"COM0", true},
      {"LPT10", true},
      {"a\tb", false},
      {"a\x7f"
       "b",
       false},
      {"a\xC2\x85"
       "b",
       false},  // U+0085
      {"a\xC2\x9F"
       "b",
       false},  // U+009F
      {"a\\b", false},
      {"a:b", false},
      {"a*b", false},
      {"a?b", false},
      {"a\"b", false},
      {"a<b", false},
      {"a>b", false},
      {"a|b", false},
      {"#%;", true},
      {"Отчёт.pdf", true},
      {"報告.pdf", true},
      {"bad\xFF", false},  // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(validate_file_name(c.text), c.ok) << c.text;
}

TEST(FileNames, FileKeysLowerCaseWithoutLocale) {
  const struct {
    std::string path;
    std::string key;
  } cases[] = {
      {"Rapor.PDF", "rapor.pdf"},
      {"İŞ/Ölçü.DWG", "i\xCC\x87ş/ölçü.dwg"},  // 'İ' becomes 'i' and U+0307
      {"IŞIK", "işik"},                        // no Turkish dotless i without a locale
      {"Çizim/Kat 1.dwg", "çizim/kat 1.dwg"},
      // Final sigma: a word-final 'Σ' is 'ς', any other 'σ'.
      {"ΟΔΟΣ", "οδος"},
      {"ΟΔΟΣ/ΣΑ", "οδος/σα"},
      {"ΟΔΟΣ.txt", "οδοσ.txt"},  // the '.' is case-ignorable, a letter follows
      {"ΟΔΟΣ .txt", "οδος .txt"},
      {"Σ", "σ"},  // no cased letter before
      {"ΑΣ'Α", "ασ'α"},
      {"Α\xCC\x81Σ", "α\xCC\x81ς"},  // a combining mark between letter and sigma
      {"ΑΣ\xCC\x81", "ας\xCC\x81"},  // and after it
      {"Ⅻ", "ⅻ"},
      {"ﬃ", "ﬃ"},
      {"ǅ", "ǆ"},
      {"Straße", "straße"},
      {"A\xFF"
       "B",
       "a\xFF"
       "b"},  // bytes that are not UTF-8 stay
  };
  for (const auto& c : cases) EXPECT_EQ(file_key(c.path), c.key) << c.path;
  EXPECT_EQ(file_key("Klasör/Rapor.pdf"), file_key("klasör/rapor.pdf"));
}

TEST(FileNames, ListedFilesOnlyUnderThePrefixAndValid) {
  const std::string prefix = job_key_prefix("ACME", "2024", "1234 Kapı");
  EXPECT_EQ(prefix, "Müşteriler/ACME/2024/1234 Kapı/");
  const std::vector<RemoteObject> items = {
      {prefix + "Rapor.pdf", "\"e1\""},
      {"müşteriler/ACME/2024/1234 Kapı/x.txt", "\"e2\""},  // prefix in another case
      {"Müşteriler/ACME/2024/1234 Kapı", "\"e3\""},        // the bare folder, no '/'
      {prefix, "\"e4\""},                                  // the bare prefix
      {prefix + "a/../b.txt", "\"e5\""},
      {prefix + "Çizim/rapor.pdf", "\"e6\""},
      {"Müşteriler/ACME/2024/1234 Kapı2/y.txt", "\"e7\""},
      {prefix + "rapor.pdf", "\"e8\""},
  };
  const std::vector<ListedFile> expected = {
      {"rapor.pdf", "Rapor.pdf", "\"e1\""},
      {"çizim/rapor.pdf", "Çizim/rapor.pdf", "\"e6\""},
      {"rapor.pdf", "rapor.pdf", "\"e8\""},
  };
  EXPECT_EQ(listed_files(items, prefix), expected);
  EXPECT_EQ(object_key(prefix, "Çizim/rapor.pdf"), "Müşteriler/ACME/2024/1234 Kapı/Çizim/rapor.pdf");
}

// A listed key is kept exactly when it lies under the prefix and passes the one check of names
// as a whole, whatever the prefix.
TEST(FileNames, ListedKeysKeptExactlyWhenTheWholeKeyIsValid) {
  const std::string prefix = "Müşteriler/ACME/2024/1234/";  // 26 characters
  const std::string part(150, 'x');
  const std::string longest = part + "/" + part + "/" + part + "/" + std::string(21, 'y');  // 474
  struct Case {
    std::string prefix;
    std::string key;
    bool kept;
  } cases[] = {
      {prefix, prefix + "Çizim/Kat 1.dwg", true},
      {prefix, prefix + longest, true},  // 500 characters in all
      {prefix, prefix + longest + "z", false},
      {prefix, prefix + part + "x", false},  // a part of 151 characters
      {prefix, prefix, false},
      {prefix, prefix + "a//b", false},
      {prefix, prefix + "Çizim/", false},
      {prefix, prefix + "CON.txt", false},
      {prefix, prefix + "a.txt ", false},
      {prefix, prefix + "a:b", false},
      {prefix, prefix + "a\xCC\x81.txt", false},  // not in NFC
      {prefix,
       prefix + "\xCC\x81"
                "a.txt",
       true},  // a combining mark first stays as it is
      {prefix, prefix + "\xFF.txt", false},
      {"Müşteriler/CON/2024/1234/", "Müşteriler/CON/2024/1234/a.txt", false},
      {"Mu\xCC\x88şteriler/ACME/2024/1234/", "Mu\xCC\x88şteriler/ACME/2024/1234/a.txt", false},
      {"Müşteriler/ACME/2024/12", "Müşteriler/ACME/2024/1234/a.txt", true},  // not a whole folder name
      {"Müşteriler/ACME/2024/12", "Müşteriler/ACME/2024/12:4/a.txt", false},
      {"/", "/a.txt", false},
      {"", "a.txt", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(validate_file_name(c.key), c.kept);
    EXPECT_EQ(listed_files({{c.key, "e"}}, c.prefix).size(), c.kept ? 1u : 0u);
  }
}

// The index of a listing: in file-key order whatever the listing's order, and of names that
// differ only in letter case the one listed last.
TEST(FileNames, RemoteIndexInFileKeyOrderWithTheLastOfEachKey) {
  using Row = std::tuple<std::string, std::string, std::string>;  // file key, path, etag
  const std::string prefix = "Müşteriler/ACME/2024/1234/";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> listed;  // relative path, etag
    std::vector<Row> index;
  } cases[] = {
      {"in key order",
       {{"a.txt", "1"}, {"b/c.txt", "2"}, {"d.txt", "3"}},
       {{"a.txt", "a.txt", "1"}, {"b/c.txt", "b/c.txt", "2"}, {"d.txt", "d.txt", "3"}}},
      {"in no order",
       {{"d.txt", "3"}, {"a.txt", "1"}, {"b/c.txt", "2"}},
       {{"a.txt", "a.txt", "1"}, {"b/c.txt", "b/c.txt", "2"}, {"d.txt", "d.txt", "3"}}},
      {"in byte order, which letter case makes another order of keys",
       {{"B.txt", "1"}, {"a.txt", "2"}},
       {{"a.txt", "a.txt", "2"}, {"b.txt", "B.txt", "1"}}},
      {"twins side by side",
       {{"A.txt", "1"}, {"a.txt", "2"}, {"b.txt", "3"}},
       {{"a.txt", "a.txt", "2"}, {"b.txt", "b.txt", "3"}}},
      {"twins side by side, the other way", {{"a.txt", "1"}, {"A.txt", "2"}}, {{"a.txt", "A.txt", "2"}}},
      {"twins apart, in no order",
       {{"b.txt", "1"}, {"A.txt", "2"}, {"c.txt", "3"}, {"a.txt", "4"}, {"B.TXT", "5"}},
       {{"a.txt", "a.txt", "4"}, {"b.txt", "B.TXT", "5"}, {"c.txt", "c.txt", "3"}}},
      {"three of one key among others, and a capital dotted I that lowers to another key",
       {{"0.txt", "0"}, {"Çizim/A", "1"}, {"z", "2"}, {"çizim/a", "3"}, {"ÇİZİM/A", "4"}, {"çizim/A", "5"}},
       {{"0.txt", "0.txt", "0"},
        {"z", "z", "2"},
        {"çizim/a", "çizim/A", "5"},
        {"çi\xCC\x87zi\xCC\x87m/a", "ÇİZİM/A", "4"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<RemoteObject> listing;
    for (const auto& [path, etag] : c.listed) listing.push_back({prefix + path, etag});
    std::vector<Row> index;
    for (const auto& [key, file] : build_remote_index(listing, prefix))
      index.emplace_back(key, file.relative_path, file.etag);
    EXPECT_EQ(index, c.index);
    // The same when the listing comes one object per page.
    RemoteIndexBuilder builder(prefix);
    for (const RemoteObject& object : listing) builder.add({object});
    std::vector<Row> paged;
    for (const auto& [key, file] : builder.finish()) paged.emplace_back(key, file.relative_path, file.etag);
    EXPECT_EQ(paged, c.index);
  }
}

// What the index leaves out is shown: the earlier of names that differ only in letter case, in
// the order their later twins were listed, then the names the rules refuse, also across pages.
TEST(FileNames, RemoteIndexRefusedRows) {
  const std::string prefix = "P/";
  RemoteIndexBuilder builder(prefix);
  builder.add({{"P/b.txt", "1"}, {"P/a.txt", "2"}, {"P/CON.txt", "3"}, {"Q/x.txt", "4"}});
  builder.add({{"P/B.txt", "5"}, {"P/A.txt", "6"}, {"P/bad?.txt", "7"}, {"P/b.TXT", "8"}});
  std::vector<ErrorRow> refused;
  const RemoteIndex index = builder.finish(&refused);
  const std::string twin(pass_text::kCaseTwin), invalid(kInvalidPathText);
  EXPECT_EQ(refused,
            (std::vector<ErrorRow>{
                {"b.txt", twin}, {"a.txt", twin}, {"B.txt", twin}, {"CON.txt", invalid}, {"bad?.txt", invalid}}));
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index.find("b.txt")->second.relative_path, "b.TXT");
  EXPECT_EQ(index.find("b.txt")->second.etag, "8");
  EXPECT_EQ(index.find("a.txt")->second.etag, "6");
  EXPECT_FALSE(index.contains("con.txt"));
}

// A listed name that a record holds takes the record's key and verdict instead of being checked
// and folded again: the index and its refused rows are the same as without the records, whatever
// records there are, in whatever order the listing comes.
TEST(FileNames, RemoteIndexWithTheRecordsReadsAsWithout) {
  const std::string part = repeat("p", 150);
  const std::string long_prefix = part + "/" + part + "/" + part + "/";  // 453 characters
  const struct {
    const char* what;
    std::string prefix;
    std::vector<std::string> listed;   // relative paths
    std::vector<std::string> records;  // relative paths
  } cases[] = {
      {"records of every name, in key order",
       "Müşteriler/ACME/2024/1234/",
       {"a.txt", "b/c.txt", "Klasör/dosya 1.bin", "Klasör/dosya 2.bin"},
       {"a.txt", "b/c.txt", "Klasör/dosya 1.bin", "Klasör/dosya 2.bin"}},
      {"records of some names, in another letter case or missing",
       "Müşteriler/ACME/2024/1234/",
       {"B.txt", "a.txt", "A.TXT", "İŞ/Ölçü.DWG", "c.txt", "d.txt"},
       {"b.txt", "a.txt", "iş/ölçü.dwg", "d.txt", "e.txt"}},
      {"names the rules refuse beside recorded ones",
       "P/",
       {"CON.txt", "a.txt", "bad?.txt", "b.txt", "a. ", "a\xCC\x81.txt"},
       {"a.txt", "b.txt"}},
      {"a recorded name that is too long under this prefix",
       long_prefix,
       {"a.txt", repeat("x", 47) + ".txt", repeat("y", 60)},
       {"a.txt", repeat("x", 47) + ".txt", repeat("y", 60)}},
      {"a prefix that is no folder of the engine's form",
       "Müşteriler/ACME/2024/12",
       {"34/a.txt", ":x/a.txt", "34/b.txt"},
       {"34/a.txt", ":x/a.txt"}},
      {"a prefix the rules refuse", "CON/", {"a.txt", "b.txt"}, {"a.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FileMap records;
    for (const std::string& path : c.records)
      records.insert_or_assign(Entry(path, "e", Fingerprint{}, false, "2026-12-14T18:00:00+00:00"));
    for (const bool reversed : {false, true}) {
      std::vector<RemoteObject> listing;
      for (const std::string& path : c.listed) listing.push_back({c.prefix + path, "etag of " + path});
      if (reversed) std::reverse(listing.begin(), listing.end());
      std::vector<ErrorRow> refused_plain;
      std::vector<ErrorRow> refused_known;
      RemoteIndexBuilder plain(c.prefix);
      RemoteIndexBuilder known(c.prefix, &records);
      // Two pages, so that the records are looked at across pages too.
      const auto half = listing.begin() + static_cast<std::ptrdiff_t>(listing.size() / 2);
      for (auto* builder : {&plain, &known}) {
        builder->add(std::vector<RemoteObject>(listing.begin(), half));
        builder->add(std::vector<RemoteObject>(half, listing.end()));
      }
      using Row = std::tuple<std::string, std::string, std::string>;
      const auto rows = [](const RemoteIndex& index) {
        std::vector<Row> out;
        for (const auto& [key, file] : index) out.emplace_back(key, file.relative_path, file.etag);
        return out;
      };
      const RemoteIndex from_plain = plain.finish(&refused_plain);
      const RemoteIndex from_known = known.finish(&refused_known);
      EXPECT_EQ(rows(from_known), rows(from_plain));
      EXPECT_EQ(refused_known, refused_plain);
    }
  }
}

// A record is found by its very path when it is the next one; a name no record holds, one a
// record holds in another letter case, or one out of the records' order, is not found.
TEST(FileNames, RecordsFoundByTheirPaths) {
  FileMap records;
  for (const char* path : {"a.txt", "B.txt", "c/d.txt", "İş.txt", "z"})
    records.insert_or_assign(Entry(path, "e", Fingerprint{}, false, "2026-12-14T18:00:00+00:00"));
  // Asked in path order ("B.txt" sorts before "a.txt" by bytes, after it by key).
  RecordsByPath known(records);
  std::vector<std::string> found;
  // As the pass asks: a name not found is folded, and the records go on after its key's.
  for (const char* path : {"B.txt", "a.txt", "b.txt", "c/d.txt", "c/e.txt", "iş.txt", "İş.txt", "z"}) {
    const Entry* entry = known.next(path);
    if (!entry) known.seek(file_key(path));
    found.push_back(entry ? std::string(entry->path()) + "=" + std::string(entry->key()) : "-");
  }
  EXPECT_EQ(found,
            (std::vector<std::string>{"-", "-", "-", "c/d.txt=c/d.txt", "-", "-", "İş.txt=i\xCC\x87ş.txt", "z=z"}));
  // In key order from the start, every record is found at once.
  RecordsByPath in_order(records);
  for (const Entry& entry : records) EXPECT_EQ(in_order.next(entry.path()), &entry);
}

}  // namespace
}  // namespace kelpo::sync
