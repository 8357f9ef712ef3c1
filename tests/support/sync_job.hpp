#pragma once
// One job of the sync engine on real temporary folders, for tests that drive passes step by
// step on a fake clock: the job folder, its temporary folder and state file, a store behind the
// engine's interface, and helpers to change the folder and to read both sides.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/fake_clock.hpp"
#include "support/remote_side.hpp"
#include "support/temp_dir.hpp"
#include "sync/context.hpp"
#include "sync/object_store.hpp"

namespace kelpo::test {

class SyncJob {
 public:
  // The customer, year and order of every test job, and its key prefix.
  static constexpr std::string_view kPrefix = "Müşteriler/ACME/2024/1234/";

  // `root` holds the company folder ("cache/tenant"); a fresh temporary folder when empty.
  // `prefix` is the job's key prefix in the store (a store shared by several tests needs one of
  // its own per job).
  SyncJob(std::shared_ptr<sync::ObjectStore> store, std::shared_ptr<RemoteSide> remote, std::filesystem::path root = {},
          std::string prefix = std::string(kPrefix));

  sync::SyncContext& context() { return m_context; }
  sync::SyncShared& shared() { return *m_context.shared; }
  runtime::FakeClock& clock() { return m_clock; }
  RemoteSide& remote() { return *m_remote; }
  const std::filesystem::path& job_folder() const { return m_job_folder; }
  const std::string& prefix() const { return m_prefix; }

  std::filesystem::path local(std::string_view relative) const;
  void write(std::string_view relative, const std::string& content) const;
  std::string read(std::string_view relative) const;
  void remove(std::string_view relative) const;

  // Relative path -> content of every regular file in the job folder.
  std::map<std::string, std::string> local_files() const;
  // Relative path -> content of every object of the job.
  std::map<std::string, std::string> remote_files() const;
  std::string put_remote(std::string_view relative, const std::string& content);
  void erase_remote(std::string_view relative);

  sync::SyncResult<void> pass();
  // Runs passes until one leaves nothing waiting (files to settle, retries due), moving the
  // fake clock past the settle delay and retry times in between; at most `limit` passes.
  // Answers the last pass's result.
  sync::SyncResult<void> settle(int limit = 12);

  sync::SyncStatus status() const;
  // A new engine on the same folders and state file, as after a restart of the program.
  void restart();

 private:
  void build_context();

  std::unique_ptr<TempDir> m_own_dir;
  std::filesystem::path m_company;
  std::filesystem::path m_job_folder;  // kept apart: a test may hand the context to an engine
  std::shared_ptr<sync::ObjectStore> m_store;
  std::shared_ptr<RemoteSide> m_remote;
  std::string m_prefix;
  runtime::FakeClock m_clock;
  sync::SyncContext m_context;
};

// Threads of this process under the name a pass gives the walk of its job folder that it makes
// during the listing.
int folder_walks_running();
// True once no such walk runs; false when one still does after 20 s.
bool wait_for_no_folder_walk();

}  // namespace kelpo::test
