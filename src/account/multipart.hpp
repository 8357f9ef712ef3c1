#pragma once
// A multipart/form-data body (RFC 7578) with one file part, read from its file while the body
// is sent, so memory does not grow with the file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "account/http.hpp"
#include "base/error.hpp"

namespace kelpo::account::http {

// A file opened for reading, with the size it had when opened.
class SourceFile {
 public:
  static Result<std::shared_ptr<SourceFile>> open(const std::filesystem::path& path);
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  std::uint64_t size() const { return m_size; }
  // One read(2) of at most `into.size()` bytes; 0 at the end of the file.
  Result<std::size_t> read(std::span<char> into);

 private:
  SourceFile(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}
  int m_fd;
  std::uint64_t m_size;
};

// Called after each read of the file with the number of bytes that read delivered; may be
// called from any thread.
using ReadProgress = std::function<void(std::uint64_t bytes)>;

// Four random 64-bit numbers as 16 lower-case hexadecimal digits each, joined by '-'.
std::string random_boundary();

// A parameter value of Content-Disposition in double quotes: backslash, double quote, CR and
// LF are preceded by a backslash; everything else stays as UTF-8.
std::string quoted_form_value(std::string_view value);

struct MultipartBody {
  std::string content_type;  // "multipart/form-data; boundary=…"
  BodySource source;         // its size is the exact length of the whole body
};

// The body with one part: Content-Disposition form-data with `field` and `file_name`,
// Content-Type `part_type`, then the file's bytes (exactly its size when opened), read at most
// `read_size` bytes at a time. A file that ends early or fails to read stops the transfer.
MultipartBody multipart_file_body(std::string_view boundary, std::string_view field, std::string_view file_name,
                                  std::string_view part_type, std::shared_ptr<SourceFile> file,
                                  std::shared_ptr<const ReadProgress> progress, std::size_t read_size = 4096);

}  // namespace kelpo::account::http
