/*
 * Measures how quickly a job folder answers and, on request, how fast it writes and reads.
 * diagnose_job_folder refuses what may not run, takes the claim on the caller's shared flag and
 * hands it to run_speed_test, which times the access first and then, for a write test, makes a
 * randomly named folder, measures in it and removes it before answering. The claim lives through
 * that clean-up, so two runs sharing a flag never overlap. Failures travel as the text for the
 * user, and exceptions are turned into such a text too.
 */
#include "places/network_diag.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/fileio.hpp"
#include "base/text.hpp"
#include "platform/files.hpp"
#include "platform/random.hpp"
#include "platform/share_deadline.hpp"
#include "sync/local_time.hpp"

namespace kelpo::places {
namespace fs = std::filesystem;
using platform::JobFolder;

namespace {

std::unexpected<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }

// A time taken by a measurement; a clock that saw no time pass still gives a finite speed.
double seconds_between(runtime::TimePoint from, runtime::TimePoint to) {
  return std::max(std::chrono::duration<double>(to - from).count(), 0.000001);
}

// The median of three timed metadata reads of the folder (links followed); the folder must be
// a folder and not itself a link. Each read ends by the share work's deadline: a folder that has
// not answered by then is unreachable.
Result<double, std::string> access_time(const fs::path& folder, runtime::Clock& clock) {
  std::array<double, 3> samples{};
  for (double& sample : samples) {
    const auto start = clock.now();
    const auto read = platform::on_share([folder]() -> std::optional<struct stat> {
      struct stat st {};
      if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
      return st;
    });
    // The sample is taken before the link check below, so only the first read counts towards the
    // time.
    sample = std::chrono::duration<double, std::milli>(clock.now() - start).count();
    // An empty outer value means the share gave no answer, an empty inner one that stat failed;
    // both are reported as unreachable.
    if (!read || !*read) return failure(kJobFolderUnreachable);
    // stat follows links, so a link to a folder would pass as a folder; lstat looks at the entry
    // itself.
    const auto link = platform::on_share([folder] {
      struct stat own {};
      return ::lstat(folder.c_str(), &own) == 0 && !S_ISLNK(own.st_mode);
    });
    if (!link) return failure(kJobFolderUnreachable);
    if (!S_ISDIR((*read)->st_mode) || !*link) return failure(kJobFolderMissing);
  }
  std::sort(samples.begin(), samples.end());
  // With samples of 4, 90 and 5 ms the sorted middle is 5, so one slow answer does not distort the
  // result.
  return samples[1];
}

// Filled only after the data read back has matched, so there is never a write speed without a read
// speed.
struct Speeds {
  double write_bytes_per_second;
  double read_bytes_per_second;
};

// Writes the payload into the test folder, reads it back and compares. Leaves the cleaning up
// to the caller.
Result<Speeds, std::string> measure(const JobFolder& job, const std::string& test_name, const fs::path& test_path,
                                    runtime::Clock& clock, const SpeedTestHooks& hooks) {
  std::vector<unsigned char> payload(kPayloadBytes);
  // Random bytes hardly compress, so a share that compresses data cannot look faster than it is.
  // They are made before the clock starts, which keeps their cost out of the write time.
  if (!platform::fill_random(payload)) return failure(kWriteTestFailed);

  const auto write_start = clock.now();
  auto test = job.folder(test_name);
  if (!test) return failure(kTestFileNotCreated);
  {
    auto out = test->create_new(kPayloadName, 0600);
    if (!out) return failure(kTestFileNotCreated);
    if (!fileio::write_all(out->get(), std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size())))
      return failure(kWriteTestFailed);
    // The flush and the close belong to the timed part: without them the speed could be that of
    // the memory cache. A network file system may report a failed write only at the close, so its
    // result counts as well.
    if (!platform::flush_fd(out->get()) || out->close() != 0) return failure(kWriteTestFailed);
  }
  const double write_seconds = seconds_between(write_start, clock.now());
  // Runs between the two timed parts, so the hook's own time is in neither speed.
  if (hooks.after_write) hooks.after_write(test_path);

  const auto read_start = clock.now();
  auto in = test->open_read(kPayloadName);
  if (!in) return failure(kReadTestNotStarted);
  std::vector<unsigned char> back(kPayloadBytes);
  std::size_t got = 0;
  while (got < back.size()) {
    // A read may return less than asked, so the loop goes on from `got`. An interrupted call is
    // repeated; an end of file before the full size is a failure, not a short success.
    const ssize_t n = ::read(in->get(), back.data() + got, back.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return failure(kReadTestFailed);
    got += static_cast<std::size_t>(n);
  }
  const double read_seconds = seconds_between(read_start, clock.now());
  // Compared after the clock has stopped, so the check does not lower the read speed.
  if (back != payload) return failure(kReadDataDiffer);
  return Speeds{static_cast<double>(kPayloadBytes) / write_seconds, static_cast<double>(kPayloadBytes) / read_seconds};
}

// Deletes the payload (gone already counts as deleted) and the test folder, which must then be
// empty: only what this run made is removed.
bool remove_test_folder(const JobFolder& job, const std::string& test_name) {
  auto test = job.folder(test_name);
  // A folder that is already gone leaves nothing to clean up and counts as success; any other
  // error means something may remain.
  if (!test) return test.error() == std::errc::no_such_file_or_directory;
  if (const auto removed = test->remove(kPayloadName);
      !removed && removed.error() != std::errc::no_such_file_or_directory)
    return false;
  return job.remove_folder(test_name).has_value();
}

}  // namespace

