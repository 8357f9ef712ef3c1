/*
 * Simulates a remote object store in a map from key to content and etag, behind one mutex. Tests
 * seed and inspect it directly, and queue faults, broken downloads or odd listings. The four sync
 * operations go through take_fault, which counts the call and may answer with a queued error.
 * Downloads and uploads do their file work and callbacks outside the lock, so other calls can
 * change the store meanwhile.
 */
#include "support/memory_object_store.hpp"

#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace kelpo::test {
using sync::SyncError;
using sync::SyncErrorKind;

// Call with the mutex held. One counter serves all keys, so an object erased and stored again gets
// a new etag even with the same content. The quotes are part of the tag: a counter at 4 gives "v5"
// in quotes.
std::string MemoryObjectStore::next_etag() { return "\"v" + std::to_string(++m_version) + "\""; }

// Stores without a precondition, a fault or a counted call, as a change made by someone else would
// appear to the code under test.
std::string MemoryObjectStore::put(const std::string& key, const std::string& content) {
  std::lock_guard lock(m_mutex);
  auto& object = m_objects[key];
  object.content = content;
  object.etag = next_etag();
  return object.etag;
}

void MemoryObjectStore::erase(const std::string& key) {
  std::lock_guard lock(m_mutex);
  m_objects.erase(key);
}

std::map<std::string, std::string> MemoryObjectStore::contents(const std::string& prefix) {
  std::lock_guard lock(m_mutex);
  std::map<std::string, std::string> out;
  for (const auto& [key, object] : m_objects)
    if (key.starts_with(prefix)) out[key] = object.content;
  return out;
}

std::optional<std::string> MemoryObjectStore::content(const std::string& key) const {
  std::lock_guard lock(m_mutex);
  auto it = m_objects.find(key);
  return it == m_objects.end() ? std::nullopt : std::optional(it->second.content);
}

std::optional<std::string> MemoryObjectStore::etag(const std::string& key) const {
  std::lock_guard lock(m_mutex);
  auto it = m_objects.find(key);
  return it == m_objects.end() ? std::nullopt : std::optional(it->second.etag);
}

std::vector<std::string> MemoryObjectStore::keys() const {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> out;
  for (const auto& [key, object] : m_objects) out.push_back(key);
  return out;
}

// Must be above zero, since a page that leaves keys over takes its cursor from its last item.
void MemoryObjectStore::set_page_size(std::size_t size) {
  std::lock_guard lock(m_mutex);
  m_page_size = size;
}

void MemoryObjectStore::set_endless_listing(bool endless) {
  std::lock_guard lock(m_mutex);
  m_endless = endless;
}

void MemoryObjectStore::set_repeating_cursor(bool repeating) {
  std::lock_guard lock(m_mutex);
  m_repeating = repeating;
}

// Must be above zero, since the download loop advances by at most this many bytes a round.
void MemoryObjectStore::set_chunk_size(std::size_t size) {
  std::lock_guard lock(m_mutex);
  m_chunk_size = size;
}

void MemoryObjectStore::fail(Op op, const std::string& key, SyncError error, int times) {
  std::lock_guard lock(m_mutex);
  m_faults.push_back(Fault{op, key, std::move(error), times});
}

void MemoryObjectStore::break_download_after(const std::string& key, std::uint64_t bytes) {
  std::lock_guard lock(m_mutex);
  m_breaks[key] = bytes;
}

void MemoryObjectStore::on_download(std::function<void(const std::string&)> hook) {
  std::lock_guard lock(m_mutex);
  m_download_hook = std::move(hook);
}

std::size_t MemoryObjectStore::calls(Op op) const {
  std::lock_guard lock(m_mutex);
  auto it = m_calls.find(op);
  return it == m_calls.end() ? 0 : it->second;
}

std::vector<std::optional<std::string>> MemoryObjectStore::cursors_sent() const {
  std::lock_guard lock(m_mutex);
  return m_cursors;
}

