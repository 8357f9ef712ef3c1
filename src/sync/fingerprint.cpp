#include "sync/fingerprint.hpp"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unique_fd.hpp"
#include "sync/object_store.hpp"

namespace kelpo::sync {
namespace {

constexpr std::size_t kChunk = 65'536;

std::int64_t to_ns(const struct timespec& ts) {
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool same_version(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Size and time of a file that may be fingerprinted: a regular file written in 1970 or later.
std::optional<Fingerprint> identity(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  if (st.st_mtim.tv_sec < 0) return std::nullopt;
  Fingerprint fp;
  fp.size = static_cast<std::uint64_t>(st.st_size);
  fp.mtime_ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
  return fp;
}

// Hashes the content and checks that size and time did not move meanwhile.
std::optional<Fingerprint> hash_content(int fd, const struct stat& before, Fingerprint fp, std::stop_token stop,
                                        struct stat* after_out,
                                        const std::function<void(std::uint64_t)>& on_read = {}) {
  Sha256 sha;
  // One buffer per thread for all files: a fresh, zeroed 64 KiB per file costs more than
  // hashing a small file.
  thread_local const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunk]);
  off_t offset = 0;
  for (;;) {
    if (stop.stop_requested()) return std::nullopt;
    const ssize_t n = ::pread(fd, buffer.get(), kChunk, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    sha.update(std::span(buffer.get(), static_cast<std::size_t>(n)));
    offset += n;
    if (on_read) on_read(static_cast<std::uint64_t>(offset));
  }
  struct stat after {};
  if (::fstat(fd, &after) != 0 || !same_version(before, after)) return std::nullopt;
  if (after_out) *after_out = after;
  fp.digest = sha.finish();
  return fp;
}

}  // namespace

std::optional<Fingerprint> fingerprint_fd(int fd, std::stop_token stop,
                                          const std::function<void(std::uint64_t)>& on_read) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  auto fp = identity(st);
  if (!fp) return std::nullopt;
  if (fp->size > kMaxUploadBytes) return fp;
  return hash_content(fd, st, *fp, stop, nullptr, on_read);
}

DigestCache::Item* DigestCache::find(const Inode& inode) {
  // Files made one after another have inodes in that order, and a walk often meets them so.
  auto it = m_items.begin() + static_cast<std::ptrdiff_t>(std::min(m_next, m_items.size()));
  if (it == m_items.end() || it->inode != inode)
    it = std::lower_bound(m_items.begin(), m_items.end(), inode,
                          [](const Item& item, const Inode& key) { return item.inode < key; });
  if (it != m_items.end() && it->inode == inode) {
    m_next = static_cast<std::size_t>(it - m_items.begin()) + 1;
    return it->live ? &*it : nullptr;
  }
  const auto fresh = m_fresh.find(inode);
  return fresh == m_fresh.end() ? nullptr : &fresh->second;
}

void DigestCache::put(const Item& item) {
  const auto it = std::lower_bound(m_items.begin(), m_items.end(), item.inode,
                                   [](const Item& i, const Inode& key) { return i.inode < key; });
  if (it != m_items.end() && it->inode == item.inode) {
    if (!it->live) --m_dead;
    *it = item;
    return;
  }
  m_fresh.insert_or_assign(item.inode, item);
  // Sorted in once they are many, so that lookups stay cheap and the table small.
  if (m_fresh.size() > 64 + m_items.size() / 8) merge(false);
}

void DigestCache::forget(const Inode& inode) {
  const auto it = std::lower_bound(m_items.begin(), m_items.end(), inode,
                                   [](const Item& i, const Inode& key) { return i.inode < key; });
  if (it != m_items.end() && it->inode == inode) {
    if (it->live) ++m_dead;
    it->live = false;
    return;
  }
  m_fresh.erase(inode);
}

void DigestCache::merge(bool drop) {
  const auto kept = [drop](const Item& item) { return item.live && (!drop || item.used); };
  if (m_fresh.empty() && m_dead == 0 && (!drop || std::all_of(m_items.begin(), m_items.end(), kept))) {
    // Nothing to sort in or leave out: the block stays where it is.
    if (drop)
      for (Item& item : m_items) item.used = false;
    return;
  }
  std::vector<Item> fresh;
  fresh.reserve(m_fresh.size());
  for (const auto& [inode, item] : m_fresh)
    if (kept(item)) fresh.push_back(item);
  std::sort(fresh.begin(), fresh.end(), [](const Item& a, const Item& b) { return a.inode < b.inode; });
  std::vector<Item> items;
  items.reserve(static_cast<std::size_t>(std::count_if(m_items.begin(), m_items.end(), kept)) + fresh.size());
  auto next = fresh.begin();
  for (const Item& item : m_items) {
    if (!kept(item)) continue;
    for (; next != fresh.end() && next->inode < item.inode; ++next) items.push_back(*next);
    items.push_back(item);
  }
  items.insert(items.end(), next, fresh.end());
  if (drop)
    for (Item& item : items) item.used = false;
  m_items = std::move(items);
  m_dead = 0;
  // A fresh table: clearing would keep its buckets.
  std::unordered_map<Inode, Item, InodeHash>().swap(m_fresh);
}

void DigestCache::drop_unused() { merge(true); }

void DigestCache::clear() {
  std::vector<Item>().swap(m_items);
  std::unordered_map<Inode, Item, InodeHash>().swap(m_fresh);
  m_dead = 0;
}

FileMetadata FileMetadata::of(const struct stat& st) {
  FileMetadata m;
  m.dev = static_cast<std::uint64_t>(st.st_dev);
  m.ino = static_cast<std::uint64_t>(st.st_ino);
  m.size = static_cast<std::uint64_t>(st.st_size);
  m.mtime_sec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  m.mtime_nsec = static_cast<std::int32_t>(st.st_mtim.tv_nsec);
  m.ctime_ns = to_ns(st.st_ctim);
  m.mode = static_cast<std::uint32_t>(st.st_mode);
  return m;
}

std::optional<Fingerprint> DigestCache::fingerprint_of(const FileMetadata& m) {
  if (!S_ISREG(m.mode)) return std::nullopt;
  const Inode inode{m.dev, m.ino};
  Item* item = find(inode);
  if (!item) return std::nullopt;
  if (item->size == m.size && item->mtime_ns == m.mtime_sec * 1'000'000'000 + m.mtime_nsec &&
      item->ctime_ns == m.ctime_ns) {
    item->used = true;
    // As identity(): a file written in 1970 or later.
    if (m.mtime_sec >= 0) return Fingerprint{m.size, m.mtime_sec * 1000 + m.mtime_nsec / 1'000'000, item->digest};
  }
  forget(inode);
  return std::nullopt;
}

std::optional<Fingerprint> file_fingerprint(const platform::JobFolder& folder, std::string_view name,
                                            DigestCache* cache, std::stop_token stop) {
  if (cache) {
    // An unchanged version is answered from its metadata alone, without opening the file.
    if (const auto st = folder.stat(name))
      if (auto fp = cache->fingerprint_of(*st)) return fp;
  }

  // Other programs may go on reading, writing and deleting the file; a final symbolic link is
  // not followed and a special file never blocks the open.
  auto opened = folder.open_read(name);
  if (!opened) return std::nullopt;
  const UniqueFd fd = std::move(*opened);
  struct stat before {};
  if (::fstat(fd.get(), &before) != 0) return std::nullopt;
  auto fp = identity(before);
  if (!fp) return std::nullopt;
  if (fp->size > kMaxUploadBytes) return fp;

  struct stat after {};
  auto result = hash_content(fd.get(), before, *fp, stop, &after);
  if (!result || !cache) return result;
  ++cache->m_files_read;

  // Keep the digest only for a version whose change time is safely in the past and did not
  // move while it was read: a write within the same clock tick would otherwise go unseen.
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t ctime_ns = to_ns(before.st_ctim);
  const bool settled = to_ns(after.st_ctim) == ctime_ns && to_ns(now) - ctime_ns >= cache->m_recent.count();
  if (settled)
    cache->put(DigestCache::Item{DigestCache::inode_of(before), static_cast<std::uint64_t>(before.st_size),
                                 to_ns(before.st_mtim), ctime_ns, result->digest});
  return result;
}

std::optional<Fingerprint> file_fingerprint(const std::filesystem::path& path, DigestCache* cache,
                                            std::stop_token stop) {
  const std::filesystem::path parent = path.parent_path();
  const auto folder = platform::JobFolder::open(parent.empty() ? std::filesystem::path(".") : parent);
  if (!folder) return std::nullopt;
  return file_fingerprint(*folder, path.filename().native(), cache, stop);
}

}  // namespace kelpo::sync
