#include "platform/diagnostics.hpp"

#include <cerrno>
#include <filesystem>
#include <mutex>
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

// Whether the log ends in the middle of a line: a process ended during its append (the kernel
// may stop a write at a page boundary), or a line written by something else. That line is kept;
// the next one starts on a line of its own.
bool ends_mid_line(const std::filesystem::path& log) {
  const UniqueFd file(::open(log.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return false;
  struct stat st {};
  char byte = '\n';
  return ::fstat(file.get(), &st) == 0 && st.st_size > 0 && ::pread(file.get(), &byte, 1, st.st_size - 1) == 1 &&
         byte != '\n';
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

  std::lock_guard guard(data.diagnostics_lock());
  struct stat st {};
  if (::stat(log.c_str(), &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > kSizeBound) trim(log);
  if (ends_mid_line(log)) line.insert(line.begin(), '\n');
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  fileio::write_all(fd, line);  // one write per line
  ::close(fd);
}

}  // namespace kelpo::platform
