#include "platform/diagnostics.hpp"

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fileio.hpp"
#include "base/text.hpp"
#include "base/time.hpp"
#include "base/unique_fd.hpp"

namespace kelpo::platform {
namespace {

constexpr std::uintmax_t kSizeBound = 65'536;

std::mutex& log_mutex() {
  static std::mutex m;
  return m;
}

// Keeps the text after the first line feed at or after the middle byte (nothing when none
// follows). A file that is not UTF-8 text is left as it is. The kept text replaces the log by a
// rename, so a process ended during the trim leaves the whole old log, never an empty one.
void trim(const std::filesystem::path& log) {
  auto bytes = fileio::read_file(log);
  if (!bytes || !text::is_valid_utf8(*bytes)) return;
  const std::size_t middle = bytes->size() / 2;
  const std::size_t lf = bytes->find('\n', middle);
  const std::string_view kept = lf == std::string::npos ? std::string_view{} : std::string_view(*bytes).substr(lf + 1);
  (void)fileio::replace_file(log, kept, fileio::Flush::yes);
}

// A process ended in the middle of its append (the kernel may stop a write at a page boundary)
// leaves a line without its line feed at the end. That part of a line goes before the next line
// is added, so the log holds whole lines only.
void drop_torn_tail(const std::filesystem::path& log) {
  const UniqueFd file(::open(log.c_str(), O_RDWR | O_CLOEXEC));
  if (!file) return;
  const int fd = file.get();
  struct stat st {};
  char byte = 0;
  if (::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &byte, 1, st.st_size - 1) == 1 && byte != '\n') {
    std::optional<off_t> cut;  // just after the last line feed; 0 when there is none
    off_t end = st.st_size;
    char buffer[4096];
    while (!cut && end > 0) {
      const off_t start = end > static_cast<off_t>(sizeof buffer) ? end - static_cast<off_t>(sizeof buffer) : 0;
      const ssize_t n = ::pread(fd, buffer, static_cast<std::size_t>(end - start), start);
      if (n != end - start) break;
      if (const auto lf = std::string_view(buffer, static_cast<std::size_t>(n)).rfind('\n');
          lf != std::string_view::npos)
        cut = start + static_cast<off_t>(lf) + 1;
      else if (start == 0)
        cut = 0;
      end = start;
    }
    if (cut) (void)::ftruncate(fd, *cut);
  }
}

}  // namespace

void append_diagnostic(const DataFolder& data, std::string_view message) {
  const auto& dir = data.root();
  if (!dir) return;
  const auto log = *data.diagnostics_log();
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);

  std::string line = timefmt::utc_seconds(std::chrono::system_clock::now());
  line += ' ';
  line += message;
  line += '\n';

  std::lock_guard guard(log_mutex());
  struct stat st {};
  if (::stat(log.c_str(), &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > kSizeBound) trim(log);
  drop_torn_tail(log);
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  fileio::write_all(fd, line);  // one write per line
  ::close(fd);
}

}  // namespace kelpo::platform
