/*
 * Keeps each tenant's objects as files under "blobs" and describes them in an in-memory index,
 * which company() loads from disk the first time a tenant is asked for. An object arrives in three
 * steps: begin_upload() opens a temporary file, Upload::write() fills it without the store's lock,
 * and commit() checks the conditions and renames it into place. commit() and remove() change the
 * index first and then call record(), which appends to the journal or has compact() rewrite the
 * index. One mutex guards the indexes of all tenants.
 */
#include "objects.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/fileio.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "base/time.hpp"
#include "util.hpp"

namespace kelpo::devservice {

namespace fs = std::filesystem;

// The descriptor is swapped for -1 so that the destructor of the moved-from upload does not close
// the file this one goes on writing.
Upload::Upload(Upload&& other) noexcept
    : m_temp(std::move(other.m_temp)),
      m_fd(std::exchange(other.m_fd, -1)),
      m_size(other.m_size),
      m_buffer(std::move(other.m_buffer)) {}

// An upload dropped before its commit takes its temporary file with it, and bytes still buffered
// are lost. After a successful commit() the descriptor is -1 and the path empty, so nothing is
// left to do here. The error code keeps a failed removal from throwing out of a destructor.
Upload::~Upload() {
  if (m_fd >= 0) ::close(m_fd);
  if (!m_temp.empty()) {
    std::error_code ec;
    fs::remove(m_temp, ec);
  }
}

namespace {
constexpr std::size_t kUploadBlock = 1 << 20;
}  // namespace

// Cuts the input into blocks of 1 MiB: 2.5 MiB into an empty buffer writes two blocks and leaves
// 0.5 MiB for the next call or for commit(). m_size counts bytes as they are taken, so size() can
// run ahead of the file.
bool Upload::write(std::string_view bytes) {
  m_size += bytes.size();
  if (m_buffer.capacity() < kUploadBlock) m_buffer.reserve(kUploadBlock);
  while (!bytes.empty()) {
    // At least 1, because a full buffer is flushed at once and flush() empties it; the loop
    // therefore always moves on.
    const std::size_t n = std::min(bytes.size(), kUploadBlock - m_buffer.size());
    m_buffer.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
    if (m_buffer.size() == kUploadBlock && !flush()) return false;
  }
  return true;
}

// The buffer is emptied even when writing failed, so those bytes cannot be tried again and the
// upload has to be given up.
bool Upload::flush() {
  const bool ok = fileio::write_all(m_fd, m_buffer);
  m_buffer.clear();
  return ok;
}

bool ObjectStore::is_valid_key(std::string_view key) {
  if (key.empty() || key.size() > 1024 || !text::is_valid_utf8(key)) return false;
  // Read as unsigned char: with a signed char the bytes of multi-byte UTF-8 letters would be
  // negative and fail the test for control characters.
  for (unsigned char c : key)
    if (c < 32 || c == 127 || c == '\\') return false;
  std::size_t start = 0;
  // Each turn checks one part. For "a//b" the second turn starts at 2, finds the slash at 2 and
  // gets an empty part; a leading or trailing slash is refused in the same way.
  while (true) {
    const auto slash = key.find('/', start);
    const std::string_view part =
        key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// The same key gives the same file name, so committing a new version replaces the old file.
fs::path ObjectStore::blob(std::string_view tenant, std::string_view key) const {
  return m_root / std::string(tenant) / "blobs" / sha256_hex(key);
}

namespace {

fs::path index_path(const fs::path& root, std::string_view tenant) { return root / std::string(tenant) / "index.json"; }
fs::path journal_path(const fs::path& root, std::string_view tenant) {
  return root / std::string(tenant) / "index.journal";
}

}  // namespace

// A tenant with no files gets an empty entry, which is kept like any other. The reference stays
// good while other tenants are added, since map nodes do not move, but not past clear().
ObjectStore::Company& ObjectStore::company(std::string_view tenant) {
  auto it = m_companies.find(tenant);
  if (it != m_companies.end()) return it->second;
  Company loaded;
  if (auto bytes = fileio::read_file(index_path(m_root, tenant))) {
    if (auto value = json::parse_object(*bytes)) {
      for (auto& [key, entry] : value->items()) {
        loaded.objects[key] =
            Entry{entry.value("etag", ""), entry.value("size", std::uint64_t{0}), entry.value("modified", "")};
      }
    }
  }
  // Changes since the index was last written, one JSON object a line, in order. A last line
  // without its line break is an append cut short and is not a change.
  bool torn = false;
  if (auto bytes = fileio::read_file(journal_path(m_root, tenant))) {
    std::string_view rest = *bytes;
    // Only text closed by a line break is replayed: of "A\nB" the loop takes A and leaves B in
    // `rest`, which marks the journal as torn.
    for (auto end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
      const std::string_view line = rest.substr(0, end);
      rest.remove_prefix(end + 1);
      // Counted before parsing, so lines skipped as unusable also bring the next folding closer.
      ++loaded.journal_entries;
      auto change = json::parse_object(line);
      if (!change || !change->contains("key") || !change->at("key").is_string()) continue;
      const std::string key = change->at("key").get<std::string>();
      if (change->value("removed", false))
        loaded.objects.erase(key);
      else
        loaded.objects[key] =
            Entry{change->value("etag", ""), change->value("size", std::uint64_t{0}), change->value("modified", "")};
    }
    torn = !rest.empty();
  }
  // Summed after the replay, when each key has its final size; adding up during it would count
  // replaced versions too.
  for (const auto& [key, entry] : loaded.objects) loaded.used += entry.size;
  Company& added = m_companies.emplace(std::string(tenant), std::move(loaded)).first->second;
  // The next change must not be glued to a line cut short.
  if (torn) (void)compact(tenant, added);
  return added;
}

// Call it after company.objects has been changed: when the journal is folded, the change reaches
// the disk only as part of that map, and `key` and `entry` go unused.
Result<void> ObjectStore::record(std::string_view tenant, Company& company, const std::string& key,
                                 const Entry* entry) {
  // With m_journal_changes at 100, a company of 250 objects folds on its 250th change and one of
  // 40 on its 100th.
  if (++company.journal_entries >= std::max(m_journal_changes, company.objects.size())) return compact(tenant, company);
  json::Json change = {{"key", key}};
  if (entry) {
    change["etag"] = entry->etag;
    change["size"] = entry->size;
    change["modified"] = entry->modified;
  } else {
    change["removed"] = true;
  }
  const fs::path path = journal_path(m_root, tenant);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return fail("objects", std::strerror(errno));
  // The line break goes last, as it is what tells company() that the line is whole.
  const bool ok = fileio::write_all(fd, json::dump_compact(change) + "\n");
  ::close(fd);
  if (!ok) return fail("objects", "cannot append to the journal");
  return {};
}

// The count returns to zero only after both steps, so when folding fails in record(), the next
// change tries it again.
Result<void> ObjectStore::compact(std::string_view tenant, Company& company) {
  json::Json out = json::Json::object();
  for (const auto& [key, entry] : company.objects)
    out[key] = {{"etag", entry.etag}, {"size", entry.size}, {"modified", entry.modified}};
  TRY(fileio::replace_file(index_path(m_root, tenant), json::dump_pretty(out) + "\n", fileio::Flush::no));
  // Replaying the journal over the new index would change nothing, so a stop between the two
  // steps loses nothing.
  std::error_code ec;
  fs::remove(journal_path(m_root, tenant), ec);
  if (ec) return fail("objects", ec.message());
  company.journal_entries = 0;
  return {};
}

ObjectStore::Page ObjectStore::list(std::string_view tenant, std::string_view prefix, std::string_view after,
                                    std::size_t limit) {
  std::lock_guard g(m_mutex);
  Page page;
  const Index& idx = company(tenant).objects;
  // The cursor itself was on the previous page, hence upper_bound. A cursor that sorts before the
  // prefix starts the walk too early, and the loop then skips ahead.
  auto it = after.empty() ? idx.lower_bound(std::string(prefix)) : idx.upper_bound(std::string(after));
  for (; it != idx.end(); ++it) {
    if (!it->first.starts_with(prefix)) {
      // Keys sharing a prefix lie together. For prefix "b/" and cursor "a", "a/1" is passed over,
      // "b/1" is listed and "c" ends the walk.
      if (it->first > prefix) break;
      continue;
    }
    // Reached only with one more matching key in hand, so a last page that is exactly full does
    // not promise another. `limit` must be at least 1, since the cursor is taken from the last
    // item.
    if (page.items.size() == limit) {
      page.has_more = true;
      page.next = page.items.back().key;
      break;
    }
    page.items.push_back({it->first, it->second.etag, it->second.size, it->second.modified});
  }
  return page;
}

// Returns copies, usable after the lock is released; a later commit or removal can still change
// the file at that path.
std::optional<std::pair<StoredObject, fs::path>> ObjectStore::find(std::string_view tenant, std::string_view key) {
  std::lock_guard g(m_mutex);
  const Index& idx = company(tenant).objects;
  auto it = idx.find(std::string(key));
  if (it == idx.end()) return std::nullopt;
  return std::pair{StoredObject{it->first, it->second.etag, it->second.size, it->second.modified}, blob(tenant, key)};
}

Result<Upload> ObjectStore::begin_upload(std::string_view tenant) {
  const fs::path dir = m_root / std::string(tenant) / "blobs";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail("upload", ec.message());
  // Placed beside the final files so that commit() can rename within one file system. The name
  // cannot clash with a blob, whose name is a bare hash.
  const fs::path temp = dir / ("upload-" + random_hex(12) + ".part");
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail("upload", std::strerror(errno));
  return Upload(temp, fd);
}

// The conditions and the quota are checked before anything stored is touched. The upload is taken
// by value, so each early return destroys it and removes its temporary file. `etag` is set only on
// success.
ObjectStore::Outcome ObjectStore::commit(std::string_view tenant, std::string_view key, Upload upload,
                                         std::optional<std::string_view> if_match, bool if_none_match,
                                         std::uint64_t quota, std::string* etag) {
  std::lock_guard g(m_mutex);
  Company& co = company(tenant);
  Index& idx = co.objects;
  auto it = idx.find(std::string(key));
  if (if_none_match && it != idx.end()) return Outcome::precondition_failed;
  if (if_match && (it == idx.end() || it->second.etag != *if_match)) return Outcome::precondition_failed;
  const std::uint64_t replaced = it == idx.end() ? 0 : it->second.size;
  // The version being replaced gives its bytes back: with 900 used, 300 replaced and 350 uploaded
  // the total is 950, which fits a quota of 1,000.
  if (co.used - replaced + upload.size() > quota) return Outcome::quota_exceeded;

  // The last, partly filled block is still in memory and must reach the file before the rename.
  if (!upload.flush()) return Outcome::failed;
  ::close(std::exchange(upload.m_fd, -1));
  // Every stored version gets a new opaque tag; hashing the content would cost more than the
  // rest of a large upload. Formatted rather than concatenated: g++ 12 at -O3 takes
  // `"x" + std::string` for an overlapping copy (a false -Werror=restrict).
  const std::string tag = fmt::format("\"{}\"", random_hex(20));
  if (::rename(upload.m_temp.c_str(), blob(tenant, key).c_str()) != 0) return Outcome::failed;
  // The file now belongs to the store; an empty path tells the destructor that there is nothing to
  // remove.
  upload.m_temp.clear();
  const Entry& stored = idx[std::string(key)] =
      Entry{tag, upload.size(), timefmt::rfc3339_millis(std::chrono::system_clock::now())};
  co.used = co.used - replaced + stored.size;
  if (!record(tenant, co, std::string(key), &stored)) return Outcome::failed;
  *etag = tag;
  return Outcome::done;
}

ObjectStore::Outcome ObjectStore::remove(std::string_view tenant, std::string_view key,
                                         std::optional<std::string_view> if_match) {
  std::lock_guard g(m_mutex);
  Company& co = company(tenant);
  Index& idx = co.objects;
  auto it = idx.find(std::string(key));
  if (it == idx.end()) return Outcome::not_found;
  if (if_match && *if_match != "*" && it->second.etag != *if_match) return Outcome::precondition_failed;
  // Must come before the erase, which invalidates the iterator.
  co.used -= it->second.size;
  idx.erase(it);
  std::error_code ec;
  // The result is not looked at: without its index entry the object is gone for list() and find(),
  // and a file left behind is replaced when the key is stored again.
  fs::remove(blob(tenant, key), ec);
  return record(tenant, co, std::string(key), nullptr) ? Outcome::done : Outcome::failed;
}

// With the loaded indexes dropped as well, the next call for a tenant reads the emptied disk and
// starts from nothing. A root that does not exist is no error.
Result<void> ObjectStore::clear() {
  std::lock_guard g(m_mutex);
  m_companies.clear();
  std::error_code ec;
  fs::remove_all(m_root, ec);
  if (ec) return fail("objects", ec.message());
  return {};
}

}  // namespace kelpo::devservice
