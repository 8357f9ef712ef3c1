/*
 * Answers page requests from a table of Brotli streams. A request path is turned into a short list
 * of candidate table paths, each looked up by binary search and decompressed in full; the first
 * that yields bytes is served. Nothing is cached and the table is only read, so every call does
 * its own decompression.
 */
#include "shell/assets.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include <brotli/decode.h>

namespace kelpo::shell {

namespace {

constexpr std::size_t kOutputPiece = 4096;

// The binary search relies on entries sorted by path. For an absent path it stops at the next
// greater entry or the end, hence the test for equality.
const AssetEntry* find_entry(const AssetTable& table, std::string_view path) {
  const auto it = std::lower_bound(table.entries.begin(), table.entries.end(), path,
                                   [](const AssetEntry& entry, std::string_view p) { return entry.path < p; });
  if (it == table.entries.end() || it->path != path) return nullptr;
  return &*it;
}

std::optional<std::string> decompress(std::span<const unsigned char> stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  std::string out;
  out.reserve(stream.size());
  std::array<std::uint8_t, kOutputPiece> piece{};
  const std::uint8_t* next_in = stream.data();
  std::size_t available_in = stream.size();
  for (;;) {
    std::uint8_t* next_out = piece.data();
    std::size_t available_out = piece.size();
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Only what this call wrote is appended: with 1096 bytes of the piece left over, 3000 are
    // taken.
    out.append(reinterpret_cast<const char*>(piece.data()), piece.size() - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // One whole stream and nothing after it.
        if (available_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // The decoder has moved next_in and available_in past what it used, so the next round goes
        // on from there into a reused piece.
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated: all input was given
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> get_asset(const AssetTable& table, std::string_view path) {
  const AssetEntry* entry = find_entry(table, path);
  if (!entry) return std::nullopt;
  return decompress(entry->compressed);
}

std::optional<ServedFile> serve_asset(const AssetTable& table, std::string_view request_path) {
  // Leading slashes are dropped and one is put back: "//docs/a" tries "/docs/a", "/docs/a.html",
  // "/docs/a/index.html" and then "/index.html".
  std::string_view path = request_path;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  const std::string base(path.empty() ? std::string_view("index.html") : path);
  const std::array<std::string, 4> candidates = {"/" + base, "/" + base + ".html", "/" + base + "/index.html",
                                                 std::string("/index.html")};
  for (const std::string& candidate : candidates) {
    const AssetEntry* entry = find_entry(table, candidate);
    if (!entry) continue;
    std::optional<std::string> bytes = decompress(entry->compressed);
    if (!bytes) continue;  // a damaged stream counts as a missing file
    // The content type stays a view into the table's text, while path and bytes are the result's
    // own.
    return ServedFile{candidate, entry->content_type, std::move(*bytes)};
  }
  return std::nullopt;
}

// The semicolon admits parameters, as in "text/html;charset=utf-8", without taking a longer type
// name such as "text/html5". Case matters.
bool is_html(std::string_view content_type) {
  return content_type == "text/html" || content_type.starts_with("text/html;");
}

}  // namespace kelpo::shell
