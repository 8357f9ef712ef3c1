/*
 * Gives the active job's folder a drive letter and reports whether that letter still leads there.
 * mount_job_drive holds the active job's lock, gives up the earlier mapping, then branches on the
 * job's share: a substitution for a local folder, a connection for a folder on a share. After
 * success both branches set the label, the workspace's mapping and the letter for resuming.
 * active_job_folder later compares that mapping with what the drive table says now, and
 * answering_job_folder adds a question to the share's server.
 */
#include "workspace/job_drive.hpp"

#include <variant>

#include <sys/stat.h>

#include "base/text.hpp"
#include "places/share.hpp"
#include "places/share_root.hpp"
#include "platform/share_deadline.hpp"
#include "platform/shares.hpp"
#include "workspace/resume.hpp"

namespace kelpo::workspace {
namespace {

using json::Json;
namespace fs = std::filesystem;

constexpr std::size_t kLabelChars = 40;

Json text_or_null(const std::optional<std::string>& t) { return t ? Json(*t) : Json(nullptr); }

std::string letter_text(char letter) { return std::string(1, letter) + ":"; }

// A refusal is an ordinary answer, not a failure: `mounted` stays false and `letter` empty. The
// suggestion is filled in either way, but the message names it only when the letter was in use.
MountResult not_mounted(platform::DriveTable& drives, char letter, bool in_use) {
  MountResult r;
  r.suggestion = places::suggest_free_drive_letter(drives, letter);
  const std::string l(1, letter);
  if (!in_use)
    r.message = l + ": sürücüsü bağlanamadı.";
  else if (r.suggestion)
    r.message = l + ": sürücüsü kullanımda. " + *r.suggestion + ": harfini deneyebilirsiniz.";
  else
    r.message = places::letter_used_none_free_text(letter);
  return r;
}

MountResult mounted(char letter) {
  return MountResult{true, std::string(1, letter), std::nullopt, std::string(1, letter) + ": sürücüsü bağlandı."};
}

// Passing none clears an earlier problem. active_job_folder reads the text back and prefers it to
// the workspace's own drive problem.
void set_sync_problem(JobRuntime& job, std::optional<std::string> problem) {
  if (!job.shared) return;
  job.shared->status.lock()->problem = std::move(problem);
}

// Maps a local job folder; the letter is taken over only from an old mapping into the cache.
Result<MountResult> mount_local(Workspace& ws, const MountEnvironment& env, const JobRuntime& job, char letter,
                                std::string_view job_text) {
  const UserPlatform& a = env.computer;
  const fs::path cache = TRY(places::cache_dir(a.data));
  if (places::is_drive_letter_used(a.drives, letter)) {
    const auto target = places::drive_target(a.drives, letter);
    // A used letter for which no target is found is refused just like one that points outside the
    // cache; only a target inside it leads to the removal below.
    if (!target || !places::path_within(*target, cache.string())) return not_mounted(a.drives, letter, true);
    (void)places::run_subst(a.drives, letter_text(letter), "/d");
  }
  if (!places::run_subst(a.drives, letter_text(letter), job.folder.string()))
    return not_mounted(a.drives, letter, false);
  // Label, mapping and resume letter are written only once the substitution stands, so a failed
  // try records no letter.
  places::set_drive_label(a.desktop.bookmarks, a.drives, letter, drive_label_text(job_text));
  ws.exchange_drive_mapping(DriveLocal{letter});
  set_resume_drive(a.data, std::string(1, letter));
  return mounted(letter);
}

// A missing password is passed on as none, while a failed read of the credentials ends the call. A
// connection error comes back as an answer with `mounted` false, but an exception from the task
// becomes a failure of the whole call.
Result<MountResult> mount_share(Workspace& ws, const MountEnvironment& env, JobRuntime& job, char letter,
                                std::string_view job_text) {
  const ShareTexts& share = *job.share;
  auto stored = TRY(places::read_network_password(env.computer.credentials, share.root.server));
  std::optional<Secret> password;
  if (stored) password = std::move(stored->password);
  const std::string folder = share.folder.empty() ? text::to_utf8_lossy(job.folder.string()) : share.folder;

  Result<void> connected;
  try {
    connected = env.share_task ? env.share_task(letter, share, folder, password)
                               : places::network_drive_task(env.computer.shares, env.computer.drives, letter,
                                                            share.root, folder, share.user, password);
  } catch (const std::exception& ex) {
    return fail(std::string(kDriveConnectFailed), ex.what());
  }
  set_sync_problem(job, connected ? std::nullopt : std::optional(connected.error().text));
  if (!connected) return MountResult{false, std::nullopt, std::nullopt, connected.error().text};
  places::set_drive_label(env.computer.desktop.bookmarks, env.computer.drives, letter, drive_label_text(job_text));
  // The folder text is kept exactly as it was connected, because active_job_folder and
  // release_network_drive compare the letter's connection with it. The server is kept for their
  // error texts.
  ws.exchange_drive_mapping(DriveShare{letter, folder, share.root.server});
  set_resume_drive(env.computer.data, std::string(1, letter));
  return mounted(letter);
}

}  // namespace

Json mount_result_json(const MountResult& r) {
  Json o = Json::object();
  o["mounted"] = r.mounted;
  o["letter"] = text_or_null(r.letter);
  o["suggestion"] = text_or_null(r.suggestion);
  o["message"] = r.message;
  return o;
}

void drive_status(Json& object, const DriveStatus& s) {
  Json drive = Json::object();
  drive["letter"] = text_or_null(s.letter);
  drive["matches"] = s.matches;
  drive["problem"] = text_or_null(s.problem);
  object["drive"] = std::move(drive);
}

DriveStatus active_job_folder(Workspace& ws, platform::DriveTable& drives) {
  DriveStatus status;
  const DriveMapping mapping = ws.drive_mapping();
  std::optional<char> letter;
  if (const auto* local = std::get_if<DriveLocal>(&mapping)) letter = local->letter;
  if (const auto* share = std::get_if<DriveShare>(&mapping)) letter = share->letter;
  if (letter) status.letter = std::string(1, *letter);

  std::optional<std::string> sync_problem;
  {
    // The mapping calls hold this same lock to their end, so a connection being made is waited for
    // here. Without an active job `matches` stays false, though the letter is still reported.
    auto active = ws.active.lock();
    if (*active) {
      const JobRuntime& job = **active;
      if (const auto* local = std::get_if<DriveLocal>(&mapping)) {
        const auto points_at = places::drive_target(drives, local->letter);
        status.matches = points_at && places::same_location(*points_at, job.folder.string());
      } else if (const auto* share = std::get_if<DriveShare>(&mapping)) {
        // A share letter is connected to the folder's remote name, which the mapping keeps.
        const auto points_at = places::drive_connection(drives, share->letter);
        status.matches = points_at && places::same_location(*points_at, share->remote);
      }
      if (job.shared) sync_problem = job.shared->status.lock()->problem;
    }
  }
  if (!status.matches) status.problem = sync_problem ? sync_problem : ws.drive_problem();
  return status;
}

DriveStatus answering_job_folder(Workspace& ws, platform::DriveTable& drives, std::chrono::milliseconds wait) {
  DriveStatus status = active_job_folder(ws, drives);
  if (!status.matches) return status;
  // The status carries the letter only as text, so the mapping is read again to learn whether it
  // is a share and which server it names. A substitution returns early: it has no server to ask.
  const DriveMapping mapping = ws.drive_mapping();
  const auto* share = std::get_if<DriveShare>(&mapping);
  if (!share) return status;
  const platform::ShareDeadline bound(wait);
  // The path is captured by value, so the probe refers to nothing in this frame. No answer within
  // the wait counts the same as a "no" below.
  const auto answered = platform::on_share([folder = drives.letter_path(share->letter)] {
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && platform::ask_share_server(folder) == 0;
  });
  if (answered && *answered) return status;
  status.matches = false;
  status.problem = places::share_error_message(platform::share_code::timed_out, share->server);
  return status;
}

std::string drive_label_text(std::string_view job_text) {
  const std::string valid = text::to_utf8_lossy(job_text);
  std::string kept;
  std::size_t chars = 0;
  // The limit counts kept code points, not bytes: "İş 7" is six bytes but uses up four of the 40.
  // Skipped control characters use up none.
  for (std::size_t pos = 0; pos < valid.size() && chars < kLabelChars;) {
    const char32_t cp = text::next_code_point(valid, pos);
    if (cp < 32 || (cp >= 127 && cp <= 159)) continue;
    text::append_utf8(kept, cp);
    ++chars;
  }
  // Trimming comes after the cut, so 39 letters, a space and more text end as 39 letters without a
  // trailing space.
  const std::string_view trimmed = text::trim_unicode_space(kept);
  if (trimmed.empty()) return "Kelpo";
  return "Kelpo \u2013 " + std::string(trimmed);
}

Result<void> release_network_drive(Workspace& ws, const UserPlatform& computer) {
  // `share` points into this copy, so it stays valid after the workspace's mapping is exchanged
  // below.
  const DriveMapping mapping = ws.drive_mapping();
  const auto* share = std::get_if<DriveShare>(&mapping);
  if (!share) {
    release_job_drive(ws, computer);
    return {};
  }
  const auto connection = places::drive_connection(computer.drives, share->letter);
  // The connection is cancelled only while the letter still leads to the recorded folder. If it
  // now leads elsewhere or nowhere, just the record is dropped.
  if (connection && places::same_location(*connection, share->remote)) {
    const std::uint32_t code = computer.shares.cancel_connection(std::string(1, share->letter) + ":", false);
    // A share that does not answer is told as such: no open file is to blame then.
    if (code == platform::share_code::timed_out)
      return fail(places::share_error_message(code, share->server), "release timed out");
    if (code != 0) return fail(std::string(kShareReleaseFailed));
  }
  ws.exchange_drive_mapping(DriveNone{});
  // A letter that is still in use belongs to another drive by now, so its label is left alone.
  if (!places::is_drive_letter_used(computer.drives, share->letter))
    places::delete_drive_label(computer.desktop.bookmarks, computer.drives, share->letter);
  return {};
}

Result<MountResult> mount_job_drive(Workspace& ws, const MountEnvironment& env, char letter,
                                    std::string_view job_text) {
  // Held to the end, also while a share connection is made: the job must not change meanwhile.
  auto active = ws.active.lock();
  if (!*active) return fail(std::string(kChooseJobFirst));
  JobRuntime& job = **active;
  // If the earlier share connection cannot be given up, the call ends here, before any new letter
  // is touched.
  TRY(release_network_drive(ws, env.computer));
  const MountResult result =
      TRY(job.share ? mount_share(ws, env, job, letter, job_text) : mount_local(ws, env, job, letter, job_text));
  // Success clears the stored problem and a refusal replaces it; a failure has already left
  // through TRY and keeps the old text.
  ws.set_drive_problem(result.mounted ? std::nullopt : std::optional(result.message));
  return result;
}

}  // namespace kelpo::workspace
