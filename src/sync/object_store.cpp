/*
 * Reads a store's listing page by page in one loop that the other look-ups build on. Each page
 * goes by reference to a callback, which lets the whole listing be gathered by moving objects; a
 * single key is then searched for in that gathered list. A failed request ends the chain with its
 * error.
 */
#include "sync/object_store.hpp"

#include "base/error.hpp"

namespace kelpo::sync {

SyncResult<void> for_each_listed_page(ObjectStore& store, std::string_view prefix, std::stop_token stop,
                                      const std::function<void(std::vector<RemoteObject>& page)>& take) {
  // Its destructor runs on each way out, the early error returns included.
  struct Ended {
    ObjectStore& store;
    ~Ended() { store.listing_ended(); }
  } ended{store};
  std::size_t listed = 0;
  std::optional<std::string> cursor;
  for (std::uint32_t request = 0; request < kMaxListRequests; ++request) {
    if (stop.stop_requested()) return std::unexpected(SyncError(SyncErrorKind::Unavailable, "listing cancelled"));
    ObjectPage page = TRY(store.list_page(prefix, kListPageLimit, cursor, stop));
    // The subtraction cannot wrap, as `listed` never passes the limit: after 199,800 objects a
    // page of 200 is taken, while one of 201 fails before `take` sees it.
    if (page.items.size() > kMaxListedObjects - listed)
      return std::unexpected(
          SyncError::with_cause(SyncErrorKind::Unavailable, SyncError::Cause::too_many_objects,
                                "listing has more than " + std::to_string(kMaxListedObjects) + " objects"));
    listed += page.items.size();
    take(page.items);
    if (!page.next || !page.has_more || page.next == cursor) return {};
    cursor = std::move(page.next);
  }
  return std::unexpected(SyncError(SyncErrorKind::Unavailable, "listing has more than 10000 pages"));
}

SyncResult<std::vector<RemoteObject>> list_remote_objects(ObjectStore& store, std::string_view prefix,
                                                          std::stop_token stop) {
  std::vector<RemoteObject> all;
  TRY(for_each_listed_page(store, prefix, std::move(stop), [&all](std::vector<RemoteObject>& page) {
    all.insert(all.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
  }));
  return all;
}

SyncResult<std::optional<std::string>> find_remote_object(ObjectStore& store, std::string_view key,
                                                          std::stop_token stop) {
  const auto listed = TRY(list_remote_objects(store, key, stop));
  // A listing for "a/b.txt" can also hold "a/b.txt.bak", so only an equal key counts.
  for (const RemoteObject& object : listed)
    if (object.path == key) return object.etag;
  return std::nullopt;
}

}  // namespace kelpo::sync
