#pragma once
// A store in front of another that fails as a real service can: 5xx answers before the request
// is carried out, replies lost after it was carried out, and listings that leave objects out.
// It also counts every version it stored, by key and content.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sync/object_store.hpp"

namespace kelpo::test {

class FaultyStore final : public sync::ObjectStore {
 public:
  enum class Op { list, download, upload, remove };

  explicit FaultyStore(std::shared_ptr<sync::ObjectStore> inner) : m_inner(std::move(inner)) {}

  // The next `times` calls of `op` are answered "unavailable" without reaching the store.
  void refuse(Op op, int times);
  // The next `times` calls of `op` reach the store, and then their reply is lost.
  void drop_reply(Op op, int times);
  // The next listing leaves out the object with this key.
  void leave_out(const std::string& key);
  void clear_faults();
  // Runs once at the start of the next upload, or of the next listing, to change things meanwhile.
  void on_next_upload(std::function<void()> hook);
  void on_next_listing(std::function<void()> hook);

  // How many times each (key, content) was stored through this store.
  std::map<std::pair<std::string, std::string>, int> stored() const;
  // Each (key, content) whose upload was refused (never reached the store), oldest first.
  std::vector<std::pair<std::string, std::string>> refused_uploads() const;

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
  void listing_ended() override { m_inner->listing_ended(); }

 private:
  enum class Fault { none, refuse, drop };
  Fault take(Op op);

  std::shared_ptr<sync::ObjectStore> m_inner;
  mutable std::mutex m_mutex;
  std::map<Op, int> m_refuse;
  std::map<Op, int> m_drop;
  std::set<std::string> m_left_out;
  std::map<std::pair<std::string, std::string>, int> m_stored;
  std::vector<std::pair<std::string, std::string>> m_refused_uploads;
  std::function<void()> m_upload_hook;
  std::function<void()> m_listing_hook;
};

}  // namespace kelpo::test