// Call with the mutex held. The call is counted even when it then fails. The oldest matching fault
// wins, and an empty fault key matches every key. A fault queued with times 2 fails two matching
// calls and is then dropped; the error is copied first because erasing destroys it.
std::optional<SyncError> MemoryObjectStore::take_fault(Op op, std::string_view key) {
  ++m_calls[op];
  for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
    if (it->op != op || (!it->key.empty() && it->key != key)) continue;
    SyncError error = it->error;
    if (--it->times <= 0) m_faults.erase(it);
    return error;
  }
  return std::nullopt;
}

sync::SyncResult<sync::ObjectPage> MemoryObjectStore::list_page(std::string_view prefix, std::uint32_t limit,
                                                                const std::optional<std::string>& after,
                                                                std::stop_token stop) {
  std::lock_guard lock(m_mutex);
  // Recorded before the fault check, so the cursors of failed calls are kept too.
  m_cursors.push_back(after);
  if (auto fault = take_fault(Op::list, prefix)) return std::unexpected(*fault);
  if (stop.stop_requested()) return std::unexpected(SyncError(SyncErrorKind::Unavailable, "stopped"));
  sync::ObjectPage page;
  if (m_endless) {
    page.has_more = true;
    // The number of listing calls so far makes each cursor new: the third call answers c3, with no
    // items.
    page.next = "c" + std::to_string(m_cursors.size());
    return page;
  }
  const std::size_t size = std::min<std::size_t>(m_page_size, limit);
  // The cursor is the last key handed out, and the page resumes strictly after it in key order.
  // This works even if that key has been erased since.
  auto it = after ? m_objects.upper_bound(*after) : m_objects.begin();
  for (; it != m_objects.end() && page.items.size() < size; ++it)
    if (it->first.starts_with(prefix)) page.items.push_back(sync::RemoteObject{it->first, it->second.etag});
  // Looks for one more matching key, so has_more is not set for a page that ends exactly at the
  // last one. With page size 2 and keys a/1, a/2, a/3 under a/, the first page has next a/2 and
  // the second holds a/3 with no cursor.
  for (; it != m_objects.end(); ++it) {
    if (!it->first.starts_with(prefix)) continue;
    page.has_more = true;
    // The first page still gets a true cursor; repeating starts once the caller sends one back.
    page.next = (m_repeating && after) ? *after : page.items.back().path;
    break;
  }
  return page;
}

sync::SyncResult<std::string> MemoryObjectStore::download_remote_object(std::string_view key,
                                                                        const std::filesystem::path& destination,
                                                                        const sync::ByteProgress& progress,
                                                                        std::stop_token stop) {
  Object object;
  std::optional<std::uint64_t> break_after;
  std::function<void(const std::string&)> hook;
  std::size_t chunk;
  {
    // Everything needed is copied under the lock, which is then released so that the hook can call
    // put or erase. The download goes on with the content and etag it started with.
    std::lock_guard lock(m_mutex);
    if (auto fault = take_fault(Op::download, key)) return std::unexpected(*fault);
    auto it = m_objects.find(std::string(key));
    if (it == m_objects.end()) return std::unexpected(SyncError(SyncErrorKind::NotFound));
    object = it->second;
    // A break serves one download. It is taken only after the object is found, so a fault or a
    // missing key leaves it in place.
    if (auto b = m_breaks.find(std::string(key)); b != m_breaks.end()) {
      break_after = b->second;
      m_breaks.erase(b);
    }
    hook = m_download_hook;
    chunk = m_chunk_size;
  }
  std::ofstream out(destination, std::ios::binary | std::ios::trunc);
  if (!out) return std::unexpected(SyncError(SyncErrorKind::LocalIo, "cannot create " + destination.string()));
  std::uint64_t written = 0;
  bool hooked = false;
  // Closes and removes the partial file, so a failed download leaves none behind; an error in the
  // removal itself is ignored.
  auto abandon = [&](SyncError error) -> sync::SyncResult<std::string> {
    out.close();
    std::error_code ec;
    std::filesystem::remove(destination, ec);
    return std::unexpected(std::move(error));
  };
  const std::uint64_t size = object.content.size();
  // For a 10-byte object, a break at 4 writes 4 bytes and then fails, while a break at 10 or more
  // has no effect.
  const std::uint64_t limit = break_after && *break_after < size ? *break_after : size;
  while (written < limit) {
    if (stop.stop_requested()) return abandon(SyncError(SyncErrorKind::Unavailable, "stopped"));
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, limit - written));
    out.write(object.content.data() + written, static_cast<std::streamsize>(n));
    out.flush();
    if (!out) return abandon(SyncError(SyncErrorKind::LocalIo, "write failed"));
    written += n;
    if (progress) progress(written);
    // Runs once, after the first chunk is flushed, so the hook sees a partly written file unless
    // one chunk held it all.
    if (hook && !hooked) {
      hooked = true;
      hook(std::string(key));
    }
  }
  if (limit < size) return abandon(SyncError(SyncErrorKind::Unavailable, "connection broke"));
  // An empty object writes no chunk, so its hook runs here.
  if (hook && !hooked) hook(std::string(key));
  out.close();
  if (!out) return abandon(SyncError(SyncErrorKind::LocalIo, "close failed"));
  return object.etag;
}

