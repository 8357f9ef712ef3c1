#pragma once
// An object store kept in a folder, so that it outlives a process killed in the middle of a
// request, as a real service does: each version is written to a file of its own, then made
// current in one step (the index is replaced by a rename under a lock shared by every process).
// The index also keeps every version ever made current, by key, to tell whether a content was
// stored twice.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/remote_side.hpp"
#include "sync/object_store.hpp"

namespace kelpo::test {

class DirectoryStore final : public sync::ObjectStore, public RemoteSide {
 public:
  explicit DirectoryStore(std::filesystem::path root);

  std::string put(const std::string& key, const std::string& content) override;
  void erase(const std::string& key) override;
  std::map<std::string, std::string> contents(const std::string& prefix) override;
  // The SHA-256 (hex) of every content each key was given, oldest first.
  std::map<std::string, std::vector<std::string>> history();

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
  std::filesystem::path m_root;
};

}  // namespace kelpo::test
