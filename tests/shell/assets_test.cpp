/*
 * Checks that files stored as Brotli streams are found, decompressed and served with the right
 * type. The fixture page's table is compared with the files on disk, while HandTable builds small
 * tables whose streams can be broken. get_asset looks up one exact path and gives nothing for a
 * missing or unreadable entry; serve_asset tries further candidates and ends at /index.html.
 */
#include "shell/assets.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "base/content_type.hpp"
#include "base/encoding.hpp"
#include "base/sha256.hpp"
#include "shell/bridge_protocol.hpp"

namespace kelpo::shell {
// Stays outside the unnamed namespace: declared inside it, the name would have internal linkage
// and mean a different function.
const AssetTable& test_fixture_page();
}

namespace kelpo::shell {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, not as an error.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string compress(const std::string& bytes) {
  // Goes in as the room available and comes back from the encoder as the number of bytes written,
  // which is why the string is cut to it afterwards.
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size()) + 16;
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                    reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// A table built in the test, so that streams can be damaged on purpose.
struct HandTable {
  // Owns the bytes that the spans in entries point to, so it must not change once the constructor
  // has run. A copied HandTable would still have spans into the original's strings.
  std::vector<std::pair<std::string, std::string>> files;  // path, stored bytes
  std::vector<AssetEntry> entries;
  AssetTable table;

  explicit HandTable(std::vector<std::pair<std::string, std::string>> f) : files(std::move(f)) {
    // Sorting has to come before the spans are taken, since it moves strings about and a short
    // string carries its characters with it. The result is the path order that the embedded table
    // is also held to.
    std::sort(files.begin(), files.end());
    for (const auto& [path, stored] : files)
      entries.push_back({path, content_type_for(path),
                         std::span(reinterpret_cast<const unsigned char*>(stored.data()), stored.size())});
    table = AssetTable{entries, ""};
  }
};

TEST(Assets, EveryEmbeddedFileComesBackByteForByte) {
  const AssetTable& table = test_fixture_page();
  std::vector<std::string> on_disk;
  for (const auto& e : fs::recursive_directory_iterator(KELPO_FIXTURE_DIR))
    if (e.is_regular_file()) on_disk.push_back("/" + fs::relative(e.path(), KELPO_FIXTURE_DIR).generic_string());
  std::sort(on_disk.begin(), on_disk.end());

  std::vector<std::string> embedded;
  for (const AssetEntry& entry : table.entries) embedded.emplace_back(entry.path);
  // Comparing the whole lists catches a file left out, an entry with no file behind it and a wrong
  // order alike.
  EXPECT_EQ(embedded, on_disk);  // every file, sorted by path

  for (const std::string& path : on_disk) {
    const auto bytes = get_asset(table, path);
    ASSERT_TRUE(bytes) << path;
    // The leading slash is cut off because joining a directory with an absolute path drops the
    // directory: the result would be plain /app.js.
    EXPECT_EQ(*bytes, read_file(fs::path(KELPO_FIXTURE_DIR) / path.substr(1))) << path;
  }
}

TEST(Assets, ContentTypesFollowTheFileKind) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html"},  {"/app.js", "text/javascript"},     {"/style.css", "text/css"},
      {"/picture.png", "image/png"}, {"/data.json", "application/json"}, {"/blob.bin", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    const auto served = serve_asset(test_fixture_page(), c.path);
    ASSERT_TRUE(served) << c.path;
    EXPECT_EQ(served->path, c.path);
    EXPECT_EQ(served->content_type, c.type) << c.path;
  }
  // The ending is matched without regard to case; names without a known ending get the general
  // binary type.
  EXPECT_EQ(content_type_for("/a/b/LOGO.SVG"), "image/svg+xml");
  EXPECT_EQ(content_type_for("/noext"), "application/octet-stream");
  EXPECT_EQ(content_type_for("/.hidden"), "application/octet-stream");
}

TEST(Assets, ScriptHashNamesTheShellsInlineScript) {
  const Digest d = sha256(bridge_script());
  std::string b64 = encoding::base64url_encode(std::span<const unsigned char>(d));
  std::replace(b64.begin(), b64.end(), '-', '+');
  std::replace(b64.begin(), b64.end(), '_', '/');
  EXPECT_EQ(test_fixture_page().script_hash, "'sha256-" + b64 + "='");
  // A SHA-256 digest has 32 bytes, which make 43 base64 characters and one "=". With 8 characters
  // for the opening quote and "sha256-", and the closing quote, that is 8 + 43 + 1 + 1 = 53.
  EXPECT_EQ(test_fixture_page().script_hash.size(), 53u);
}

