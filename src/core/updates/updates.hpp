#pragma once
// Self-update: what the program keeps between calls, the check (on the page's request and as a
// daily task) and the installation, which waits for every job's uploads first.

#include <chrono>
#include <expected>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "base/json.hpp"
#include "core/seam/app.hpp"
#include "core/updates/updater.hpp"

namespace kelpo::runtime {
class Clock;
}
namespace kelpo::workspace {
class Workspace;
}

namespace kelpo::core::updates {

inline constexpr std::string_view kCheckNotReady = "Güncelleme kontrolü hazırlanamadı.";
inline constexpr std::string_view kCheckFailed = "Güncelleme denetlenemedi.";
inline constexpr std::string_view kJobsNotQuiet =
    "Aktif veya arka plandaki işlerin yüklemeleri/kontrolleri tamamlanmadı. Panelden sorunları giderip yüklemeler "
    "bitince güncelleyin.";
inline constexpr std::string_view kNoPendingUpdate = "Bekleyen güncelleme yok.";
inline constexpr std::string_view kDownloadFailed = "Güncelleme indirilemedi veya imzası doğrulanamadı; kurulmadı.";
inline constexpr std::string_view kInstallFailed = "Güncelleme kurulamadı.";

inline constexpr std::chrono::seconds kFirstCheckDelay{20};
inline constexpr std::chrono::seconds kCheckPeriod{86'400};
inline constexpr std::chrono::seconds kQuietWait{30};
inline constexpr std::chrono::milliseconds kQuietPoll{250};

inline constexpr std::string_view kUpdateAvailableEvent = "update-available";

// The release found by the last check that succeeded; empty at start.
class Pending {
 public:
  std::optional<Release> get() const {
    std::lock_guard g(m_mutex);
    return m_release;
  }
  void set(std::optional<Release> release) {
    std::lock_guard g(m_mutex);
    m_release = std::move(release);
  }

 private:
  mutable std::mutex m_mutex;
  std::optional<Release> m_release;
};

// What the page learns of a release.
struct UpdateInfo {
  std::string version;
  std::optional<std::string> notes;
  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

// {"version":…,"notes":…|null}
json::Json update_info_json(const UpdateInfo& info);
json::Json update_info_json(const Release& release);

// With updates off: no release, and nothing is asked. Otherwise asks the updater and replaces
// the pending release with what it found (also with nothing); a failure leaves it as it was.
std::expected<std::optional<UpdateInfo>, std::string> check_for_update(App& app, std::stop_token stop = {});

// The update-check task on a thread of its own: the first check 20 s after the start, then one
// every 86,400 s counted from the end of the previous one; "update-available" goes to every
// window once for each newly found version. Runs until the thread is asked to stop.
std::jthread start_update_check_task(App& app);

// Asks every job for a fresh scan, then waits (every 250 ms, at most 30 s) until every job is
// quiet; refuses at once when a job shows error rows or a problem.
std::expected<void, std::string> wait_updates_quiet(workspace::Workspace& workspace, runtime::Clock& clock,
                                                    std::stop_token stop = {});

// The installation under the operation lock: quiet jobs, the pending release, its download and
// signature check, quiet jobs again, the installer. It returns a failure text, or nothing once
// the process has been told to end (which in the program itself never returns).
std::expected<void, std::string> install_update(App& app, std::stop_token stop = {});

}  // namespace kelpo::core::updates
