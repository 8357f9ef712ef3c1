#pragma once
// Making a job's folder with its working subfolders and recording it in the folder index, the
// year-folder resolution against what Tolvu already holds, and the check of the network
// settings before a job is opened on a share.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/secret.hpp"
#include "places/share_root.hpp"
#include "platform/credentials.hpp"
#include "sync/object_store.hpp"
#include "workspace/folder_search.hpp"

namespace kelpo::workspace {

inline constexpr std::string_view kTolvuLabel = "tolvu";
inline constexpr std::string_view kLocalCustomersFailed = "Yerel iş klasörü hazırlanamadı.";
inline constexpr std::string_view kNoStoredSharePassword = "Ağ klasörü şifresi kayıtlı değil. Ayarlar'dan girin.";

// Created in every job folder, in this order, when missing.
inline constexpr std::string_view kWorkingSubfolders[] = {
    "01 - Gelen Dosyalar",   "02 - Tasarım Çalışmaları", "03 - Müşteri Onayı",
    "04 - Baskıya Hazır",    "05 - Üretim Dosyaları",    "06 - Teslim",
    "99 - Eski Versiyonlar",
};

// Makes the location's folder below root \ "Müşteriler" (which is made only with
// `may_create_root`), adds the missing working subfolders and answers its path. Nothing is
// created through a symbolic link. `root_text` names the root as the user knows it: on a share
// whose connection went, a failure reads as the share not reached.
Result<std::filesystem::path> make_job_folder(const std::filesystem::path& root, std::string_view root_text,
                                              const FolderLocation& location, bool may_create_root);

// make_job_folder, then the folder recorded in the index under the job's key.
Result<std::filesystem::path> create_job_folder(const std::filesystem::path& root, const FolderIndex& index,
                                                std::string_view root_text, const JobFolderQuery& query,
                                                const FolderLocation& location, bool may_create_root);

// The job's folder in the company's cache folder, with Tolvu's evidence: first the year under
// which the customer's own folder in Tolvu holds the order's folder (not asked for a job in the
// index), then, when nothing is found locally, every listed key and the markers of the remote
// candidates. Failed listings and downloads only take evidence away.
Result<FolderLocation> resolve_tolvu_year_folder(sync::ObjectStore& store, const std::filesystem::path& company_root,
                                                 const FolderIndex& index, const JobFolderQuery& query,
                                                 std::stop_token stop = {});

// The validated network settings with the stored share password.
struct NetworkAccess {
  places::NetworkRoot root;  // its server names the stored password
  std::string user;          // from the settings; may be empty
  std::optional<Secret> password;
};

// From the settings' network root and user name, each taken as the settings form takes it; the
// password comes from the credential store.
Result<NetworkAccess> network_settings_check(platform::CredentialStore& credentials, std::string_view network_root,
                                             std::string_view network_user);

// The year of today's date in the computer's time zone.
std::int32_t current_local_year();

}  // namespace kelpo::workspace
