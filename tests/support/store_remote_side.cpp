/*
 * Puts, erases and reads objects through the store interface by way of local scratch files, since
 * uploads take a source path and downloads a destination path. Changes first list the key to find
 * its current entity tag and hand that tag to the store along with the request. A refusal at any
 * step ends in one std::runtime_error that names the step, the key and the error.
 */
#include "support/store_remote_side.hpp"

#include <stdexcept>

namespace kelpo::test {
namespace {

[[noreturn]] void refused(std::string_view what, const std::string& key, const sync::SyncError& error) {
  throw std::runtime_error(std::string(what) + " " + key + ": " +
                           std::string(sync::sync_error_kind_name(error.kind())) + " " + error.detail());
}

}  // namespace

std::filesystem::path StoreRemoteSide::scratch() { return m_dir.path() / std::to_string(++m_files); }

// The key serves as a listing prefix, so "a/b" can bring "a/b.txt" as well; only the exact
// comparison picks the right object.
std::optional<std::string> StoreRemoteSide::current_etag(const std::string& key) {
  auto listed = sync::list_remote_objects(*m_store, key, {});
  if (!listed) refused("list", key, listed.error());
  for (const auto& object : *listed)
    if (object.path == key) return object.etag;
  return std::nullopt;
}

std::string StoreRemoteSide::put(const std::string& key, const std::string& content) {
  const auto file = scratch();
  write_text(file, content);
  auto etag = m_store->upload_remote_object(key, file, current_etag(key), {}, {});
  // Goes before the result is checked, so a refused upload leaves no scratch file.
  std::filesystem::remove(file);
  if (!etag) refused("put", key, etag.error());
  return *etag;
}

void StoreRemoteSide::erase(const std::string& key) {
  const auto etag = current_etag(key);
  if (!etag) throw std::runtime_error("erase " + key + ": not stored");
  if (auto removed = m_store->delete_remote_object(key, *etag, {}); !removed) refused("erase", key, removed.error());
}

std::map<std::string, std::string> StoreRemoteSide::contents(const std::string& prefix) {
  auto listed = sync::list_remote_objects(*m_store, prefix, {});
  if (!listed) refused("list", prefix, listed.error());
  std::map<std::string, std::string> out;
  for (const auto& object : *listed) {
    const auto file = scratch();
    if (auto fetched = m_store->download_remote_object(object.path, file, {}, {}); !fetched)
      refused("download", object.path, fetched.error());
    out[object.path] = read_text(file);
    std::filesystem::remove(file);
  }
  return out;
}

}  // namespace kelpo::test
