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

// The system's words for a file-system failure, in Turkish, for the texts that quote them to
// the user (the library's own wording is English and goes to the error detail instead).
std::string system_error_text(const std::error_code& error);

}  // namespace kelpo::fileio
