/*
 * Sets up one sync job on real folders and steps its engine by hand, one pass per call, on a clock
 * that moves only when told to. The constructor and restart() share build_context(), which makes a
 * new context and reloads the file records from the state file, so only what is on disk, the store
 * and the clock carry over. The local and remote readers give maps keyed by the same relative
 * paths, so that a test can compare them directly. The thread helpers at the end look at the whole
 * process and wait in real time.
 */
#include "support/sync_job.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/fileio.hpp"
#include "platform/files.hpp"
#include "sync/pass.hpp"
#include "sync/state_file.hpp"
#include "sync/state_writer.hpp"

namespace kelpo::test {
namespace fs = std::filesystem;

SyncJob::SyncJob(std::shared_ptr<sync::ObjectStore> store, std::shared_ptr<RemoteSide> remote, fs::path root,
                 std::string prefix)
    : m_store(std::move(store)), m_remote(std::move(remote)), m_prefix(std::move(prefix)) {
  if (root.empty()) {
    m_own_dir = std::make_unique<TempDir>();
    root = m_own_dir->path();
  }
  m_company = root / "cache" / "tenant";
  build_context();
}

void SyncJob::build_context() {
  // Replaces the shared state too, so a reference taken from context().shared or shared() before a
  // restart must not be used after it. The clock is kept and goes on from its present time.
  m_context = sync::SyncContext();
  m_job_folder = m_company / "Müşteriler" / "ACME" / "2024" / "1234";
  m_context.job_folder = m_job_folder;
  m_context.temp_folder = m_company / "job.tmp";
  m_context.state_path = m_company / "job.v2.state.json";
  m_context.key_prefix = m_prefix;
  m_context.conflict_label = "ayse";
  m_context.store = m_store;
  m_context.shared = sync::make_sync_shared();
  m_context.clock = &m_clock;
  fs::create_directories(m_context.job_folder);
  // As activation does: the temporary folder starts empty, the records come from the file.
  platform::remove_tree(m_context.temp_folder);
  fs::create_directories(m_context.temp_folder);
  // Without a readable state file the records stay empty, as for a job that has never run.
  if (auto state = sync::read_state_file(m_context.state_path)) m_context.files = std::move(state->files);
  auto status = m_context.shared->status.lock();
  status->phase = sync::Phase::starting;
  status->requested_scan = 1;
}

void SyncJob::restart() { build_context(); }

fs::path SyncJob::local(std::string_view relative) const { return m_job_folder / fs::path(std::string(relative)); }

void SyncJob::write(std::string_view relative, const std::string& content) const {
  write_text(local(relative), content);
}

std::string SyncJob::read(std::string_view relative) const { return read_text(local(relative)); }

void SyncJob::remove(std::string_view relative) const { fs::remove(local(relative)); }

std::map<std::string, std::string> SyncJob::local_files() const {
  std::map<std::string, std::string> out;
  // Paths are written with forward slashes, as store keys are. Symbolic links are left out even
  // when they lead to regular files.
  for (auto it = fs::recursive_directory_iterator(m_job_folder); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file() && !it->is_symlink())
      out[fs::relative(it->path(), m_job_folder).generic_string()] = read_text(it->path());
  return out;
}

std::map<std::string, std::string> SyncJob::remote_files() const {
  std::map<std::string, std::string> out;
  // Cuts by length, relying on the listing to return only keys under the prefix:
  // "Müşteriler/ACME/2024/1234/a.txt" becomes "a.txt".
  for (auto& [key, content] : m_remote->contents(m_prefix)) out[key.substr(m_prefix.size())] = std::move(content);
  return out;
}

std::string SyncJob::put_remote(std::string_view relative, const std::string& content) {
  return m_remote->put(m_prefix + std::string(relative), content);
}

void SyncJob::erase_remote(std::string_view relative) { m_remote->erase(m_prefix + std::string(relative)); }

sync::SyncResult<void> SyncJob::pass() { return sync::run_sync_pass(m_context); }

sync::SyncResult<void> SyncJob::settle(int limit) {
  sync::SyncResult<void> result;
  for (int i = 0; i < limit; ++i) {
    result = pass();
    // An error ends the loop at once, even with work pending. Otherwise each further pass comes
    // one fake second later, so the default 12 passes cover 11 seconds between first and last.
    if (!result || status().pending.empty()) return result;
    m_clock.advance(std::chrono::seconds(1));
  }
  return result;
}

sync::SyncStatus SyncJob::status() const { return sync::clone_sync_status(*m_context.shared); }

int folder_walks_running() {
  int walks = 0;
  std::error_code ec;
  // Linux lists each thread as a folder here, with its name in comm. A thread that ends before its
  // comm is read fails the getline and is not counted.
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
    std::ifstream comm(it->path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name == "folder walk") ++walks;
  }
  return walks;
}

bool wait_for_no_folder_walk() {
  for (int i = 0; i < 20'000; ++i) {
    if (folder_walks_running() == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace kelpo::test
