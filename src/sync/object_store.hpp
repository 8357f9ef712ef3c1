#pragma once
// The object store as the sync engine sees it. The service client implements this interface;
// tests use an in-memory store behind the same interface.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "sync/sync_error.hpp"

namespace kelpo::sync {

// One listed object: its whole key and its entity tag (opaque, compared for equality only).
struct RemoteObject {
  std::string path;
  std::string etag;
  friend bool operator==(const RemoteObject&, const RemoteObject&) = default;
};

// One page of a listing.
struct ObjectPage {
  std::vector<RemoteObject> items;
  bool has_more = false;
  std::optional<std::string> next;  // the cursor that asks for the following page
};

// Called with a byte count: for downloads the total written so far, for uploads the size of
// the block just sent. Upload progress may come from any thread.
using ByteProgress = std::function<void(std::uint64_t)>;

inline constexpr std::uint32_t kListPageLimit = 500;
inline constexpr std::uint32_t kMaxListRequests = 10'000;
// The most objects a listing may hold: a job is one order's folder, and a listing far larger
// would only fill the memory before the page limit ends it.
inline constexpr std::size_t kMaxListedObjects = 200'000;
// Larger files are neither hashed nor uploaded.
inline constexpr std::uint64_t kMaxUploadBytes = 536'870'912;

class ObjectStore {
 public:
  virtual ~ObjectStore() = default;

  // One listing request: objects whose key begins with `prefix`, at most `limit`, after the
  // cursor `after` (none for the first page).
  virtual SyncResult<ObjectPage> list_page(std::string_view prefix, std::uint32_t limit,
                                           const std::optional<std::string>& after, std::stop_token stop) = 0;

  // Streams the object into `destination` (created or replaced) and answers the entity tag of
  // the version delivered. On failure the partly written file has been removed.
  virtual SyncResult<std::string> download_remote_object(std::string_view key, const std::filesystem::path& destination,
                                                         const ByteProgress& progress, std::stop_token stop) = 0;

  // Stores the file as the object's new version and answers its entity tag. With `if_match`
  // the stored object must still have that tag; without it the object must not exist yet.
  // A failed precondition is `ChangedRemotely`.
  virtual SyncResult<std::string> upload_remote_object(std::string_view key, const std::filesystem::path& source,
                                                       const std::optional<std::string>& if_match,
                                                       const ByteProgress& progress, std::stop_token stop) = 0;

  // Deletes the object if it still has the entity tag `etag`.
  virtual SyncResult<void> delete_remote_object(std::string_view key, std::string_view etag, std::stop_token stop) = 0;

  // A listing of one or more pages is over, done or failed: what the store kept from page to
  // page to read them may go until the next one.
  virtual void listing_ended() {}
};

// Every object under the prefix, handed to `take` one page at a time in page order (it may move
// the objects away), so that a large listing is never held whole; or one failure, after which
// what was handed over stands for nothing. The listing ends after a page without a next cursor,
// without more to come, or whose cursor repeats the one just sent; more than `kMaxListRequests`
// pages or `kMaxListedObjects` objects, or a stop request, fail with `Unavailable` (too many
// objects with a text of its own).
SyncResult<void> for_each_listed_page(ObjectStore& store, std::string_view prefix, std::stop_token stop,
                                      const std::function<void(std::vector<RemoteObject>& page)>& take);

// Every object under the prefix, page by page in page order, or one failure. The listing ends
// after a page without a next cursor, without more to come, or whose cursor repeats the one just
// sent; more than `kMaxListRequests` pages or `kMaxListedObjects` objects, or a stop request, fail
// with `Unavailable` (too many objects with a text of its own).
SyncResult<std::vector<RemoteObject>> list_remote_objects(ObjectStore& store, std::string_view prefix,
                                                          std::stop_token stop);

// The entity tag of the object with exactly this key, or none when there is no such object: a
// listing of the key itself as prefix, so that a listing that left the object out can be
// checked without fetching the object.
SyncResult<std::optional<std::string>> find_remote_object(ObjectStore& store, std::string_view key,
                                                          std::stop_token stop);

}  // namespace kelpo::sync
