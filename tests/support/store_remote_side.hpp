#pragma once
// Another client of an object store, through the engine's own store interface: what a colleague
// on another computer does to a job's objects, and what the store holds, for tests that run the
// engine against a store they cannot reach into (the dev service).

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "support/remote_side.hpp"
#include "support/temp_dir.hpp"
#include "sync/object_store.hpp"

namespace kelpo::test {

class StoreRemoteSide final : public RemoteSide {
 public:
  explicit StoreRemoteSide(std::shared_ptr<sync::ObjectStore> store) : m_store(std::move(store)) {}

  // Each throws std::runtime_error when the store refuses.
  std::string put(const std::string& key, const std::string& content) override;
  void erase(const std::string& key) override;
  std::map<std::string, std::string> contents(const std::string& prefix) override;

 private:
  // The entity tag the store lists for exactly this key, if any.
  std::optional<std::string> current_etag(const std::string& key);
  std::filesystem::path scratch();

  std::shared_ptr<sync::ObjectStore> m_store;
  TempDir m_dir;
  int m_files = 0;
};

}  // namespace kelpo::test