sync::SyncResult<std::string> MemoryObjectStore::upload_remote_object(std::string_view key,
                                                                      const std::filesystem::path& source,
                                                                      const std::optional<std::string>& if_match,
                                                                      const sync::ByteProgress& progress,
                                                                      std::stop_token stop) {
  struct stat st {};
  // Measured before reading, so an oversized file is not loaded. Local failures up to the read
  // return before take_fault and are neither counted nor use up a fault.
  if (::stat(source.c_str(), &st) != 0) return std::unexpected(SyncError(SyncErrorKind::LocalIo, "cannot measure"));
  if (static_cast<std::uint64_t>(st.st_size) > sync::kMaxUploadBytes)
    return std::unexpected(SyncError(SyncErrorKind::FileTooLarge));
  std::ifstream in(source, std::ios::binary);
  if (!in) return std::unexpected(SyncError(SyncErrorKind::LocalIo, "cannot open"));
  std::ostringstream data;
  data << in.rdbuf();
  const std::string content = data.str();
  {
    std::lock_guard lock(m_mutex);
    if (auto fault = take_fault(Op::upload, key)) return std::unexpected(*fault);
  }
  if (stop.stop_requested()) return std::unexpected(SyncError(SyncErrorKind::Unavailable, "stopped"));
  for (std::size_t sent = 0; sent < content.size(); sent += 4096)
    if (progress) progress(std::min<std::size_t>(4096, content.size() - sent));
  // The precondition is checked under the same lock as the store, after the progress calls, so a
  // change made during them is noticed.
  std::lock_guard lock(m_mutex);
  auto it = m_objects.find(std::string(key));
  // With if_match the object must exist with that etag; without it the key must be free, so such
  // an upload only creates.
  const bool precondition = if_match ? (it != m_objects.end() && it->second.etag == *if_match) : it == m_objects.end();
  if (!precondition) return std::unexpected(SyncError(SyncErrorKind::ChangedRemotely));
  auto& object = m_objects[std::string(key)];
  object.content = content;
  object.etag = next_etag();
  return object.etag;
}

sync::SyncResult<void> MemoryObjectStore::delete_remote_object(std::string_view key, std::string_view etag,
                                                               std::stop_token stop) {
  std::lock_guard lock(m_mutex);
  if (auto fault = take_fault(Op::remove, key)) return std::unexpected(*fault);
  if (stop.stop_requested()) return std::unexpected(SyncError(SyncErrorKind::Unavailable, "stopped"));
  auto it = m_objects.find(std::string(key));
  if (it == m_objects.end()) return std::unexpected(SyncError(SyncErrorKind::NotFound));
  // An outdated etag leaves the object in place.
  if (it->second.etag != etag) return std::unexpected(SyncError(SyncErrorKind::ChangedRemotely));
  m_objects.erase(it);
  return {};
}

}  // namespace kelpo::test