TEST(Assets, LookUpIsExact) {
  const AssetTable& table = test_fixture_page();
  // "/docs" misses here although serve_asset answers it with /docs/index.html: the fallbacks
  // belong to serving, not to the look-up.
  for (const char* path : {"/missing.js", "app.js", "/APP.JS", "/app.js ", "/docs", ""})
    EXPECT_FALSE(get_asset(table, path)) << path;
}

TEST(Assets, ServingFallsBackToThePageDocument) {
  const AssetTable& table = test_fixture_page();
  const struct {
    const char* request;
    const char* answered_by;
  } cases[] = {
      {"/", "/index.html"},          {"", "/index.html"},          {"/about", "/about.html"},
      {"/docs", "/docs/index.html"}, {"/settings", "/index.html"}, {"/settings/deep/route", "/index.html"},
      {"/app.js", "/app.js"},
  };
  // A request may be completed by ".html" or "/index.html"; when no candidate exists, the page
  // document answers at any depth, so /settings/deep/route still gets a page.
  for (const auto& c : cases) {
    const auto served = serve_asset(table, c.request);
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->path, c.answered_by) << c.request;
    EXPECT_EQ(served->bytes, *get_asset(table, c.answered_by)) << c.request;
  }
  // The type follows the file that answered, not the path that was asked for.
  EXPECT_TRUE(is_html(serve_asset(table, "/settings")->content_type));
}

TEST(Assets, DamagedStreamsCountAsMissing) {
  const std::string page = "<!doctype html><title>page</title>";
  const std::string good = compress("about page");
  std::string flipped = compress(std::string(5000, 'x') + "tail");
  // Two neighbouring bytes in the middle change while the length stays the same, so only decoding
  // can show the damage.
  flipped[flipped.size() / 2] ^= 0x5a;
  flipped[flipped.size() / 2 + 1] ^= 0x33;
  const std::string truncated = good.substr(0, good.size() - 2);
  // A complete stream with one byte left over; decoding must also use up all of its input.
  const std::string trailing = good + "!";

  HandTable hand({{"/index.html", compress(page)},
                  {"/about", flipped},
                  {"/about.html", good},
                  {"/cut.js", truncated},
                  {"/more.js", trailing},
                  {"/junk.css", "not brotli at all"},
                  {"/empty.css", ""}});
  EXPECT_EQ(get_asset(hand.table, "/about.html"), "about page");
  for (const char* path : {"/about", "/cut.js", "/more.js", "/junk.css", "/empty.css"})
    EXPECT_FALSE(get_asset(hand.table, path)) << path;

  // The damaged "/about" is skipped for the next candidate; damaged files fall back to the page.
  EXPECT_EQ(serve_asset(hand.table, "/about")->path, "/about.html");
  EXPECT_EQ(serve_asset(hand.table, "/cut.js")->path, "/index.html");
  EXPECT_EQ(serve_asset(hand.table, "/cut.js")->bytes, page);
}

TEST(Assets, NothingServedWithoutAReadablePageDocument) {
  HandTable hand({{"/index.html", "damaged"}, {"/app.js", compress("x")}});
  EXPECT_FALSE(serve_asset(hand.table, "/"));
  EXPECT_FALSE(serve_asset(hand.table, "/anything"));
  // An unreadable page document takes away only the fallback; a file that matches and decodes is
  // still served.
  EXPECT_EQ(serve_asset(hand.table, "/app.js")->bytes, "x");
}

TEST(Assets, LargeFilesDecompressCompletely) {
  std::string big;
  // Numbered lines keep the text from being one repeated run, and its size is far above that of
  // the small pages, so output cut short would fail the comparison.
  for (int i = 0; big.size() < 300'000; ++i) big += "line " + std::to_string(i) + " çğıöşü\n";
  HandTable hand({{"/big.js", compress(big)}, {"/index.html", compress("p")}});
  const auto bytes = get_asset(hand.table, "/big.js");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, big);
}

}  // namespace
}  // namespace kelpo::shell
