#pragma once
// One reconciliation pass of a job: the queued remote deletions, the listing, the downloads,
// the walk of the job folder, the uploads, the state save and the final status.

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sync/context.hpp"
#include "sync/local_walk.hpp"
#include "sync/names.hpp"
#include "sync/state_records.hpp"
#include "sync/sync_error.hpp"
#include "sync/text_blocks.hpp"

namespace kelpo::sync {

// Runs one pass over the job. A pass that notices the job's cancellation ends early with
// success and writes no final status; a failure ends it where it happens and leaves the phase
// and problem to the loop.
SyncResult<void> run_sync_pass(SyncContext& context);

// The texts of the pass's own error rows.
namespace pass_text {
inline constexpr std::string_view kLocalUnreadable = "Yerel dosya okunamadı veya değişiyor; indirme ertelendi.";
inline constexpr std::string_view kListedButMissing =
    "İndirilemedi: Tolvu listesinde var ancak dosya içeriği bulunamadı. Yerel dosyalar değiştirilmedi. Tekrarında "
    "sürerse Tolvu kaydı/depolaması kontrol edilmeli.";
inline constexpr std::string_view kCopyFailed =
    "Yükleme kopyası hazırlanamadı; disk alanını ve dosyanın açık/değişiyor olup olmadığını kontrol edin.";
inline constexpr std::string_view kExistenceUnknown = "Dosyanın varlığı doğrulanamadı; silinmiş sayılmadı.";
// Linux names are case-sensitive, the engine's keys are not: of two names that differ only in
// letter case one is synced and the other is reported with this text.
inline constexpr std::string_view kCaseTwin =
    "Aynı klasörde adı yalnızca büyük/küçük harf farkıyla aynı olan başka bir dosya var; bu dosya eşitlenmiyor.";
}  // namespace pass_text

// --- the two halves of a pass, for the pass itself and its tests ----------------------------

struct RemoteFile {
  std::string_view relative_path;  // letter case as listed
  std::string_view etag;
};

// The job's listed objects by file key, in file-key order. A pass over a large job holds one
// item per object, so the items are kept compactly: side by side in one block, their texts packed
// into shared blocks. The texts stay where they are for the life of the index.
class RemoteIndex {
  struct Item;

 public:
  using value_type = std::pair<std::string_view, RemoteFile>;  // file key, object

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = RemoteIndex::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = value_type;

    const_iterator() = default;
    value_type operator*() const;
    // What `->` reaches: the item's texts, made on the spot.
    struct Arrow {
      value_type value;
      const value_type* operator->() const { return &value; }
    };
    Arrow operator->() const { return Arrow{**this}; }
    const_iterator& operator++() {
      ++m_at;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++m_at;
      return before;
    }
    friend bool operator==(const const_iterator&, const const_iterator&) = default;

   private:
    friend class RemoteIndex;
    explicit const_iterator(const Item* at) : m_at(at) {}
    const Item* m_at = nullptr;
  };

  RemoteIndex() = default;
  RemoteIndex(RemoteIndex&&) noexcept = default;
  RemoteIndex& operator=(RemoteIndex&&) noexcept = default;

  std::size_t size() const { return m_items.size(); }
  bool empty() const { return m_items.empty(); }
  const_iterator begin() const { return const_iterator(m_items.data()); }
  const_iterator end() const { return const_iterator(m_items.data() + m_items.size()); }
  const_iterator find(std::string_view key) const;
  // The same for keys asked mostly in key order: `hint`, where the item after the one found last
  // is, is tried before the search.
  const_iterator find(std::string_view key, const_iterator hint) const {
    return hint != end() && hint.m_at->key() == key ? hint : find(key);
  }
  bool contains(std::string_view key) const { return find(key) != end(); }

 private:
  friend class RemoteIndexBuilder;
  struct Item {
    const char* text = nullptr;  // key, path unless it is the key, etag
    std::uint32_t key_size = 0;
    std::uint32_t path_size = 0;  // 0: the path is the key (a path is never empty)
    std::uint32_t etag_size = 0;
    std::uint32_t listed = 0;  // place in the listing, while the index is made
    std::string_view key() const { return {text, key_size}; }
    std::string_view path() const { return path_size == 0 ? key() : std::string_view(text + key_size, path_size); }
    std::string_view etag() const { return {text + key_size + path_size, etag_size}; }
  };

