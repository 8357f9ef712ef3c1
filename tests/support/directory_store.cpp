/*
 * Keeps a remote object store in a local folder, so that several stores or processes opened on the
 * same folder see the same objects. index.json maps each key to an etag and the name of a blob
 * file, and also holds the history of content hashes and the next etag number. Every operation
 * reads the index through a LockedIndex, and changes last only if save() is called before it goes
 * away. Writers finish the blob before they lock the index and point it there, so an entry does
 * not name a half-written file.
 */
#include "support/directory_store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <random>

#include "base/fileio.hpp"
#include "base/json.hpp"
#include "base/sha256.hpp"
#include "support/temp_dir.hpp"

namespace kelpo::test {
namespace fs = std::filesystem;
// The index is looked up by key, never read in order: the map-based type keeps a large index
// cheap to read and change (the ordered one searches its members one by one).
using Json = nlohmann::json;
using sync::SyncError;
using sync::SyncErrorKind;

namespace {

// The index under an exclusive lock of the store's lock file, for as long as it lives.
class LockedIndex {
 public:
  // Waits until no one else holds the lock. flock belongs to the opened file, so threads of one
  // process exclude each other too, but a second LockedIndex on the same root in the same thread
  // would wait for itself forever.
  explicit LockedIndex(const fs::path& root) : m_root(root) {
    m_fd = ::open((root / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ::flock(m_fd, LOCK_EX);
    if (auto bytes = fileio::read_file(root / "index.json"))
      index = Json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
    // A missing file leaves null here and unreadable JSON a discarded value. Neither is an object,
    // so both start an empty store.
    if (!index.is_object()) index = Json::object();
    if (!index.contains("objects")) index["objects"] = Json::object();
    if (!index.contains("history")) index["history"] = Json::object();
    if (!index.contains("next")) index["next"] = 1;
  }
  // Does not save: changes made without save() are dropped, and the file stays as it was.
  ~LockedIndex() {
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
  }
  LockedIndex(const LockedIndex&) = delete;
  LockedIndex& operator=(const LockedIndex&) = delete;

  // Makes the changed index current in one step.
  void save() { (void)fileio::replace_file(m_root / "index.json", index.dump(), fileio::Flush::no); }
  // The number counts as used only once save() has run. The counter survives erasing, so a key
  // that is deleted and written again gets a new etag.
  std::uint64_t take_number() {
    const std::uint64_t n = index["next"].get<std::uint64_t>();
    index["next"] = n + 1;
    return n;
  }

  Json index;

 private:
  fs::path m_root;
  int m_fd = -1;
};

// A blob name no other writer uses, made before the index is locked.
std::string fresh_blob_name() {
  // The pid separates processes, the random numbers separate calls within one.
  std::random_device random;
  return "blob-" + std::to_string(::getpid()) + "-" + std::to_string(random()) + std::to_string(random());
}

std::unexpected<SyncError> failure(SyncErrorKind kind, std::string detail = {}) {
  return std::unexpected(SyncError(kind, std::move(detail)));
}

}  // namespace

DirectoryStore::DirectoryStore(fs::path root) : m_root(std::move(root)) { fs::create_directories(m_root); }

// Replaces whatever is there without comparing etags, unlike upload_remote_object. The quotes are
// part of the etag: the first write to an empty store returns "1" with them.
std::string DirectoryStore::put(const std::string& key, const std::string& content) {
  const std::string blob = fresh_blob_name();
  write_text(m_root / blob, content);
  LockedIndex locked(m_root);
  const std::string etag = "\"" + std::to_string(locked.take_number()) + "\"";
  locked.index["objects"][key] = {{"etag", etag}, {"blob", blob}};
  // Keeps the hash, not the content, so a test can compare versions without storing them in the
  // index.
  locked.index["history"][key].push_back(sha256_hex(content));
  locked.save();
  return etag;
}

// An unknown key changes nothing. The key's history stays.
void DirectoryStore::erase(const std::string& key) {
  LockedIndex locked(m_root);
  locked.index["objects"].erase(key);
  locked.save();
}

std::map<std::string, std::string> DirectoryStore::contents(const std::string& prefix) {
  LockedIndex locked(m_root);
  std::map<std::string, std::string> out;
  for (const auto& [key, object] : locked.index["objects"].items())
    if (key.starts_with(prefix)) out[key] = read_text(m_root / object["blob"].get<std::string>());
  return out;
}

// Gives SHA-256 hex strings for each key, oldest first, including keys deleted since.
std::map<std::string, std::vector<std::string>> DirectoryStore::history() {
  LockedIndex locked(m_root);
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& [key, versions] : locked.index["history"].items())
    for (const auto& content : versions) out[key].push_back(content.get<std::string>());
  return out;
}

sync::SyncResult<sync::ObjectPage> DirectoryStore::list_page(std::string_view prefix, std::uint32_t limit,
                                                             const std::optional<std::string>& after, std::stop_token) {
  LockedIndex locked(m_root);
  std::map<std::string, std::string> keys;  // sorted by key
  // Strictly greater, so the key the last page ended with is not listed twice.
  for (const auto& [key, object] : locked.index["objects"].items())
    if (key.starts_with(prefix) && (!after || key > *after)) keys[key] = object["etag"].get<std::string>();
  sync::ObjectPage page;
  for (const auto& [key, etag] : keys) {
    // Tested before adding, so has_more is set only when another key really follows. With keys a,
    // b, c and a limit of 2, the first page is a, b with next "b"; the second holds c and has_more
    // stays false.
    if (page.items.size() == limit) {
      page.has_more = true;
      page.next = page.items.back().path;
      break;
    }
    page.items.push_back(sync::RemoteObject{key, etag});
  }
  return page;
}

sync::SyncResult<std::string> DirectoryStore::download_remote_object(std::string_view key, const fs::path& destination,
                                                                     const sync::ByteProgress& progress,
                                                                     std::stop_token) {
  std::string etag;
  std::string blob;
  {
    // The lock covers only the lookup, so a large copy does not hold up other users of the store.
    LockedIndex locked(m_root);
    const Json& objects = locked.index["objects"];
    const auto it = objects.find(std::string(key));
    if (it == objects.end()) return failure(SyncErrorKind::NotFound);
    etag = (*it)["etag"].get<std::string>();
    blob = (*it)["blob"].get<std::string>();
  }
  // Blobs never change once written, so the copy needs no lock.
  const std::string content = read_text(m_root / blob);
  // A partly written destination is removed, and an error in removing it is ignored so that the
  // caller gets the first one.
  try {
    write_text(destination, content);
  } catch (const std::exception& e) {
    std::error_code ignored;
    fs::remove(destination, ignored);
    return failure(SyncErrorKind::LocalIo, e.what());
  }
  if (progress) progress(content.size());
  return etag;
}

sync::SyncResult<std::string> DirectoryStore::upload_remote_object(std::string_view key, const fs::path& source,
                                                                   const std::optional<std::string>& if_match,
                                                                   const sync::ByteProgress& progress,
                                                                   std::stop_token) {
  auto content = fileio::read_file(source);
  if (!content) return failure(SyncErrorKind::LocalIo, content.error().detail);
  // Checked before the blob is written, so a file that is too large leaves nothing in the store.
  if (content->size() > sync::kMaxUploadBytes) return failure(SyncErrorKind::FileTooLarge);
  const std::string blob = fresh_blob_name();
  write_text(m_root / blob, *content);
  if (progress) progress(content->size());
  LockedIndex locked(m_root);
  Json& objects = locked.index["objects"];
  const auto it = objects.find(std::string(key));
  // With if_match the key must exist and still have that etag; without it the key must not exist.
  // The check and the change share one lock, so of two uploads that both expect "3", the first
  // gives the key a new etag and the second fails with ChangedRemotely.
  const bool holds = if_match ? it != objects.end() && (*it)["etag"] == *if_match : it == objects.end();
  if (!holds) return failure(SyncErrorKind::ChangedRemotely);
  const std::string etag = "\"" + std::to_string(locked.take_number()) + "\"";
  objects[std::string(key)] = {{"etag", etag}, {"blob", blob}};
  locked.index["history"][std::string(key)].push_back(sha256_hex(*content));
  locked.save();
  return etag;
}

sync::SyncResult<void> DirectoryStore::delete_remote_object(std::string_view key, std::string_view etag,
                                                            std::stop_token) {
  LockedIndex locked(m_root);
  Json& objects = locked.index["objects"];
  const auto it = objects.find(std::string(key));
  if (it == objects.end()) return failure(SyncErrorKind::NotFound);
  if ((*it)["etag"] != etag) return failure(SyncErrorKind::ChangedRemotely);
  // Only the index entry goes. The blob file stays, so a download that has already looked up its
  // name can still read it.
  objects.erase(it);
  locked.save();
  return {};
}

}  // namespace kelpo::test
