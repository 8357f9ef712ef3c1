#pragma once
// An object store in memory behind the engine's interface: entity tags, conditional uploads and
// deletes, paged listings and injectable faults per key and operation.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/remote_side.hpp"
#include "sync/object_store.hpp"

namespace kelpo::test {

class MemoryObjectStore final : public sync::ObjectStore, public RemoteSide {
 public:
  enum class Op { list, download, upload, remove };

  // Stores a version directly (as another client would) and answers its new entity tag.
  std::string put(const std::string& key, const std::string& content) override;
  void erase(const std::string& key) override;
  std::map<std::string, std::string> contents(const std::string& prefix) override;
  std::optional<std::string> content(const std::string& key) const;
  std::optional<std::string> etag(const std::string& key) const;
  std::vector<std::string> keys() const;

  // Objects per listing page (the smaller of this and the limit asked for).
  void set_page_size(std::size_t size);
  // Every page says more is coming, with a fresh cursor and no items.
  void set_endless_listing(bool endless);
  // Every page after the first repeats the cursor it was sent.
  void set_repeating_cursor(bool repeating);
  // Bytes written per progress step of a download.
  void set_chunk_size(std::size_t size);

  // The next `times` calls of `op` on `key` (any key when empty) fail with `error`.
  void fail(Op op, const std::string& key, sync::SyncError error, int times = 1);
  // The next download of `key` breaks after `bytes` bytes: the partial file is removed and the
  // call fails with Unavailable.
  void break_download_after(const std::string& key, std::uint64_t bytes);
  // Runs while a download is being written (after its first chunk), to change things meanwhile.
  void on_download(std::function<void(const std::string& key)> hook);

  std::size_t calls(Op op) const;
  // The cursor each listing request was sent.
  std::vector<std::optional<std::string>> cursors_sent() const;

  sync::SyncResult<sync::ObjectPage> list_page(std::string_view prefix, std::uint32_t limit,
                                               const std::optional<std::string>& after, std::stop_token stop) override;
  sync::SyncResult<std::string> download_remote_object(std::string_view key, const std::filesystem::path& destination,
                                                       const sync::ByteProgress& progress,
                                                       std::stop_token stop) override;
  sync::SyncResult<std::string> upload_remote_object(std::string_view key, const std::filesystem::path& source,
                                                     const std::optional<std::string>& if_match,
                                                     const sync::ByteProgress& progress, std::stop_token stop) override;
  sync::SyncResult<void> delete_remote_object(std::string_view key, std::string_view etag,
                                              std::stop_token stop) override;

 private:
  struct Object {
    std::string content;
    std::string etag;
  };
  struct Fault {
    Op op;
    std::string key;
    sync::SyncError error;
    int times;
  };

  // Counts the call and answers an injected fault, if any. Lock held.
  std::optional<sync::SyncError> take_fault(Op op, std::string_view key);
  std::string next_etag();

  mutable std::mutex m_mutex;
  std::map<std::string, Object> m_objects;
  std::vector<Fault> m_faults;
  std::map<std::string, std::uint64_t> m_breaks;
  std::function<void(const std::string&)> m_download_hook;
  std::map<Op, std::size_t> m_calls;
  std::vector<std::optional<std::string>> m_cursors;
  std::size_t m_page_size = 500;
  std::size_t m_chunk_size = 4096;
  bool m_endless = false;
  bool m_repeating = false;
  std::uint64_t m_version = 0;
};

}  // namespace kelpo::test
