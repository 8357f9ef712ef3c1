#pragma once
// What the account commands reach beyond the account folder, handed in by whoever runs them:
// the open jobs, the browser, the record files, the diagnostics log, the random source and the
// device's name. Nothing here is looked up from process-wide state.

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "account/shared_records.hpp"
#include "base/error.hpp"
#include "platform/launcher.hpp"
#include "platform/random.hpp"

namespace kelpo::account {

// Appends one English line to the diagnostics log; never fails to its caller.
using DiagnosticLog = std::function<void(std::string_view)>;

// The open jobs as the account commands see them. Signing in or out and changing the company
// hold the operation lock and stop every job first.
struct JobControl {
  std::mutex& operation_lock;
  // Releases the drive letter, then stops and releases every job; returns once all have ended.
  std::function<void()> stop_all_jobs;
  std::function<void()> clear_dropped_job_notice;
};

// The resume record "resume.json", which the workspace keeps. Without a data folder a read gives
// the empty record and a write or delete does nothing; none of them reports a failure.
struct ResumeFile {
  std::function<Resume()> read;
  std::function<void(const Resume&)> write;
  std::function<void()> remove;
};

struct AccountEnv {
  JobControl jobs;
  platform::Launcher& browser;
  ResumeFile resume;
  // The local cache folder (the data folder's "cache"); none without a data folder.
  std::optional<std::filesystem::path> cache_dir;
  DiagnosticLog log;
  std::function<Result<void>(std::span<unsigned char>)> random = platform::fill_random;
  // The value of COMPUTERNAME, none when it is not set.
  std::optional<std::string> computer_name;
  // The computer's host name, none when it cannot be read.
  std::optional<std::string> host_name = std::nullopt;
};

}  // namespace kelpo::account
