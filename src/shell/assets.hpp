#pragma once
// The page files carried inside the executable, Brotli-compressed, and the rule by which a
// web view's request is answered from them.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelpo::shell {

struct AssetEntry {
  std::string_view path;  // begins with "/"
  std::string_view content_type;
  std::span<const unsigned char> compressed;  // one whole Brotli stream
};

// Generated at build time (tools/embed). Entries are sorted by path.
struct AssetTable {
  std::span<const AssetEntry> entries;
  // The content security policy's hash source of the shell's own inline script: 'sha256-…'.
  std::string_view script_hash;
};

// The page files of this build.
const AssetTable& embedded_page();

// The file's bytes, decompressed anew on every call; none when the table has no such path or
// its stream does not decompress.
std::optional<std::string> get_asset(const AssetTable& table, std::string_view path);

struct ServedFile {
  std::string path;  // the table path that answered
  std::string_view content_type;
  std::string bytes;
};

// Answers a request path with the first file found among: the path itself (the page document
// when it is empty), the path with ".html", the path with "/index.html", and the page document.
// None only when not even the page document can be read.
std::optional<ServedFile> serve_asset(const AssetTable& table, std::string_view request_path);

bool is_html(std::string_view content_type);

}  // namespace kelpo::shell
