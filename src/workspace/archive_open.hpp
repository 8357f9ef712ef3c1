#pragma once
// Opening another order's folder for looking only: in the local cache the order's files that are
// not there yet are fetched from Tolvu, made read-only and recorded in the archive record file
// (so that activating the order later takes them over instead of uploading them again); no job
// folder, marker, sync or drive letter is made for it. Then the folder is shown.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "account/auth_state.hpp"
#include "base/error.hpp"
#include "platform/data_folder.hpp"
#include "platform/drives.hpp"
#include "sync/object_store.hpp"
#include "workspace/activation.hpp"
#include "workspace/folder_index.hpp"
#include "workspace/workspace.hpp"

namespace kelpo::workspace {

inline constexpr std::string_view kArchiveNote =
    "Tolvu'dan yalnız görüntüleme için indirildi; bu klasördeki değişiklikler iş aktif yapılmadıkça Tolvu'a "
    "gönderilmez.";
inline constexpr std::string_view kArchiveNoCustomerCode = "Müşteri kodu Paltrex'tan alınamadı; iş klasörü aranamıyor.";
inline constexpr std::string_view kArchiveFolderNotFound = "Bu işin klasörü bulunamadı.";
inline constexpr std::string_view kArchiveListFailed = "Tolvu'dan dosya listesi alınamadı.";
inline constexpr std::string_view kArchiveFolderCreateFailed = "Yerel önbellek klasörü oluşturulamadı.";
inline constexpr std::string_view kArchivePlaceFailed = "İndirilen dosya yerine konamadı.";
// "{key} indirilemedi."
std::string archive_download_failed(std::string_view key);

// Where a download comes from and where it goes: the object key and its path below the order's
// folder, in the key's own letters.
struct ArchiveDownload {
  std::string key;
  std::string relative;
  friend bool operator==(const ArchiveDownload&, const ArchiveDownload&) = default;
};

// The listed objects still to fetch, in listing order: only keys under the order's prefix that
// name a file by the key rule, and only where nothing is at the local place yet.
std::vector<ArchiveDownload> collect_archive_downloads(const std::vector<sync::RemoteObject>& listed,
                                                       const std::filesystem::path& company_cache,
                                                       const JobFolderEntry& folder);

// done, total, the file's name (empty in the closing report).
using ArchiveProgress = std::function<void(std::uint64_t done, std::uint64_t total, std::string_view file)>;

struct ArchiveRecordsAccess {
  const UserPlatform& computer;
  std::mutex& records_lock;
};

// Fetches the order's missing files into its folder (below the company cache: "Müşteriler",
// customer, year, order). Each download goes to a new temporary file of the company's "archive.tmp" folder and
// is moved into place only when the place is still free; a file that appeared meanwhile stays
// and the copy is dropped. Answers the number of files fetched (also those dropped that way).
Result<std::uint64_t> fetch_archive_files(sync::ObjectStore& store, const ArchiveRecordsAccess& records,
                                          const std::filesystem::path& company_cache, const JobFolderEntry& folder,
                                          const ArchiveProgress& progress, std::stop_token stop = {});

struct ArchiveOpened {
  std::string folder;
  std::uint64_t downloaded = 0;
  std::optional<std::string> note;
};

struct ArchiveEnv {
  account::Auth& auth;
  const UserPlatform& computer;
  CleanupKeys& cleanup_keys;
  std::mutex& records_lock;
  std::function<ActivationSettings()> read_settings;
  ArchiveProgress progress;
  Opener opener;
};

// The command's work once the set-up is complete. The active job itself is only shown.
Result<ArchiveOpened> archive_open(Workspace& workspace, const ArchiveEnv& env, std::string_view tenant_id,
                                   std::string_view job_id, const std::optional<std::string>& confirm_folder);

}  // namespace kelpo::workspace
