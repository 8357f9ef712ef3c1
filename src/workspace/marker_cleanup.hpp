#pragma once
// The store's half of the once-per-run marker clean-up of a company: job markers of this
// company are removed from the store, and the folders whose marker could not be removed there
// are named, so their local markers stay too.

#include <filesystem>
#include <functional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/data_folder.hpp"
#include "sync/object_store.hpp"
#include "workspace/folder_index.hpp"
#include "workspace/folder_names.hpp"

namespace kelpo::workspace {

struct StoreMarkerCleanup {
  bool listed = false;  // false: the listing failed and nothing else was done
  int deleted = 0;
  int failed = 0;
  // "Müşteriler/customer/year/order/" of each folder whose marker deletion failed.
  std::set<std::string, std::less<>> failed_prefixes;
};

// Lists the store under "Müşteriler/" and, for every key of exactly the form
// "Müşteriler/customer/year/order/.kelpo-job.json", fetches the object into
// company cache \ "cleanup.tmp" \ "marker-check.tmp" and deletes it from the store (if it still
// has the etag fetched) when `is_company_marker` accepts its bytes. An object that cannot be
// fetched, read or recognised stays and is not counted. The clean-up folder is gone afterwards.
StoreMarkerCleanup clean_store_markers(sync::ObjectStore& store, const std::filesystem::path& company_cache,
                                       const std::function<bool(std::string_view bytes)>& is_company_marker,
                                       std::stop_token stop = {});

// The company's clean-up in the local cache, run once per run (the caller asks the workspace's
// clean-up keys): this company's markers leave the store, then the valid local markers of the folder index's
// folders of this company, except where the store's marker could not be deleted. When the store
// cannot be listed nothing is deleted anywhere. Failures are only counted in the diagnostics log.
void clean_tolvu_markers(sync::ObjectStore& store, const platform::DataFolder& data,
                         const std::filesystem::path& company_cache, const FolderIndex& index,
                         std::string_view tenant_id, std::stop_token stop = {});

}  // namespace kelpo::workspace