json::Json diagnostics_json(const DiagnosticsResult& result) {
  // A speed that was not measured becomes null, so the keys are present in both kinds of test.
  const auto speed = [](const std::optional<double>& v) { return v ? json::Json(*v) : json::Json(nullptr); };
  json::Json out = json::Json::object();
  out["accessMs"] = result.access_ms;
  out["writeBytesPerSecond"] = speed(result.write_bytes_per_second);
  out["readBytesPerSecond"] = speed(result.read_bytes_per_second);
  out["bytes"] = result.bytes;
  out["checkedAt"] = result.checked_at;
  return out;
}

bool is_live_server(const fs::path& folder) {
  std::string path = text::to_utf8_lossy(folder.native());
  std::replace(path.begin(), path.end(), '/', '\\');
  std::string_view rest = path;
  // Drops the 8 characters of the long UNC prefix, so "\\?\UNC\host\share" and "//host/share" both
  // leave "host" as the first component.
  if (rest.starts_with("\\\\?\\UNC\\")) rest.remove_prefix(8);
  while (rest.starts_with('\\')) rest.remove_prefix(1);
  const std::string_view host = rest.substr(0, rest.find('\\'));
  return host.size() == kLiveServerAddress.size() && text::iequals_ascii(host, kLiveServerAddress);
}

std::optional<DiagnosisClaim> DiagnosisClaim::take(std::atomic<bool>& running) {
  bool expected = false;
  // Test and set are one atomic step, so of two callers arriving together only one gets the claim.
  if (!running.compare_exchange_strong(expected, true)) return std::nullopt;
  return DiagnosisClaim(running);
}

DiagnosisClaim::~DiagnosisClaim() {
  // A claim that holds no flag must not clear one, since another run may have set it.
  if (m_running) m_running->store(false);
}

Result<DiagnosticsResult, std::string> run_speed_test(const fs::path& folder, bool write, DiagnosisClaim claim,
                                                      runtime::Clock& clock, const SpeedTestHooks& hooks,
                                                      std::string_view shown_folder) {
  // Declared first and so destroyed last: the flag is released on every way out, after the
  // clean-up.
  const DiagnosisClaim held = std::move(claim);
  DiagnosticsResult result;
  result.access_ms = TRY(access_time(folder, clock));
  result.checked_at = sync::rfc3339_at_offset(clock.system_now(), std::chrono::seconds(0));
  // An access-only test ends here, with the speeds unset and nothing created in the folder.
  if (!write) return result;

  std::array<unsigned char, 16> id{};
  if (!platform::fill_random(id)) return failure(kTestFolderNotCreated);
  std::string test_name(kTestFolderPrefix);
  // Two digits per byte, leading zero kept: 0x0a gives "0a", so the 16 bytes add 32 characters.
  for (const unsigned char byte : id) test_name += fmt::format("{:02x}", byte);
  auto job = JobFolder::open(folder);
  // mkdirat fails when the name exists, so the folder measured in and later removed is one this
  // run made.
  if (!job || ::mkdirat(job->fd(), test_name.c_str(), 0700) != 0) return failure(kTestFolderNotCreated);
  const fs::path test_path = folder / test_name;

  // Whatever ends the measurement, the test folder is cleaned up before the answer.
  auto speeds = [&]() -> Result<Speeds, std::string> {
    try {
      return measure(*job, test_name, test_path, clock, hooks);
    } catch (const std::exception&) {
      // An exception becomes an ordinary failure here; if it left the function, the removal below
      // would be skipped.
      return failure(kDiagnosisUnfinished);
    }
  }();
  // Leftovers outrank the measurement's own outcome: even good speeds are dropped, because the
  // user has to be told which folder remains. The path is given under `shown_folder` when there is
  // one, otherwise as the real path.
  if (!remove_test_folder(*job, test_name))
    return failure(fmt::format(fmt::runtime(kTestLeftovers), shown_folder.empty()
                                                                 ? text::to_utf8_lossy(test_path.native())
                                                                 : fmt::format("{}\\{}", shown_folder, test_name)));
  if (!speeds) return std::unexpected(std::move(speeds.error()));
  result.write_bytes_per_second = speeds->write_bytes_per_second;
  result.read_bytes_per_second = speeds->read_bytes_per_second;
  result.bytes = kPayloadBytes;
  return result;
}

Result<DiagnosticsResult, std::string> diagnose_job_folder(const fs::path& folder, bool on_live_server, bool write,
                                                           std::atomic<bool>& running, runtime::Clock& clock,
                                                           const SpeedTestHooks& hooks, std::string_view shown_folder) {
  // Checked before the claim is taken, so a refusal never touches the flag. An access-only test is
  // still allowed on the live server.
  if (write && on_live_server) return failure(kWriteTestOnLiveServer);
  auto claim = DiagnosisClaim::take(running);
  if (!claim) return failure(kDiagnosisRunning);
  try {
    // The claim moves into the run, so an exception from it has already released the flag when the
    // handler below answers.
    return run_speed_test(folder, write, std::move(*claim), clock, hooks, shown_folder);
  } catch (const std::exception&) {
    return failure(kDiagnosisUnfinished);
  }
}

}  // namespace kelpo::places
