#pragma once
// Where job folders live: the local cache kept in step with the object store, or a folder on a
// network share. Shared by the settings, the workspace and the commands.

#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>

namespace kelpo::sync {

enum class StorageMode { tolvu, network };
inline constexpr StorageMode kStorageModes[] = {StorageMode::tolvu, StorageMode::network};
static_assert(std::size(kStorageModes) == static_cast<std::size_t>(StorageMode::network) + 1);

// "tolvu" or "network", as in the settings file and the page's arguments.
std::string_view storage_mode_text(StorageMode mode);
// Exactly one of the two words; anything else is none.
std::optional<StorageMode> parse_storage_mode(std::string_view text);

}  // namespace kelpo::sync