  std::vector<Item> m_items;
  TextBlocks m_texts;
};

// Makes the index of a listing that comes a page at a time, so that neither the whole listing
// nor a second copy of its items is held: the listed objects kept for the pass are those under
// the prefix, valid, by file key; of keys that differ only in letter case the one listed last.
class RemoteIndexBuilder {
 public:
  // With the job's records, a listed name that a record holds takes the record's key and the
  // record's verdict of its name instead of being checked and folded again in every pass.
  explicit RemoteIndexBuilder(std::string_view key_prefix, const FileMap* records = nullptr)
      : m_prefix(key_prefix), m_check(key_prefix) {
    if (records) m_records.emplace(*records);
  }
  void add(const std::vector<RemoteObject>& page);
  // The index. With `refused`, a row for each listed object under the prefix that is not kept: the
  // earlier of names that differ only in letter case (in the order the later ones were listed),
  // then each name the rules refuse.
  RemoteIndex finish(std::vector<ErrorRow>* refused = nullptr);

 private:
  std::string m_prefix;
  ListedKeyCheck m_check;
  std::optional<RecordsByPath> m_records;
  RemoteIndex m_index;
  std::vector<std::string> m_invalid;
  std::uint32_t m_listed = 0;
};

// Working state of one pass.
struct PassState {
  std::uint64_t remembered_scan = 0;
  RemoteIndex remote;
  std::vector<std::string> pending;
  std::uint64_t local_count = 0;
  std::uint64_t remote_count = 0;
  std::uint64_t matched = 0;
  // The job folder as walked before the download plan, when the walk succeeded; the local side
  // walks again only when something may have changed it since.
  std::optional<std::vector<LocalFile>> walked;
  // Whether the metadata the walk read still stands for the job folder: true until the pass
  // downloads or starts an upload, which change the folder and take time. Until then a file's
  // fingerprint and existence are taken from the walk instead of being looked up again. Reading
  // one file's content (a file the digest cache cannot answer for) leaves it current: a file
  // changed meanwhile is one changed just after the pass looked, which the change's own report
  // brings to the next pass, and an upload looks at the file itself again before it copies it.
  bool walk_current = false;
  std::vector<std::string> local_deleted;
  std::vector<std::string> remote_deleted;
  // File keys of records whose objects the listing left out, by what a request on the object's
  // own key found: gone, or still there (the listing was incomplete for that key, and nothing
  // is decided for it in this pass).
  std::set<std::string, std::less<>> confirmed_gone;
  std::set<std::string, std::less<>> unsure;
  // The name in the temporary folder of the last upload's copy, kept for the next upload to take
  // over under its own name: a run of uploads then writes one file again and again instead of
  // making and removing one per upload. Removed when the pass is done with its files.
  std::optional<std::string> spare_copy;
};

enum class Continue { yes, cancelled };

// The start of the pass up to the remote-deletion marks.
SyncResult<Continue> run_remote_side(SyncContext& context, PassState& pass);
// The local walk up to the final status.
SyncResult<Continue> run_local_side(SyncContext& context, PassState& pass);

// The wait before the next attempt of a failed transfer: retry base x 2^min(attempts, 10), at
// most 600 s.
runtime::Duration retry_delay(runtime::Duration base, std::uint32_t attempts);

// How many conflict rows the status holds: a transfer that adds one made a conflict copy.
std::size_t conflict_rows(const SyncShared& shared);

// Whether the object of a record that the listing left out is really gone, asked of the store
// by the object's own key once per pass. A failure other than a fatal one leaves it unsure.
SyncResult<bool> object_gone(SyncContext& context, PassState& pass, std::string_view key, std::string_view path);

// The index of a whole listing (see RemoteIndexBuilder).
RemoteIndex build_remote_index(const std::vector<RemoteObject>& listing, std::string_view key_prefix,
                               std::vector<ErrorRow>* refused = nullptr);

}  // namespace kelpo::sync
