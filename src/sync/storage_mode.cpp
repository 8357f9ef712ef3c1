/*
 * Turns a storage mode into its word and back; parsing matches the whole text and its letter case
 * exactly.
 */
#include "sync/storage_mode.hpp"

namespace kelpo::sync {

std::string_view storage_mode_text(StorageMode mode) { return mode == StorageMode::network ? "network" : "tolvu"; }

std::optional<StorageMode> parse_storage_mode(std::string_view text) {
  if (text == "tolvu") return StorageMode::tolvu;
  if (text == "network") return StorageMode::network;
  return std::nullopt;
}

}  // namespace kelpo::sync
