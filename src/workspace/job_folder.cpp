/*
 * Works out which folder belongs to a job kept at Tolvu, makes job folders under a root, and
 * checks the settings for reaching a share. resolve_tolvu_year_folder searches first with at most
 * a year hint, and only when that finds nothing again with the full listing and downloaded
 * markers. make_job_folder walks from the root through customer, year and order, one opened
 * directory at a time, and create_job_folder then records the result in the index. On the way
 * down, a lost share is reported ahead of the step that failed.
 */
#include "workspace/job_folder.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <set>
#include <system_error>

#include "base/fileio.hpp"
#include "places/share.hpp"
#include "places/share_root.hpp"
#include "workspace/folder_search.hpp"
#include "workspace/job_files.hpp"

namespace kelpo::workspace {
namespace {

namespace fs = std::filesystem;

// On a share whose connection is gone (its server went away mid-way), a failed call says that the
// share cannot be reached rather than what the call was about.
std::optional<Error> share_lost(std::string_view root_text, const std::error_code& error, const fs::path& where) {
  // The number is handed on without its category, so only categories whose values are system error
  // numbers may pass; the same number elsewhere would mean something different.
  if (error.category() != std::system_category() && error.category() != std::generic_category()) return std::nullopt;
  auto text = places::lost_share_text(root_text, error.value());
  if (!text) return std::nullopt;
  return Error(std::move(*text), where.string() + ": " + error.message());
}

// "İş klasörü oluşturulamadı: {}" with the system's words for the cause.
std::unexpected<Error> folder_not_made(std::string_view root_text, const std::error_code& error,
                                       const fs::path& where) {
  if (auto lost = share_lost(root_text, error, where)) return std::unexpected(std::move(*lost));
  return fail("İş klasörü oluşturulamadı: " + fileio::system_error_text(error),
              where.string() + ": " + error.message());
}

// Tries to open what exists before making anything. With `may_create_root` false a missing
// customers folder is a failure, so a mistyped share root is never created.
Result<platform::JobFolder> customers_folder(const fs::path& root, std::string_view root_text, bool may_create_root) {
  const fs::path customers = root / kCustomersFolder;
  if (auto found = platform::JobFolder::open(root)) {
    auto dir = found->folder(kCustomersFolder);
    if (dir) return std::move(*dir);
    if (auto lost = share_lost(root_text, dir.error(), customers)) return std::unexpected(std::move(*lost));
  } else if (auto lost = share_lost(root_text, found.error(), root)) {
    return std::unexpected(std::move(*lost));
  }
  if (!may_create_root) return fail(customers.string() + " klasörü bulunamadı. Ağ kök yolunu kontrol edin.");
  std::error_code ec;
  // The result in `ec` is not read: whether the root can be opened next decides, and that error
  // has the details.
  fs::create_directories(root, ec);
  auto root_dir = platform::JobFolder::open(root);
  if (!root_dir)
    return fail(std::string(kLocalCustomersFailed), "open " + root.string() + ": " + root_dir.error().message());
  auto dir = root_dir->folder(kCustomersFolder, true);
  if (!dir)
    return fail(std::string(kLocalCustomersFailed), "create " + customers.string() + ": " + dir.error().message());
  return std::move(*dir);
}

}  // namespace

Result<fs::path> make_job_folder(const fs::path& root, std::string_view root_text, const FolderLocation& location,
                                 bool may_create_root) {
  // Names that do not form a valid job folder path are refused before anything on disk is touched.
  const auto folder = job_folder_path(root, location.entry);
  if (!folder) return folder_not_made(root_text, std::make_error_code(std::errc::invalid_argument), root);
  auto dir = TRY(customers_folder(root, root_text, may_create_root));

  // Each name is looked up in the directory opened the step before, so the order is fixed: for C1,
  // 2024 and A7, the loop opens C1, then 2024 inside it, then A7 inside that.
  const std::string_view parts[] = {location.entry.customer, location.entry.year, location.entry.order};
  for (std::size_t i = 0; i < 3; ++i) {
    // Something that is not a folder (a link included) is never made into one or gone through.
    if (const auto st = dir.stat(parts[i]); st && !S_ISDIR(st->st_mode)) {
      if (i == 2) return fail(folder->string() + " bir klasör değil.");
      return folder_not_made(root_text, std::make_error_code(std::errc::not_a_directory), *folder);
    }
    // An existing folder is opened and a missing one made, so the call can be repeated after a
    // partial failure.
    auto next = dir.folder(parts[i], true);
    if (!next) return folder_not_made(root_text, next.error(), *folder);
    dir = std::move(*next);
  }

  for (std::string_view name : kWorkingSubfolders) {
    if (dir.stat(name)) continue;  // whatever is there stays
    // These two errors mean that something other than a folder holds the name although stat did
    // not report it; it is left alone like anything else already there.
    if (auto made = dir.folder(name, true); !made && made.error() != std::errc::not_a_directory &&
                                            made.error() != std::errc::too_many_symbolic_link_levels) {
      if (auto lost = share_lost(root_text, made.error(), *folder / name)) return std::unexpected(std::move(*lost));
      // Appended piece by piece: g++ 12 warns falsely (restrict) about "text" + temporary when optimising.
      std::string text = "\"";
      text += name;
      text += "\" klasörü oluşturulamadı: ";
      text += fileio::system_error_text(made.error());
      return fail(std::move(text), (*folder / name).string() + ": " + made.error().message());
    }
  }
  return *folder;
}

// The folder is made first and recorded second, so a failed creation leaves no index entry. If
// recording fails, the folder stays on disk and the call can be repeated.
Result<fs::path> create_job_folder(const fs::path& root, const FolderIndex& index, std::string_view root_text,
                                   const JobFolderQuery& query, const FolderLocation& location, bool may_create_root) {
  const fs::path folder = TRY(make_job_folder(root, root_text, location, may_create_root));
  TRY(record_job_folder(index, job_index_key(root_text, query.tenant_id, query.job_id), location.entry));
  return folder;
}

Result<FolderLocation> resolve_tolvu_year_folder(sync::ObjectStore& store, const fs::path& company_root,
                                                 const FolderIndex& index, const JobFolderQuery& query,
                                                 std::stop_token stop) {
  // Both names are brought to their folder form first, since the listed keys are compared with
  // folder names and not with the order's raw texts.
  const std::string customer = TRY(sanitize_folder_name(query.customer_code));
  const std::string order = TRY(sanitize_folder_name(query.order_number));

  // The year Tolvu keeps the order under, from the customer's own folder only: a job recorded
  // in the index keeps its folder, whatever the year.
  std::optional<std::int32_t> year_hint;
  if (!lookup_job_folder(index, kTolvuLabel, query.tenant_id, query.job_id)) {
    const std::string own = std::string(kCustomersFolder) + "/" + customer + "/";
    // A failed listing is no error here: the search below runs without a hint.
    if (auto listed = sync::list_remote_objects(store, own, stop)) {
      std::vector<std::int32_t> years;
      for (const auto& object : *listed)
        if (auto y = listed_year(object.path, customer, order)) years.push_back(*y);
      // A year turns up once for each listed file, so duplicates go before counting: 2024, 2023,
      // 2024 becomes two years and is refused, while 2024, 2024 becomes the hint 2024.
      std::sort(years.begin(), years.end());
      years.erase(std::unique(years.begin(), years.end()), years.end());
      if (years.size() > 1) return fail(several_tolvu_years(order));
      if (!years.empty()) year_hint = years.front();
    }
  }

  auto local = TRY(resolve_job_folder(company_root, index, kTolvuLabel, query, year_hint, true, nullptr));
  if (!local.is_new) return local;

  // Not found: everything under the customers folder is evidence for the search by the order's
  // other names and by markers.
  auto listed = sync::list_remote_objects(store, std::string(kCustomersFolder) + "/", stop);
  // Without the listing there is no further evidence, so the first answer, a new folder, stands.
  if (!listed) return local;
  TolvuListing listing;
  listing.keys.reserve(listed->size());
  for (auto& object : *listed) listing.keys.push_back(std::move(object.path));

  std::error_code ec;
  // Markers are downloaded straight into this folder, so it has to exist before the loop.
  fs::create_directories(company_root, ec);
  const auto candidates = TRY(collect_folder_candidates(company_root, query, &listing));
  // The set only borrows the texts in `listing.keys`, which must not change while it is in use.
  const std::set<std::string_view> keys(listing.keys.begin(), listing.keys.end());
  // The job id names the temporary file: only the UUID shape keeps it a plain name in the root.
  if (is_uuid_shape(query.job_id)) {
    const fs::path temp = JobFiles(company_root, query.job_id).marker_temp();
    for (const auto& c : candidates) {
      // Only candidates that are not on disk need their marker fetched from Tolvu.
      if (is_job_directory(company_root, c.entry)) continue;
      const std::string prefix = job_prefix(c.entry);
      const std::string marker_key = prefix + std::string(kMarkerName);
      if (!keys.contains(marker_key)) continue;
      auto downloaded = store.download_remote_object(marker_key, temp, {}, stop);
      // A failed download leaves no verdict for this prefix. The same temporary file serves every
      // candidate, so it is read here before being removed.
      if (downloaded) listing.markers[prefix] = read_marker(temp, query.tenant_id, query.job_id);
      fs::remove(temp, ec);
    }
  }
  return resolve_job_folder(company_root, index, kTolvuLabel, query, year_hint, true, &listing);
}

// The root comes first because its server is the key to the stored password. A user name without a
// stored password is refused; with neither, access is returned without a password.
Result<NetworkAccess> network_settings_check(platform::CredentialStore& credentials, std::string_view network_root,
                                             std::string_view network_user) {
  auto root = TRY(places::normalize_network_root(network_root));
  std::string user = TRY(places::check_share_user(network_user));
  auto stored = TRY(places::read_network_password(credentials, root.server));
  if (!user.empty() && !stored) return fail(std::string(kNoStoredSharePassword));
  // `root` is moved away here, so its server has to be read before this line.
  NetworkAccess access{std::move(root), std::move(user), std::nullopt};
  if (stored) access.password = std::move(stored->password);
  return access;
}

std::int32_t current_local_year() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  // tm_year counts from 1900, so 124 gives 2024.
  return local.tm_year + 1900;
}

}  // namespace kelpo::workspace
