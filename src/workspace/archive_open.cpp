/*
 * Brings an order's files into the local cache and shows the folder, leaving the active job as it
 * is. The entry point first answers for an order that is already active, then confirms the company
 * and order, and from there either searches the network share or works in the cache. In the cache,
 * the located folder entry drives the fetch: the remote listing is filtered down to free places,
 * and each object passes through a temporary file, a rename and a read-only step before its record
 * is written. The records lock is held only around that last write.
 */
#include "workspace/archive_open.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "account/companies.hpp"
#include "account/order_lookup.hpp"
#include "account/order_summary.hpp"
#include "account/tolvu.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"
#include "places/drives.hpp"
#include "platform/diagnostics.hpp"
#include "platform/files.hpp"
#include "sync/fingerprint.hpp"
#include "sync/names.hpp"
#include "workspace/archive_records.hpp"
#include "workspace/job_drive.hpp"
#include "workspace/job_folder.hpp"
#include "workspace/network_job.hpp"

namespace kelpo::workspace {
namespace {

namespace fs = std::filesystem;

// Gives what follows the last slash, so "a/b/c.pdf" becomes "c.pdf"; a key without a slash comes
// back whole.
std::string_view last_part(std::string_view key) {
  const auto slash = key.rfind('/');
  return slash == std::string_view::npos ? key : key.substr(slash + 1);
}

// The folder holding the file `relative` below the order's folder, reached (and with `create`
// made) one checked name at a time, never through a link; the file's own name beside it.
platform::FileResult<platform::JobFolder> parent_of(const fs::path& company_cache, const JobFolderEntry& folder,
                                                    const std::vector<std::string>& parts, bool create) {
  // The path itself is dropped here: the call only refuses an entry from which no folder path can
  // be formed, before its fields are used as folder names.
  if (!job_folder_path(company_cache, folder))
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  auto dir = platform::JobFolder::open(company_cache);
  std::vector<std::string_view> names{kCustomersFolder, folder.customer, folder.year, folder.order};
  // The last part is the file's own name and is left to the caller: for {"a", "b.pdf"} only "a"
  // joins the four fixed levels. Writing i + 1 < size also keeps an empty list from wrapping
  // around.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) names.push_back(parts[i]);
  for (std::string_view name : names) {
    // Looks at the result of the step before, the opening of the cache folder included. The error
    // of the last step leaves through the return after the loop.
    if (!dir) return dir;
    dir = dir->folder(name, create);
  }
  return dir;
}

// Whether the place of the file is taken by anything, or cannot be told apart from taken.
bool place_taken(const fs::path& company_cache, const JobFolderEntry& folder, const std::vector<std::string>& parts) {
  // Opened without creating, so that filtering a listing makes no folders.
  auto parent = parent_of(company_cache, folder, parts, false);
  // When a folder on the way is missing, the file cannot be there and its place is free. Another
  // error, such as a refused permission, counts as taken, and the object is then not fetched.
  if (!parent) return parent.error() != std::errc::no_such_file_or_directory;
  auto st = parent->stat(parts.back());
  return st || st.error() != std::errc::no_such_file_or_directory;
}

// A new temporary file in the company's "archive.tmp" folder, never one that was there.
struct TempFile {
  platform::JobFolder folder;
  std::string name;
  fs::path path;
};
// Tries 0.kelpo-part, 1.kelpo-part and so on until a name can be newly created. Only "file exists"
// leads to the next number; another error ends the search at once, and so does a number above
// 100000. The open folder travels with the result because the caller renames or removes the file
// through it.
platform::FileResult<TempFile> new_temp_file(const fs::path& company_cache) {
  std::error_code ec;
  fs::create_directories(company_cache / "archive.tmp", ec);
  auto folder = platform::JobFolder::open(company_cache / "archive.tmp");
  if (!folder) return std::unexpected(folder.error());
  for (unsigned n = 0;; ++n) {
    std::string name = std::to_string(n) + ".kelpo-part";
    auto created = folder->create_new(name, 0600);
    if (created) return TempFile{std::move(*folder), name, company_cache / "archive.tmp" / name};
    if (created.error() != std::errc::file_exists || n > 100000) return std::unexpected(created.error());
  }
}

// The file as fetched, made read-only, with its fingerprint for the record.
std::optional<sync::Fingerprint> seal_file(const platform::JobFolder& parent, std::string_view name) {
  // One open descriptor serves both the fingerprint and the mode change, so both concern the same
  // file even if the name is replaced meanwhile.
  auto file = parent.open_read(name);
  if (!file) return std::nullopt;
  auto fingerprint = sync::fingerprint_fd(file->get());
  struct stat st {};
  // Clearing the write bits turns mode 0600 into 0400. The modification time does not change with
  // the mode, so the fingerprint taken just before still fits the file.
  if (fingerprint && ::fstat(file->get(), &st) == 0 && S_ISREG(st.st_mode))
    (void)::fchmod(file->get(), st.st_mode & 07555);
  return fingerprint;
}

}  // namespace

std::string archive_download_failed(std::string_view key) { return std::string(key) + " indirilemedi."; }

std::vector<ArchiveDownload> collect_archive_downloads(const std::vector<sync::RemoteObject>& listed,
                                                       const fs::path& company_cache, const JobFolderEntry& folder) {
  // With a prefix of "p/", the key "p/sub/a.pdf" yields the relative path "sub/a.pdf", while "p/"
  // alone names nothing below the order and is passed over.
  const std::string prefix = job_prefix(folder);
  std::vector<ArchiveDownload> out;
  for (const auto& item : listed) {
    // A key outside the order's prefix is never used, whatever the listing holds.
    if (!item.path.starts_with(prefix) || item.path.size() == prefix.size()) continue;
    // Keys ending in a slash stand for folders, not files. The name check has to come before the
    // split, because the parts are then used as local folder and file names.
    if (item.path.ends_with('/') || !sync::validate_file_name(item.path)) continue;
    std::string relative = item.path.substr(prefix.size());
    if (place_taken(company_cache, folder, sync::split_relative_path(relative))) continue;
    out.push_back({item.path, std::move(relative)});
  }
  return out;
}

Result<std::uint64_t> fetch_archive_files(sync::ObjectStore& store, const ArchiveRecordsAccess& records,
                                          const fs::path& company_cache, const JobFolderEntry& folder,
                                          const ArchiveProgress& progress, std::stop_token stop) {
  auto listed = sync::list_remote_objects(store, job_prefix(folder), stop);
  if (!listed) return fail(std::string(kArchiveListFailed), sync::sync_error_message(listed.error()));
  const auto downloads = collect_archive_downloads(*listed, company_cache, folder);
  // Fixed before the loop, so progress keeps one total throughout and a copy dropped later still
  // counts in the answer.
  const std::uint64_t total = downloads.size();
  const auto report = [&](std::uint64_t done, std::string_view file) {
    if (progress) progress(done, total, file);
  };

  std::error_code ec;
  // The walk to a file's folder starts by opening the company cache and does not make it, so it
  // has to exist by then. With nothing to fetch, no folder is left behind.
  if (total > 0) fs::create_directories(company_cache, ec);
  for (std::uint64_t i = 0; i < total; ++i) {
    const ArchiveDownload& item = downloads[i];
    // Reported before the transfer with the number already finished: three files give 0, 1 and 2
    // of 3, and the closing report gives 3 of 3.
    report(i, last_part(item.key));
    const auto parts = sync::split_relative_path(item.relative);
    // The target folder is made before the download, so a folder that cannot be made costs no
    // transfer.
    auto parent = parent_of(company_cache, folder, parts, true);
    if (!parent) return fail(std::string(kArchiveFolderCreateFailed), parent.error().message());

    auto temp = new_temp_file(company_cache);
    if (!temp) return fail(archive_download_failed(item.key), temp.error().message());
    auto etag = store.download_remote_object(item.key, temp->path, {}, stop);
    // The first failed download ends the run. Files placed earlier stay with their records, and a
    // later run skips them because their places are taken.
    if (!etag) {
      (void)temp->folder.remove(temp->name);
      return fail(archive_download_failed(item.key), sync::sync_error_message(etag.error()));
    }
    // Never over a file that turned up meanwhile: that one stays, the copy goes.
    if (auto moved = temp->folder.rename_new(temp->name, *parent, parts.back()); !moved) {
      if (moved.error() == std::errc::file_exists) {
        (void)temp->folder.remove(temp->name);
        // No record is written for the file that turned up: its content did not come from this
        // download, and a record would let activation treat it as synced.
        continue;
      }
      return fail(std::string(kArchivePlaceFailed), moved.error().message());
    }

    // From here on, a failure no longer undoes the fetch: the file stays in place and is counted,
    // only without a record.
    const auto records_path = records.computer.data.archive_readonly();
    if (!records_path) continue;
    const auto fingerprint = seal_file(*parent, parts.back());
    if (!fingerprint) continue;
    // Adding a record reads the whole list and writes it back, so two writers at once could lose
    // each other's entries. Taking the lock for each file leaves it free during the downloads.
    std::lock_guard hold(records.records_lock);
    // Size and time are those of the file in its final place. The take-over compares them with the
    // file it finds later and passes over one that differs.
    if (auto added = add_archive_record(records.computer.data, *records_path,
                                        {item.key, *etag, fingerprint->size, fingerprint->mtime_ms});
        !added)
      platform::append_diagnostic(records.computer.data, "archive record not written: " + added.error().detail);
  }
  if (total > 0) report(total, "");
  return total;
}

Result<ArchiveOpened> archive_open(Workspace& w, const ArchiveEnv& env, std::string_view tenant_id,
                                   std::string_view job_id, const std::optional<std::string>& confirm_folder) {
  // Comes before the id checks and the account calls, so showing the active job needs neither.
  if (const auto active = active_job_snapshot(w); active && active->job_id == job_id) {
    const DriveStatus drive = active_job_folder(w, env.computer.drives);
    // Gives "Y:" when the letter is Y and points at the job folder, otherwise the folder's path.
    std::string place = drive.letter && drive.matches ? *drive.letter + ":" : active->folder;
    if (env.opener) env.opener(place);
    return ArchiveOpened{std::move(place), 0, std::nullopt};
  }
  // The company id becomes a folder name below the cache further down, so its shape is checked
  // before it is used.
  if (!is_uuid_shape(tenant_id) || !is_uuid_shape(job_id)) return fail(std::string(account::kInvalidJobId));
  const account::DiagnosticLog log = [&env](std::string_view line) {
    platform::append_diagnostic(env.computer.data, line);
  };
  auto session = account::company_client(env.auth, tenant_id, log);
  if (!session) return fail(std::move(session.error().text));
  const account::TenantClient tenant{session->client, std::string(tenant_id)};
  // The order lookup confirms the company's access once more, as activation's does.
  const account::OrderInfo info = TRY(account::fetch_order_info(env.auth, log, tenant_id, job_id));
  if (!info.customer_code) return fail(std::string(kArchiveNoCustomerCode));

  // Both storage routes below search with this same query.
  const JobFolderQuery query{
      .order_year = info.order_year,
      .tenant_id = std::string(tenant_id),
      .job_id = std::string(job_id),
      .order_number = info.order_number,
      .customer_code = *info.customer_code,
      .previous_customer_codes = info.previous_customer_codes,
      .previous_order_numbers = info.previous_order_numbers,
      .confirm_folder = confirm_folder,
      .current_year = current_local_year(),
  };
  // Read before the storage choice, so a failure here ends either route.
  const FolderIndex index = TRY(job_folder_index(env.computer.data));
  if (const ActivationSettings settings = env.read_settings(); settings.storage == StorageMode::network) {
    // On the share the folder is only looked up: nothing is fetched, made or recorded.
    NetworkAccess access =
        TRY(network_settings_check(env.computer.credentials, settings.network_root, settings.network_user));
    const NetworkJobInput input{query, access.root, access.user, std::move(access.password), 'Y'};
    Result<fs::path> found;
    // Exceptions from the search become an ordinary failure with their text as detail. A failure
    // that the search returns keeps its own text and leaves through TRY below.
    try {
      found = locate_archive_folder({env.computer, env.cleanup_keys}, input);
    } catch (const std::exception& ex) {
      return fail(std::string(kArchiveSearchFailed), ex.what());
    }
    ArchiveOpened opened{text::to_utf8_lossy(TRY(std::move(found)).string()), 0, std::nullopt};
    if (env.opener) env.opener(opened.folder);
    // The setting is read again after the search, so on this route the note appears only if
    // storage was switched to Tolvu meanwhile.
    if (env.read_settings().storage == StorageMode::tolvu) opened.note = std::string(kArchiveNote);
    return opened;
  }

  account::TolvuStore store(tenant);
  const fs::path company_cache = TRY(places::cache_dir(env.computer.data)) / std::string(tenant_id);
  const FolderLocation location = TRY(resolve_tolvu_year_folder(store, company_cache, index, query));
  // A location the search calls new may still be held in Tolvu alone: its files decide, and
  // without any the folder is not found below.
  const std::uint64_t downloaded =
      TRY(fetch_archive_files(store, {env.computer, env.records_lock}, company_cache, location.entry, env.progress));
  // Checked after the fetch, because the fetch may be what makes the folder.
  if (!is_job_directory(company_cache, location.entry)) return fail(std::string(kArchiveFolderNotFound));
  const auto path = job_folder_path(company_cache, location.entry);
  if (!path) return fail(std::string(kArchiveFolderNotFound));

  ArchiveOpened opened{text::to_utf8_lossy(path->string()), downloaded, std::nullopt};
  if (env.opener) env.opener(opened.folder);
  if (env.read_settings().storage == StorageMode::tolvu) opened.note = std::string(kArchiveNote);
  return opened;
}

}  // namespace kelpo::workspace
