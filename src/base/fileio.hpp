#pragma once
// Whole-file reads and the atomic replace that every record file of the program goes through.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error.hpp"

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

enum class Flush { no, yes };

// Writes `bytes` to `temp` (created or emptied; same folder as `target`), optionally flushes it
// to disk, renames it over `target` and, when flushing, flushes the folder too. On failure the
// old target is untouched; a temporary that could not be renamed is left as it is.
Result<void> replace_file(const fs::path& target, const fs::path& temp, std::string_view bytes, Flush flush);

// The same with the content handed over piece by piece: `produce` is called once and passes each
// piece to the writer it is given, so that a large file is never held whole in memory. The
// writer answers false once a write has failed (later pieces are dropped), and the replace then
// fails as a failed write.
using PieceWriter = std::function<bool(std::string_view piece)>;
Result<void> replace_file(const fs::path& target, const fs::path& temp,
                          const std::function<void(const PieceWriter&)>& produce, Flush flush);

// As above with the temporary named after the target plus ".tmp".
Result<void> replace_file(const fs::path& target, std::string_view bytes, Flush flush);

// Flushes a folder's entries (after a rename into it).
Result<void> flush_folder(const fs::path& folder);

// Writes bytes to a file descriptor completely, retrying on EINTR.
bool write_all(int fd, std::string_view bytes);

// The system's words for a file-system failure, in Turkish, for the texts that quote them to
// the user (the library's own wording is English and goes to the error detail instead).
std::string system_error_text(const std::error_code& error);

}  // namespace kelpo::fileio
