#pragma once
// Bringing remote versions into the job folder: downloads into numbered temporary files, their
// placement under the file's name with the local version kept as a conflict copy when it carries
// changes of its own, and the records written once a file is in step.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/context.hpp"
#include "sync/object_store.hpp"
#include "sync/sync_error.hpp"

namespace kelpo::sync {

struct TempDownload {
  std::filesystem::path path;
  std::string etag;
};

// Progress reporters handed to the object store; each keeps the job's block alive.
ByteProgress download_progress(std::shared_ptr<SyncShared> shared);
ByteProgress upload_progress(std::shared_ptr<SyncShared> shared);

// The next numbered temporary file of the engine ("1.part", "2.part", ...).
std::filesystem::path next_temp_path(SyncContext& context);

// Fetches the object of a relative path into the next temporary file, with the current file and
// its bytes shown in the status. On failure the store has removed what it wrote.
SyncResult<TempDownload> download_object_to_temp(SyncContext& context, std::string_view relative_path);

// Puts a downloaded file in place of the local one. The target's folders are made as needed and
// no symbolic link inside the job folder is followed; where a name differs from an existing one
// only in letter case, the existing one is used. While the target is moved aside no program can
// open it for writing; it is kept as a conflict copy (and a conflict row added) when
// `force_conflict` is set or it differs from its record, and dropped when it is the recorded
// version. A name is never created over an existing one. Ends with `record_synced_file` under
// `relative_path`, the object's spelling, whatever the local name's letter case. The temporary
// file is gone afterwards, whatever the outcome.
SyncResult<void> apply_download(SyncContext& context, std::string_view relative_path,
                                const std::filesystem::path& temp_path, std::string_view etag, bool force_conflict);

// Both steps for a file whose local version is known to differ; an object gone from the store
// drops the file's record and leaves the local file alone.
SyncResult<void> download_and_apply(SyncContext& context, std::string_view relative_path);

// A placement killed half way (the program ended, the machine lost power) can leave the conflict
// name it gave the local version beside the file's own name. Had it finished, that name would be
// gone: the version was the recorded one, or the file's own name still holds it and the next
// download decides again. Left in place, a later pass would send the same version up a second
// time as a new file. Removes such names: unrecorded conflict names of this job's label whose
// file is the very file of the name they were made from, or holds that file's recorded version.
// Run once per engine, before its first pass.
void remove_unfinished_conflict_names(SyncContext& context);

// The file beside the state file that keeps the versions this engine sent the store and has not
// yet seen recorded: the last extension replaced by "sent". The program asks workspace::JobFiles
// for it. An upload that the store took just before the engine died (or whose reply was lost)
// leaves the store holding a version under a tag the state file never learnt; a download of it
// is then known as this engine's own, not a rival of the user's newer file, while that file is
// the one the upload read (each version keeps which file that was). A version only written
// there ahead of its upload, whose request never went out, is not one the store can hold, and
// counts for nothing.
std::filesystem::path sent_versions_path(const std::filesystem::path& state_path);
// The most versions the file keeps, the oldest going first (and at most 8 of one file).
inline constexpr std::size_t kSentVersionsKept = 256;
// The versions the file's text counts as sent, oldest first. The text is one JSON document per
// line, as they are added to its end (a file written whole by an earlier version is one such
// line): {"sent":[...]} names versions whose requests went out; a line that writes versions ahead
// of their uploads adds "ahead":[...] and "boot", the boot it was written in (fileio::boot_id).
// A version written ahead counts once a later line names it as sent, or when it was written in
// another boot than `boot`: a stop of the system may have lost that line. A line that does not
// read (an addition cut short) holds none; a file's newest versions are kept.
std::vector<SentVersion> parse_sent_versions(std::string_view text, std::string_view boot);
// Keeps the version about to be sent, read from `file`, on disk before it answers
// (StateWriteFailed when it cannot be written): called before the upload's request goes out. A
// version kept already from another file is written again, naming this one. When it has to be
// written, the
// versions `ahead` answers (those the pass expects to send next) are written with it, in one
// line and one flush, as written ahead; context.sent_ahead holds them. When one of those is sent
// in its turn, a line without a flush of its own marks it as sent.
SyncResult<void> remember_sent_version(SyncContext& context, std::string_view relative_path,
                                       const Fingerprint& fingerprint, const std::optional<FileIdentity>& file,
                                       const std::function<std::vector<SentVersion>()>& ahead = {});
// Once the pass is done with its files: the versions written ahead whose uploads did not go out
// are forgotten, and leave the file when it is next written.
void forget_versions_not_sent(SyncContext& context);
// The kept version of the file under `key` with the content of `downloaded`, if there is one read
// from the file `local` surely is (see same_file); none for a file not known.
std::optional<Fingerprint> sent_version(SyncContext& context, std::string_view key, const Fingerprint& downloaded,
                                        const std::optional<FileIdentity>& local);
// After a listing: the kept versions of each file for which `not_taken` (asked once per file key,
// with the object path of its newest version) answers that the store did not take them are
// forgotten, and leave the file when it is next written. A failure of `not_taken` ends the call.
SyncResult<void> forget_sent_versions_not_taken(
    SyncContext& context,
    const std::function<SyncResult<bool>(std::string_view key, std::string_view path)>& not_taken);
// Once the records are on disk: drops the kept versions that a record now holds, and those of
// files recorded since (record_synced_file forgets them only in memory, so that a version stays
// on disk until its record does), writing the file anew when anything changed.
SyncResult<void> settle_sent_versions(SyncContext& context);

// Records a file as in step with the given remote version and saves the state file. The path is
// the object's, as the store spells it; the local file is found by its file key.
SyncResult<void> record_synced_file(SyncContext& context, std::string_view relative_path, std::string_view etag,
                                    const Fingerprint& fingerprint);

// Turns a step's failure into an error row of the pass; fatal failures are passed on.
SyncResult<void> record_sync_error(SyncContext& context, std::string_view relative_path,
                                   const SyncResult<void>& result);

}  // namespace kelpo::sync
