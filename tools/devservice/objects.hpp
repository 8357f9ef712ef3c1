#pragma once
// The dev service's object store: per company an index of keys (JSON) and one file per object,
// named after the SHA-256 of its key so that no key ever becomes a path. Changes are appended
// to a journal beside the index and folded into the index now and then, so that a stored or
// removed object costs the same however many objects the company holds.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/sha256.hpp"

namespace kelpo::devservice {

struct StoredObject {
  std::string key;
  std::string etag;  // with its double quotes, as sent in the ETag header
  std::uint64_t size = 0;
  std::string modified;  // RFC 3339
};

// An upload being received into a temporary file of the store.
class Upload {
 public:
  Upload(Upload&&) noexcept;
  Upload& operator=(Upload&&) = delete;
  ~Upload();
  bool write(std::string_view bytes);
  std::uint64_t size() const { return m_size; }

 private:
  friend class ObjectStore;
  Upload(std::filesystem::path temp, int fd) : m_temp(std::move(temp)), m_fd(fd) {}
  // Writes what is buffered.
  bool flush();

  std::filesystem::path m_temp;
  int m_fd;
  std::uint64_t m_size = 0;
  // Pieces arrive in whatever sizes the body parser hands out; the file gets whole blocks, so
  // the kernel need not zero the rest of a page after every short write.
  std::string m_buffer;
};

class ObjectStore {
 public:
  // The journal of a company's changes is folded into its index once it holds `journal_changes`
  // changes or as many as the index has objects, whichever is more: rewriting the index then
  // costs O(1) per change.
  ObjectStore(std::filesystem::path root, std::size_t journal_changes)
      : m_root(std::move(root)), m_journal_changes(journal_changes) {}

  // A key the store accepts: 1 to 1,024 bytes of UTF-8 without control characters or
  // backslashes, "/"-separated parts that are neither empty nor "." nor "..".
  static bool is_valid_key(std::string_view key);

  struct Page {
    std::vector<StoredObject> items;
    bool has_more = false;
    std::optional<std::string> next;
  };
  // Keys under `prefix` after the cursor `after`, in byte order.
  Page list(std::string_view tenant, std::string_view prefix, std::string_view after, std::size_t limit);

  // The object and the path of its bytes.
  std::optional<std::pair<StoredObject, std::filesystem::path>> find(std::string_view tenant, std::string_view key);

  Result<Upload> begin_upload(std::string_view tenant);

  enum class Outcome { done, not_found, precondition_failed, quota_exceeded, failed };
  // Puts the upload in place when the condition holds: with `if_match` the object must exist
  // with that tag, with `if_none_match` it must not exist.
  Outcome commit(std::string_view tenant, std::string_view key, Upload upload, std::optional<std::string_view> if_match,
                 bool if_none_match, std::uint64_t quota, std::string* etag);
  Outcome remove(std::string_view tenant, std::string_view key, std::optional<std::string_view> if_match);

  // Forgets every object of every company.
  Result<void> clear();

 private:
  struct Entry {
    std::string etag;
    std::uint64_t size = 0;
    std::string modified;
  };
  using Index = std::map<std::string, Entry>;
  struct Company {
    Index objects;
    std::uint64_t used = 0;           // the sizes of all objects, for the quota
    std::size_t journal_entries = 0;  // changes not yet folded into index.json
  };

  Company& company(std::string_view tenant);  // m_mutex held
  // Records one change (the entry, or none for a removal) in the journal, folding the journal
  // into the index when it has grown as long as the index.
  Result<void> record(std::string_view tenant, Company& company, const std::string& key, const Entry* entry);
  Result<void> compact(std::string_view tenant, Company& company);
  std::filesystem::path blob(std::string_view tenant, std::string_view key) const;

  std::filesystem::path m_root;
  std::size_t m_journal_changes;
  std::mutex m_mutex;
  std::map<std::string, Company, std::less<>> m_companies;
};

}  // namespace kelpo::devservice
