/*
 * Pins down the bytes of a multipart upload and the way its source hands them out. The source
 * states its whole size beforehand and is then read until it gives 0; a file that turns out
 * shorter than it was on opening must make a read fail, as the stated size can no longer be met. A
 * fixed short boundary lets the tests write out the expected text.
 */
#include "account/multipart.hpp"

#include <regex>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kelpo::account::http {
namespace {

// Reads a whole body source with reads of `chunk` bytes; nullopt when a read fails.
std::optional<std::string> drain(BodySource& source, std::size_t chunk) {
  std::string out;
  std::vector<char> buffer(chunk);
  while (true) {
    auto n = source.read(buffer);
    if (!n) return std::nullopt;
    if (*n == 0) return out;
    // Only the first *n bytes belong to this read; the rest of the buffer may be left from an
    // earlier one.
    out.append(buffer.data(), *n);
  }
}

// Line ends are kept behind a backslash and not removed, while tabs and letters outside ASCII pass
// unchanged.
TEST(Multipart, QuotedValuesEscapeOnlyBackslashQuoteCrAndLf) {
  const std::pair<std::string, std::string> cases[] = {
      {"c.pdf", "\"c.pdf\""},
      {"", "\"\""},
      {"Müşteri \"Ö\".pdf", "\"Müşteri \\\"Ö\\\".pdf\""},
      {"a\\b\r\nc\td", "\"a\\\\b\\\r\\\nc\td\""},
  };
  for (const auto& [value, quoted] : cases) EXPECT_EQ(quoted_form_value(value), quoted);
}

TEST(Multipart, BoundariesAreFourRandomHexWords) {
  const std::regex shape("[0-9a-f]{16}-[0-9a-f]{16}-[0-9a-f]{16}-[0-9a-f]{16}");
  const std::string a = random_boundary();
  const std::string b = random_boundary();
  // Four words of 16 digits and three dashes: 4 * 16 + 3 = 67.
  EXPECT_EQ(a.size(), 67u);
  EXPECT_TRUE(std::regex_match(a, shape)) << a;
  EXPECT_NE(a, b);
}

TEST(Multipart, BodyHasTheExactLayoutAndStreamsTheFile) {
  test::TempDir dir;
  std::string content;
  for (int i = 0; i < 10'000; ++i) content += static_cast<char>('a' + i % 26);
  test::write_text(dir.path() / "source", content);

  // Reads of 7 bytes split the head and the tail; one of 65,536 has room for the whole body.
  for (std::size_t chunk : {std::size_t{7}, std::size_t{65'536}}) {
    auto file = SourceFile::open(dir.path() / "source");
    ASSERT_TRUE(file.has_value());
    std::vector<std::uint64_t> reads;
    auto progress = std::make_shared<const ReadProgress>([&](std::uint64_t n) { reads.push_back(n); });
    auto body = multipart_file_body("B", "file", "a\"b.pdf", "application/octet-stream", *file, progress);

    EXPECT_EQ(body.content_type, "multipart/form-data; boundary=B");
    const std::string expected =
        "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a\\\"b.pdf\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n" +
        content + "\r\n--B--\r\n";
    EXPECT_EQ(body.source.size, expected.size());
    auto sent = drain(body.source, chunk);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(*sent, expected);

    std::uint64_t total = 0;
    for (auto n : reads) {
      // The file is read in steps of at most 4096 bytes however large the buffer is, so 10,000
      // bytes take at least three. The sum leaves out head and tail.
      EXPECT_LE(n, 4096u);
      total += n;
    }
    EXPECT_EQ(total, content.size());
  }
}

// Each piece the body is read in goes out as a write of its own: a body that fits the buffer is
// handed out whole, head, file and tail in one read, and a larger one in full buffers.
TEST(Multipart, ReadsFillTheBufferAcrossTheParts) {
  test::TempDir dir;
  for (const std::size_t file_size : {std::size_t{0}, std::size_t{100}, std::size_t{3000}}) {
    test::write_text(dir.path() / "source", std::string(file_size, 'x'));
    auto file = SourceFile::open(dir.path() / "source");
    ASSERT_TRUE(file.has_value());
    auto body = multipart_file_body("B", "file", "x", "application/octet-stream", *file, nullptr);
    std::vector<char> buffer(65'536);
    const auto first = body.source.read(buffer);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, body.source.size) << file_size;
    // value_or(1) turns a failed read into a mismatch, so that it cannot pass for the end.
    EXPECT_EQ(body.source.read(buffer).value_or(1), 0u) << file_size;
  }
  test::write_text(dir.path() / "source", std::string(3000, 'x'));
  auto file = SourceFile::open(dir.path() / "source");
  ASSERT_TRUE(file.has_value());
  auto body = multipart_file_body("B", "file", "x", "application/octet-stream", *file, nullptr);
  // Head and tail add 106 and 9 bytes to the 3000 of the file, 3115 in all: three reads of 1000,
  // the first crossing from head to file, and a last one of 115.
  std::vector<char> buffer(1000);
  std::uint64_t total = 0;
  while (total < body.source.size) {
    const auto n = body.source.read(buffer);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(*n, std::min<std::uint64_t>(buffer.size(), body.source.size - total));
    total += *n;
  }
}

TEST(Multipart, AFileThatShrinksWhileSentStopsTheBody) {
  test::TempDir dir;
  test::write_text(dir.path() / "source", std::string(5000, 'x'));
  auto file = SourceFile::open(dir.path() / "source");
  ASSERT_TRUE(file.has_value());
  // Cut after opening, so the source still goes by 5000 bytes and finds 100.
  std::filesystem::resize_file(dir.path() / "source", 100);
  auto body = multipart_file_body("B", "file", "x", "application/octet-stream", *file, nullptr);
  EXPECT_FALSE(drain(body.source, 4096).has_value());
}

TEST(Multipart, MissingFilesAndFoldersCannotBeOpened) {
  test::TempDir dir;
  // A folder gets past the open step on Linux and is turned away when its size is asked for, hence
  // the two different details.
  const struct {
    std::filesystem::path path;
    std::string detail;
  } cases[] = {
      {dir.path() / "missing", "open " + (dir.path() / "missing").string() + ": No such file or directory"},
      {dir.path(), "size of " + dir.path().string() + ": not a regular file"},
  };
  for (const auto& c : cases) {
    auto opened = SourceFile::open(c.path);
    ASSERT_FALSE(opened.has_value()) << c.path;
    // The page's text for a local file; the cause only in the detail.
    EXPECT_EQ(opened.error().text, "Dosya yerelde okunamadı veya yazılamadı.");
    EXPECT_EQ(opened.error().detail, c.detail);
  }
}

}  // namespace
}  // namespace kelpo::account::http
