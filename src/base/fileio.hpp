#pragma once
// Whole-file reads, the atomic replace that every record file of the program goes through, and
// the log that lines are added to and forced to disk one group at a time.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error.hpp"
#include "base/unique_fd.hpp"

namespace kelpo::fileio {

namespace fs = std::filesystem;

// The whole file as bytes; the error detail names the cause (missing, unreadable, ...).
Result<std::string> read_file(const fs::path& path);

// As read_file, but a file that does not exist is none rather than a failure. Any other
// failure (no permission, a folder, a read error) is still a failure: a caller that starts
// afresh only for a missing file never writes over one it merely could not read.
Result<std::optional<std::string>> read_file_if_exists(const fs::path& path);

// Everything from an open file's current position to its end; none on a read error (errno
// tells which).
std::optional<std::string> read_all(int fd);

// How far a replace is forced to disk before it answers.
enum class Flush {
  no,
  // The temporary's contents before the rename, and the folder's entries after it: once the
  // call answers, the new content is there to stay.
  yes,
  // The temporary's contents before the rename, not the folder after it: a power cut may lose
  // the rename, never the content, so the old file or the new one is found whole. For a file
  // replaced very often whose reader copes with the previous version (the sync state, rewritten
  // after every synchronised file), which would otherwise wait for the disk twice per save.
  file_only,
};

// Writes `bytes` to `temp` (created or emptied; same folder as `target`), flushes it to disk
// unless told not to, renames it over `target` and, with Flush::yes, flushes the folder too. On
// failure the old target is untouched; a temporary that could not be written whole is removed,
// one that could not be renamed is left as it is.
Result<void> replace_file(const fs::path& target, const fs::path& temp, std::string_view bytes, Flush flush);

// The same with the content handed over piece by piece: `produce` is called once and passes each
// piece to the writer it is given, so that a large file is never held whole in memory. The
// writer answers false once a write has failed (later pieces are dropped), and the replace then
// fails as a failed write.
using PieceWriter = std::function<bool(std::string_view piece)>;
Result<void> replace_file(const fs::path& target, const fs::path& temp,
                          const std::function<void(const PieceWriter&)>& produce, Flush flush);

// The same for content that may turn out half way not to be wanted: `produce` answers false to
// give up, which removes the temporary and leaves the target as it was. Answers whether the
// target was replaced.
Result<bool> replace_file_unless_abandoned(const fs::path& target, const fs::path& temp,
                                           const std::function<bool(const PieceWriter&)>& produce, Flush flush);

// As above with the temporary named after the target plus ".tmp".
Result<void> replace_file(const fs::path& target, std::string_view bytes, Flush flush);

// Flushes a folder's entries (after a rename into it).
Result<void> flush_folder(const fs::path& folder);

// Writes bytes to a file descriptor completely, retrying on EINTR.
bool write_all(int fd, std::string_view bytes);

// A file that groups of lines are added to, each forced to disk before it is answered, written
// into room of zeros laid down ahead of them: forcing a group that lands in room already on disk
// changes neither the file's length nor its blocks, so only the group's own block is written and
// not the file's metadata as well (on a journalled file system, a commit of its journal for every
// group). Every byte of room is written twice, as a zero and then as a line, so room is laid only
// once the lines reach `Room::from` bytes (a file that stays small costs no more than it did), and
// then about as much as the file holds, up to `Room::most` bytes at a time. Zeros hold no line
// end, so a reader that takes whole lines only never takes them for one.
class DurableLog {
 public:
  struct Room {
    std::uint64_t from = 0;
    std::uint64_t most = 64 * 1024;
  };

  DurableLog() = default;
  // `fd`, open for writing, holds the lines up to `end` (none: up to the file's end); whatever
  // lies after them is cut off. None (errno tells why) when that fails.
  static std::optional<DurableLog> take(UniqueFd fd, std::optional<std::uint64_t> end, Room room);

  explicit operator bool() const { return static_cast<bool>(m_fd); }
  std::uint64_t end() const { return m_end; }
  // Adds `bytes` after the lines and, unless told otherwise, forces them to disk. Answers the
  // bytes written, the room's zeros included; none on a failure (errno tells which), after which
  // the log is closed. Lines added without the flush reach the disk with the next that has it;
  // until then they outlive the process, not the system.
  std::optional<std::uint64_t> append(std::string_view bytes, Flush flush = Flush::yes);
  // Cuts the file to nothing: no lines, no room. False (errno tells why) on a failure.
  bool empty_out();

 private:
  DurableLog(UniqueFd fd, std::uint64_t end, Room room)
      : m_fd(std::move(fd)), m_end(end), m_room_end(end), m_room(room) {}

  UniqueFd m_fd;
  std::uint64_t m_end = 0;
  std::uint64_t m_room_end = 0;
  Room m_room;
};

// The identity of the system's current boot (empty when it cannot be read). What a process wrote
// to a file without forcing it to disk is still there after the process ended, as long as the
// system did not stop: a reader that finds the boot it was written in knows it would see it.
std::string_view boot_id();

// The system's words for a file-system failure, in Turkish, for the texts that quote them to
// the user (the library's own wording is English and goes to the error detail instead).
std::string system_error_text(const std::error_code& error);

}  // namespace kelpo::fileio
