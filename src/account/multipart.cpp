#include "account/multipart.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "sync/sync_error.hpp"

namespace kelpo::account::http {
namespace {

// A file that cannot be read fails with the text of a local file failure; the cause is the detail.
std::unexpected<Error> unreadable(std::string detail) {
  return fail(sync::sync_error_message(sync::SyncError(sync::SyncErrorKind::LocalIo)), std::move(detail));
}

}  // namespace

Result<std::shared_ptr<SourceFile>> SourceFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return unreadable(fmt::format("open {}: {}", path.string(), std::strerror(errno)));
  struct stat st {};
  const bool stated = ::fstat(fd, &st) == 0;
  if (!stated || !S_ISREG(st.st_mode)) {
    const int err = stated ? 0 : errno;  // errno says nothing when fstat succeeded
    ::close(fd);
    return unreadable(fmt::format("size of {}: {}", path.string(), err ? std::strerror(err) : "not a regular file"));
  }
  return std::shared_ptr<SourceFile>(new SourceFile(fd, static_cast<std::uint64_t>(st.st_size)));
}

SourceFile::~SourceFile() { ::close(m_fd); }

Result<std::size_t> SourceFile::read(std::span<char> into) {
  while (true) {
    const ssize_t n = ::read(m_fd, into.data(), into.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return unreadable(fmt::format("read: {}", std::strerror(errno)));
  }
}

std::string random_boundary() {
  std::array<std::uint64_t, 4> words{};
  auto* bytes = reinterpret_cast<char*>(words.data());
  std::size_t got = 0;
  while (got < sizeof(words)) {
    const ssize_t n = ::getrandom(bytes + got, sizeof(words) - got, 0);
    if (n > 0)
      got += static_cast<std::size_t>(n);
    else if (errno != EINTR)
      std::abort();  // the kernel's random source never fails once booted
  }
  return fmt::format("{:016x}-{:016x}-{:016x}-{:016x}", words[0], words[1], words[2], words[3]);
}

std::string quoted_form_value(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '\\' || c == '"' || c == '\r' || c == '\n') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

namespace {

// Hands out the head, the file and the tail in turn, as much of them as each read has room for:
// a small file's whole body goes out in one piece, not one for each part (each piece costs a
// write to the connection, and the service a read).
struct MultipartReader {
  std::string head;
  std::string tail;
  std::shared_ptr<SourceFile> file;
  std::shared_ptr<const ReadProgress> progress;
  std::size_t read_size;
  std::size_t head_done = 0;
  std::uint64_t file_done = 0;
  std::size_t tail_done = 0;

  Result<std::size_t> read(std::span<char> into) {
    std::size_t filled = 0;
    if (head_done < head.size()) {
      const std::size_t n = std::min(into.size(), head.size() - head_done);
      std::memcpy(into.data(), head.data() + head_done, n);
      head_done += n;
      filled += n;
    }
    if (filled < into.size() && file_done < file->size()) {
      // One read of the file at most, so that a large file's progress is told as it goes.
      const std::size_t want = static_cast<std::size_t>(
          std::min<std::uint64_t>({into.size() - filled, read_size, file->size() - file_done}));
      const std::size_t n = TRY(file->read(into.subspan(filled, want)));
      if (n == 0) return unreadable("read: the file became shorter while it was sent");
      file_done += n;
      filled += n;
      if (progress && *progress) (*progress)(n);
    }
    if (filled < into.size() && file_done == file->size()) {
      const std::size_t n = std::min(into.size() - filled, tail.size() - tail_done);
      std::memcpy(into.data() + filled, tail.data() + tail_done, n);
      tail_done += n;
      filled += n;
    }
    return filled;
  }
};

}  // namespace

MultipartBody multipart_file_body(std::string_view boundary, std::string_view field, std::string_view file_name,
                                  std::string_view part_type, std::shared_ptr<SourceFile> file,
                                  std::shared_ptr<const ReadProgress> progress, std::size_t read_size) {
  auto reader = std::make_shared<MultipartReader>();
  reader->head = fmt::format("--{}\r\nContent-Disposition: form-data; name={}; filename={}\r\nContent-Type: {}\r\n\r\n",
                             boundary, quoted_form_value(field), quoted_form_value(file_name), part_type);
  reader->tail = fmt::format("\r\n--{}--\r\n", boundary);
  reader->read_size = std::max<std::size_t>(read_size, 1);
  reader->progress = std::move(progress);
  const std::uint64_t size = reader->head.size() + file->size() + reader->tail.size();
  reader->file = std::move(file);

  MultipartBody body;
  body.content_type = fmt::format("multipart/form-data; boundary={}", boundary);
  body.source.size = size;
  body.source.read = [reader](std::span<char> into) { return reader->read(into); };
  return body;
}

}  // namespace kelpo::account::http
