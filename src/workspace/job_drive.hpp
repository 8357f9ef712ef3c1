#pragma once
// The active job's drive letter: mapping the job folder to a letter (a substitution in
// local-cache mode, a share connection in network mode), its Explorer label, giving the letter
// up, and the drive record the page is shown. The label is the file manager's bookmark of the
// letter's path (sync/drives.hpp).

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/secret.hpp"
#include "places/drives.hpp"
#include "platform/credentials.hpp"
#include "workspace/workspace.hpp"

namespace kelpo::workspace {

inline constexpr std::string_view kDriveConnectFailed = "Sürücü bağlanamadı.";
inline constexpr std::string_view kShareReleaseFailed =
    "Ağ sürücüsü bırakılamadı. Açık dosyaları ve kopyalama işlemlerini kapatıp yeniden deneyin; iş değiştirilmedi.";

// The answer of a mapping attempt, as the page reads it.
struct MountResult {
  bool mounted = false;
  std::optional<std::string> letter;
  std::optional<std::string> suggestion;
  std::string message;
  friend bool operator==(const MountResult&, const MountResult&) = default;
};
json::Json mount_result_json(const MountResult& result);

// Whether the letter points at the active job's folder right now.
struct DriveStatus {
  std::optional<std::string> letter;
  bool matches = false;
  std::optional<std::string> problem;
};
// Adds the member "drive" ({letter, matches, problem}) to a reply object.
void drive_status(json::Json& object, const DriveStatus& status);

// The active job's drive record: the mapped letter (whatever job it was mapped for), whether it
// points at the active job's folder now (a substitution's target, a share connection's remote
// folder), and, when it does not, the job's sync problem or else the drive problem text.
DriveStatus active_job_folder(Workspace& workspace, platform::DriveTable& drives);

// How long the panel waits for a share letter's server to answer before it shows the drive's problem.
inline constexpr std::chrono::milliseconds kDriveAnswerWait = std::chrono::seconds(5);

// As active_job_folder, with a share letter that points at the job's folder asked once more
// whether its server answers, for at most `wait`: one that does not answer (or answers with an
// error) does not match, and its problem is the text of a share that cannot be reached.
DriveStatus answering_job_folder(Workspace& workspace, platform::DriveTable& drives,
                                 std::chrono::milliseconds wait = kDriveAnswerWait);

// "Kelpo – {text}" from the job's text without control characters, its first 40 characters,
// trimmed; "Kelpo" when nothing is left.
std::string drive_label_text(std::string_view job_text);

// Like release_job_drive, but a share connection is cancelled without force; when that fails the
// mapping stays and the call fails with kShareReleaseFailed. The drive problem text stays for a
// share.
Result<void> release_network_drive(Workspace& workspace, const UserPlatform& computer);

// Connects a letter to a job folder on the share, opening the share root with the credentials
// first; fails with the connection's text. It runs while the active job's lock is held.
using ShareDriveTask = std::function<Result<void>(char letter, const ShareTexts& share, std::string_view folder,
                                                  const std::optional<Secret>& password)>;

// What mapping the job's letter needs besides the workspace and the user's computer.
struct MountEnvironment {
  const UserPlatform& computer;
  ShareDriveTask share_task;  // for jobs in network mode; none: the share table's
};

// Maps the active job's folder to the letter (one of D to Z) and labels it with the job text.
// The letter is never swapped for another: a letter in use that is not an old mapping into the
// cache answers `mounted` false with a suggested free letter.
Result<MountResult> mount_job_drive(Workspace& workspace, const MountEnvironment& env, char letter,
                                    std::string_view job_text);

}  // namespace kelpo::workspace
