/*
 * Clears a company's job markers in two stages, the store first and the local cache second.
 * `clean_store_markers` downloads each candidate to a scratch file, asks the caller's test whether
 * it is ours and only then deletes it. The prefixes of failed deletions pass to the second stage,
 * whose callback uses them to spare the matching local markers.
 */
#include "workspace/marker_cleanup.hpp"

#include <vector>

#include "base/fileio.hpp"
#include "platform/diagnostics.hpp"
#include "platform/files.hpp"
#include "workspace/folder_index.hpp"

namespace kelpo::workspace {
namespace {

namespace fs = std::filesystem;

// Cuts at each slash and keeps empty pieces, so the count is the number of slashes plus one:
// "a//b" gives "a", "" and "b". The parts are views into `key`, which must outlive them.
std::vector<std::string_view> split_key(std::string_view key) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto slash = key.find('/', start);
    if (slash == std::string_view::npos) {
      parts.push_back(key.substr(start));
      return parts;
    }
    parts.push_back(key.substr(start, slash - start));
    start = slash + 1;
  }
}

}  // namespace

StoreMarkerCleanup clean_store_markers(sync::ObjectStore& store, const fs::path& company_cache,
                                       const std::function<bool(std::string_view)>& is_company_marker,
                                       std::stop_token stop) {
  StoreMarkerCleanup out;
  const fs::path folder = company_cache / "cleanup.tmp";
  auto listed = sync::list_remote_objects(store, std::string(kCustomersFolder) + "/", stop);
  if (listed) {
    out.listed = true;
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path check = folder / "marker-check.tmp";
    for (const auto& object : *listed) {
      const auto parts = split_key(object.path);
      // Five parts mean exactly four slashes, so a marker lying one folder deeper has six and is
      // skipped.
      if (parts.size() != 5 || parts[0] != kCustomersFolder || parts[4] != kMarkerName) continue;
      const std::string prefix = std::string(parts[0]) + '/' + std::string(parts[1]) + '/' + std::string(parts[2]) +
                                 '/' + std::string(parts[3]) + '/';
      auto etag = store.download_remote_object(object.path, check, {}, stop);
      // Stays false when the download or the read fails, so an object whose content is unknown is
      // not deleted.
      bool ours = false;
      if (etag) {
        auto bytes = fileio::read_file(check);
        ours = bytes && is_company_marker(*bytes);
      }
      fs::remove(check, ec);
      if (!ours) continue;
      // `ours` can only be true after a successful download, so `etag` holds a value here.
      if (store.delete_remote_object(object.path, *etag, stop)) {
        ++out.deleted;
      } else {
        ++out.failed;
        out.failed_prefixes.insert(prefix);
      }
    }
  }
  (void)platform::remove_tree(folder);
  return out;
}

void clean_tolvu_markers(sync::ObjectStore& store, const platform::DataFolder& data, const fs::path& company_cache,
                         const FolderIndex& index, std::string_view tenant_id, std::stop_token stop) {
  const std::string company(tenant_id);
  const auto in_store = clean_store_markers(
      store, company_cache, [&](std::string_view bytes) { return read_marker_json(bytes, company); }, stop);
  // A listing that succeeds but finds no marker still goes on to the cache.
  if (!in_store.listed) return;
  const auto local = clean_markers(company_cache, index, "tolvu", tenant_id, [&](const JobFolderEntry& entry) {
    return prefix_listed(in_store.failed_prefixes, entry);
  });
  platform::append_diagnostic(data, "marker clean-up (tolvu): deleted=" + std::to_string(in_store.deleted) +
                                        " failed=" + std::to_string(in_store.failed) + "; cache: deleted=" +
                                        std::to_string(local.deleted) + " failed=" + std::to_string(local.failed));
}

}  // namespace kelpo::workspace
