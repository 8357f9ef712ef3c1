#include "sync/state_file.hpp"

namespace kelpo::sync {

std::filesystem::path state_temp_path(const std::filesystem::path& state_path) {
  std::filesystem::path temp = state_path;
  temp.replace_extension(".tmp");
  return temp;
}

SyncResult<void> write_state_file(const std::filesystem::path& state_path, const FileMap& files, fileio::Flush flush) {
  // Written through a buffer of a fixed size: the whole text of a large job would be megabytes,
  // made anew for every save.
  constexpr std::size_t kPiece = 64 * 1024;
  const auto produce = [&files](const fileio::PieceWriter& write) {
    std::string piece;
    piece.reserve(kPiece + 1024);
    piece += "{\"files\":{";
    bool first = true;
    for (const Entry& e : files) {
      if (!first) piece += ',';
      first = false;
      append_state_entry(piece, e);
      if (piece.size() >= kPiece) {
        if (!write(piece)) return;
        piece.clear();
      }
    }
    piece += "}}";
    write(piece);
  };
  auto written = fileio::replace_file(state_path, state_temp_path(state_path), produce, flush);
  if (!written) return std::unexpected(SyncError(SyncErrorKind::StateWriteFailed, written.error().describe()));
  return {};
}

}  // namespace kelpo::sync
