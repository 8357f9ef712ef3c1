#include "sync/status.hpp"

#include <ostream>

namespace kelpo::sync {
namespace {

json::Json optional_text(const std::optional<std::string>& text) {
  return text ? json::Json(*text) : json::Json(nullptr);
}

json::Json text_list(const std::vector<std::string>& list) {
  json::Json out = json::Json::array();
  for (const auto& item : list) out.push_back(item);
  return out;
}

}  // namespace

std::shared_ptr<SyncShared> make_sync_shared() { return std::make_shared<SyncShared>(); }

std::string_view phase_text(Phase phase) {
  switch (phase) {
    case Phase::none:
      return "";
    case Phase::starting:
      return "starting";
    case Phase::downloading:
      return "downloading";
    case Phase::syncing:
      return "syncing";
    case Phase::paused:
      return "paused";
    case Phase::attention:
      return "attention";
    case Phase::mismatch:
      return "mismatch";
    case Phase::idle:
      return "idle";
    case Phase::offline:
      return "offline";
    case Phase::error:
      return "error";
    case Phase::stopped:
      return "stopped";
    case Phase::network:
      return "network";
  }
  return "";
}

std::ostream& operator<<(std::ostream& out, Phase phase) {
  return out << (phase == Phase::none ? std::string_view("none") : phase_text(phase));
}

bool engine_ended(Phase phase) { return phase == Phase::stopped || phase == Phase::error; }

void wake(SyncShared& shared) { shared.wake_signal.notify(); }

SyncStatus clone_sync_status(const SyncShared& shared) { return shared.status.copy(); }

void request_scan(SyncShared& shared) {
  {
    auto status = shared.status.lock();
    ++status->requested_scan;
    status->drained = false;
  }
  wake(shared);
}

bool is_sync_quiet(const SyncStatus& s) {
  if (s.scanning) return false;
  if (s.completed_scan < s.requested_scan) return false;
  if (!s.pending.empty() || s.uploading || s.current_file || !s.errors.empty() || s.problem) return false;
  if (s.drained) return true;
  return s.phase == Phase::idle || s.phase == Phase::paused || s.phase == Phase::network || s.phase == Phase::mismatch;
}

json::Json sync_status_json(const SyncStatus& s) {
  json::Json conflicts = json::Json::array();
  for (const auto& row : s.conflicts) {
    json::Json item = json::Json::object();
    item["path"] = row.path;
    item["copy"] = row.copy;
    item["at"] = row.at;
    conflicts.push_back(std::move(item));
  }
  json::Json errors = json::Json::array();
  for (const auto& row : s.errors) {
    json::Json item = json::Json::object();
    item["path"] = row.path;
    item["message"] = row.message;
    errors.push_back(std::move(item));
  }
  json::Json out = json::Json::object();
  out["phase"] = phase_text(s.phase);
  out["scanning"] = s.scanning;
  out["watching"] = s.watching;
  out["drained"] = s.drained;
  out["requestedScan"] = s.requested_scan;
  out["completedScan"] = s.completed_scan;
  out["downloadTotal"] = s.download_total;
  out["downloadDone"] = s.download_done;
  out["currentFile"] = optional_text(s.current_file);
  out["currentBytes"] = s.current_bytes;
  out["transferredBytes"] = s.transferred_bytes;
  out["uploading"] = optional_text(s.uploading);
  out["pending"] = text_list(s.pending);
  out["conflicts"] = std::move(conflicts);
  out["errors"] = std::move(errors);
  out["localDeleted"] = text_list(s.local_deleted);
  out["remoteDeleted"] = text_list(s.remote_deleted);
  out["localCount"] = s.local_count;
  out["remoteCount"] = s.remote_count;
  out["matched"] = s.matched;
  out["lastSync"] = optional_text(s.last_sync);
  out["problem"] = optional_text(s.problem);
  return out;
}

void write_sync_status(json::Json& reply, const SyncStatus& status) { reply["status"] = sync_status_json(status); }

}  // namespace kelpo::sync
