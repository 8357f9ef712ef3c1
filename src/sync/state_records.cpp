/*
 * Builds sync records and keeps them in a sorted vector. A record built on its own packs its texts
 * into one heap block through set_texts; when it enters a map, stored copies that block into the
 * map's shared storage and the kept record points there without owning it. Ownership rests on one
 * flag, which release consults before freeing. Lookups and changes go through one binary search by
 * key. Replacing or erasing a record adds its text bytes to a running count, and that count
 * decides when pack rewrites the shared storage.
 */
#include "sync/state_records.hpp"

#include <algorithm>

#include "sync/local_time.hpp"
#include "sync/names.hpp"

namespace kelpo::sync {

Entry::Entry(std::string_view path, std::string_view etag, const Fingerprint& fingerprint, bool remote_deleted,
             std::chrono::system_clock::time_point synced_at, std::chrono::seconds offset)
    : m_size(fingerprint.size),
      m_mtime_ms(fingerprint.mtime_ms),
      m_digest(fingerprint.digest),
      m_synced_ns(std::chrono::duration_cast<std::chrono::nanoseconds>(synced_at.time_since_epoch()).count()),
      m_offset_s(static_cast<std::int32_t>(offset.count())),
      m_remote_deleted(remote_deleted) {
  set_texts(path, etag, {});
}

Entry::Entry(std::string_view path, std::string_view etag, const Fingerprint& fingerprint, bool remote_deleted,
             std::string_view synced_at)
    : m_size(fingerprint.size),
      m_mtime_ms(fingerprint.mtime_ms),
      m_digest(fingerprint.digest),
      m_remote_deleted(remote_deleted) {
  if (const auto time = read_rfc3339_at_offset(synced_at)) {
    m_synced_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(time->time.time_since_epoch()).count();
    m_offset_s = static_cast<std::int32_t>(time->offset.count());
    set_texts(path, etag, {});
  } else {
    // A time that does not read back as an instant and offset stays verbatim after the etag, and
    // append_time then ignores the two numbers.
    m_time_is_text = true;
    set_texts(path, etag, synced_at);
  }
}

Entry::Entry(const Entry& other) { *this = other; }

Entry::Entry(Entry&& other) noexcept { *this = std::move(other); }

// The copy owns its block even when the source is a map's record, so it outlives that map. The new
// block is allocated before the old one is released: if the allocation throws, this record is
// unchanged.
Entry& Entry::operator=(const Entry& other) {
  if (this == &other) return *this;
  char* text = other.text_size() > 0 ? new char[other.text_size()] : nullptr;
  release();
  copy_from(other, text, text != nullptr);
  return *this;
}

// Being noexcept matters to the map: a growing vector then moves its records instead of copying
// them, and a copy would give each one a heap block of its own.
Entry& Entry::operator=(Entry&& other) noexcept {
  if (this == &other) return *this;
  release();
  // The texts change hands as they are, owned or in a map's storage.
  copy_fields(other);
  m_text = std::exchange(other.m_text, nullptr);
  m_owns_text = std::exchange(other.m_owns_text, false);
  // With the text pointer now null, the sizes must be zero too, so that key, path and etag of the
  // emptied record are empty views.
  other.m_key_size = other.m_path_size = other.m_etag_size = other.m_time_text_size = 0;
  other.m_path_is_key = true;
  other.m_time_is_text = false;
  return *this;
}

Entry::~Entry() { release(); }

// Leaves the sizes alone: set_texts has already stored the new ones when it calls this.
void Entry::release() {
  if (m_owns_text) delete[] m_text;
  m_text = nullptr;
  m_owns_text = false;
}

// Frees nothing, so any block held before must be released first. `text` needs room for all of the
// other record's text bytes and may be null only when there are none.
void Entry::copy_from(const Entry& other, char* text, bool owned) {
  if (other.m_text) std::copy(other.m_text, other.m_text + other.text_size(), text);
  m_text = text;
  m_owns_text = owned;
  copy_fields(other);
}

// The ownership flag is left out on purpose, since it depends on where the texts end up; each
// caller sets it.
void Entry::copy_fields(const Entry& other) {
  m_key_size = other.m_key_size;
  m_path_size = other.m_path_size;
  m_etag_size = other.m_etag_size;
  m_time_text_size = other.m_time_text_size;
  m_size = other.m_size;
  m_mtime_ms = other.m_mtime_ms;
  m_digest = other.m_digest;
  m_synced_ns = other.m_synced_ns;
  m_offset_s = other.m_offset_s;
  m_remote_deleted = other.m_remote_deleted;
  m_path_is_key = other.m_path_is_key;
  m_time_is_text = other.m_time_is_text;
}

void Entry::append_time(std::string& out) const {
  if (m_time_is_text)
    out += time_text();
  else
    append_rfc3339_at_offset(out, SysTime(std::chrono::nanoseconds(m_synced_ns)), std::chrono::seconds(m_offset_s));
}

std::string Entry::synced_at() const {
  std::string out;
  append_time(out);
  return out;
}

// Times are compared as written, so one instant at two offsets counts as different. The key needs
// no comparison because it follows from the path.
bool operator==(const Entry& a, const Entry& b) {
  return a.path() == b.path() && a.etag() == b.etag() && a.fingerprint() == b.fingerprint() &&
         a.m_remote_deleted == b.m_remote_deleted && a.synced_at() == b.synced_at();
}

// For path "Docs/A.txt" and a two-byte etag, the key "docs/a.txt" differs, so the block takes 10 +
// 10 + 2 = 22 bytes; for "docs/a.txt" the path is not stored twice and 12 suffice. The arguments
// must not point into this record's own block, which is released before they are copied.
void Entry::set_texts(std::string_view path, std::string_view etag, std::string_view time_text) {
  const std::string key = file_key(path);
  m_path_is_key = key == path;
  m_key_size = static_cast<std::uint32_t>(key.size());
  m_path_size = static_cast<std::uint32_t>(path.size());
  m_etag_size = static_cast<std::uint32_t>(etag.size());
  m_time_text_size = static_cast<std::uint32_t>(time_text.size());
  const std::size_t total = text_size();
  release();
  if (total == 0) return;
  char* text = new char[total];
  char* at = std::copy(key.begin(), key.end(), text);
  if (!m_path_is_key) at = std::copy(path.begin(), path.end(), at);
  at = std::copy(etag.begin(), etag.end(), at);
  std::copy(time_text.begin(), time_text.end(), at);
  m_text = text;
  m_owns_text = true;
}

// --- FileMap --------------------------------------------------------------------------------

FileMap::FileMap(const FileMap& other) { *this = other; }

FileMap::FileMap(FileMap&& other) noexcept { *this = std::move(other); }

FileMap& FileMap::operator=(FileMap&& other) noexcept {
  if (this == &other) return *this;
  // The blocks change hands with the records pointing into them; the other map starts afresh.
  m_entries = std::exchange(other.m_entries, {});
  m_texts = std::move(other.m_texts);
  m_dropped_text = std::exchange(other.m_dropped_text, 0);
  return *this;
}

// Only texts still in use are copied, so the copy starts out packed, with nothing counted as
// dropped.
FileMap& FileMap::operator=(const FileMap& other) {
  if (this == &other) return *this;
  clear();
  m_entries.reserve(other.m_entries.size());
  for (const Entry& e : other.m_entries) m_entries.push_back(stored(e));
  return *this;
}

std::vector<Entry>::iterator FileMap::lower_bound(std::string_view key) {
  return std::lower_bound(m_entries.begin(), m_entries.end(), key,
                          [](const Entry& e, std::string_view k) { return e.key() < k; });
}

FileMap::const_iterator FileMap::find(std::string_view key) const {
  const auto it = const_cast<FileMap*>(this)->lower_bound(key);
  return it != m_entries.end() && it->key() == key ? const_iterator(it) : end();
}

const Entry& FileMap::at(std::string_view key) const {
  const auto it = find(key);
  if (it == end()) throw std::out_of_range("no record under this file key");
  return *it;
}

const Entry* FileMap::get(std::string_view key) const {
  const auto it = find(key);
  return it == end() ? nullptr : &*it;
}

// The result is valid only while this map's storage lives. Space taken here is not given back,
// which is why insert rules out a duplicate key first.
Entry FileMap::stored(const Entry& entry) {
  Entry out;
  const std::size_t bytes = entry.text_size();
  out.copy_from(entry, bytes > 0 ? m_texts.take(bytes) : nullptr, false);
  return out;
}

void FileMap::insert_or_assign(const Entry& entry) {
  const auto it = lower_bound(entry.key());
  if (it != m_entries.end() && it->key() == entry.key()) {
    // Counted before the assignment overwrites the old sizes.
    m_dropped_text += it->text_size();
    *it = stored(entry);
    pack_if_worth_it();
    return;
  }
  insert(entry);
}

bool FileMap::insert(const Entry& entry) {
  auto it = lower_bound(entry.key());
  if (it != m_entries.end() && it->key() == entry.key()) return false;
  // Copied before the records may move: `entry` may be one of them.
  Entry kept = stored(entry);
  if (m_entries.size() == m_entries.capacity()) {
    // Grown by an eighth rather than doubled: the records stay for the life of the job, and
    // moving them all now and then costs little beside the saves that follow each change.
    const auto at = it - m_entries.begin();
    // A full map of 800 records gets room for 800 + 100 + 16 = 916; the 16 lets an empty map grow
    // at all. Reserving invalidates `it`, hence the index.
    m_entries.reserve(m_entries.size() + m_entries.size() / 8 + 16);
    it = m_entries.begin() + at;
  }
  m_entries.insert(it, std::move(kept));
  return true;
}

std::size_t FileMap::erase(std::string_view key) {
  const auto it = find(key);
  if (it == end()) return 0;
  erase(it);
  return 1;
}

// `at` must point to a record, not to the end. The answer is the record that followed it, or the
// end.
FileMap::const_iterator FileMap::erase(const_iterator at) {
  const auto index = at - begin();
  m_dropped_text += at->text_size();
  m_entries.erase(at);
  pack_if_worth_it();
  return begin() + index;
}

void FileMap::set_remote_deleted(const_iterator at, bool deleted) {
  // Not part of the order: the record may change in place.
  m_entries[static_cast<std::size_t>(at - begin())].set_remote_deleted(deleted);
}

void FileMap::clear() {
  m_entries.clear();
  m_texts.clear();
  m_dropped_text = 0;
}

// If the storage reports 10 MB and 6 MB of it is dropped, 6 outweighs the remaining 4 and the
// texts are packed. The block-size floor spares small maps from repacking after every few changes.
void FileMap::pack_if_worth_it() {
  if (m_dropped_text > TextBlocks::kBlock && m_dropped_text > m_texts.bytes() - m_dropped_text) pack();
}

void FileMap::pack() {
  // The old blocks stay alive until every text is copied out of them.
  const TextBlocks old = std::move(m_texts);
  m_dropped_text = 0;
  for (Entry& e : m_entries) {
    const std::size_t bytes = e.text_size();
    if (bytes == 0) continue;
    char* text = m_texts.take(bytes);
    std::copy(e.m_text, e.m_text + bytes, text);
    // Overwritten without freeing, since the old block belongs to the storage. The sizes stay
    // valid because the layout within the text is unchanged.
    e.m_text = text;
  }
}

}  // namespace kelpo::sync
