/*
 * Wraps another store and passes each call on with its arguments and result unchanged. Uploads run
 * between two optional callbacks, and deletions raise a counter, while listings and downloads go
 * through unobserved. The callbacks run on the thread that uploads, so a test can act at an exact
 * point of a pass, and whatever they touch must be fit for use from that thread.
 */
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "sync/object_store.hpp"

namespace kelpo::test {

// The store in front of another, telling of each upload before it goes and after it was
// answered (whether it was taken), and counting the deletions asked of it.
class UploadWatchingStore final : public sync::ObjectStore {
 public:
  UploadWatchingStore(std::shared_ptr<sync::ObjectStore> inner, std::function<void(std::string_view key)> before_upload,
                      std::function<void(bool taken)> after_upload = {})
      : m_inner(std::move(inner)), m_before_upload(std::move(before_upload)), m_after_upload(std::move(after_upload)) {}

  sync::SyncResult<sync::ObjectPage> list_page(std::string_view prefix, std::uint32_t limit,
                                               const std::optional<std::string>& after, std::stop_token stop) override {
    return m_inner->list_page(prefix, limit, after, stop);
  }
  sync::SyncResult<std::string> download_remote_object(std::string_view key, const std::filesystem::path& destination,
                                                       const sync::ByteProgress& progress,
                                                       std::stop_token stop) override {
    return m_inner->download_remote_object(key, destination, progress, stop);
  }
  sync::SyncResult<std::string> upload_remote_object(std::string_view key, const std::filesystem::path& source,
                                                     const std::optional<std::string>& if_match,
                                                     const sync::ByteProgress& progress,
                                                     std::stop_token stop) override {
    // The upload waits until this returns, so the callback can change the source file or the store
    // just before the inner store is asked. An empty std::function would throw when called, hence
    // the check.
    if (m_before_upload) m_before_upload(key);
    auto uploaded = m_inner->upload_remote_object(key, source, if_match, progress, stop);
    if (m_after_upload) m_after_upload(uploaded.has_value());
    return uploaded;
  }
  sync::SyncResult<void> delete_remote_object(std::string_view key, std::string_view etag,
                                              std::stop_token stop) override {
    // Counts requests, not successes: a deletion the inner store refuses is included.
    ++m_deletions;
    return m_inner->delete_remote_object(key, etag, stop);
  }
  std::size_t deletions() const { return m_deletions; }

 private:
  std::shared_ptr<sync::ObjectStore> m_inner;
  std::function<void(std::string_view key)> m_before_upload;
  std::function<void(bool taken)> m_after_upload;
  // Atomic so that a test can read the count while an engine deletes on another thread.
  std::atomic<std::size_t> m_deletions{0};
};

}  // namespace kelpo::test
