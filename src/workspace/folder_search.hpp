#pragma once
// Which folder under a root (the company's folder in the local cache, or a share root) is a
// job's folder, or where its new folder belongs. Tried in order: the folder index, the folder
// for the order's current names and year, the year folders holding the order's folder, then the
// order's previous customer codes and numbers and every other customer folder. Markers decide
// between candidates; an unsure search refuses, and a folder under another customer needs the
// user's confirmation. Only reads: nothing is created or recorded here.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "workspace/folder_index.hpp"
#include "workspace/folder_names.hpp"

namespace kelpo::workspace {

inline constexpr std::string_view kConfirmPrefix = "ONAY_GEREKLI:";
inline constexpr std::string_view kYearInvalid = "İş yılı geçersiz.";
inline constexpr std::string_view kNoticeCustomerChanged = "Müşteri kodu değişti; klasör eski yerinde";
inline constexpr std::string_view kNoticeOldPlace = "İş klasörü eski yerinde kullanılıyor (yıl ya da iş no değişti).";
inline constexpr std::string_view kNoticeOtherYear =
    "İş klasörü sipariş yılından farklı bir yıl klasöründe; eski yerinde kullanılıyor.";

// The refusal when Tolvu keeps the order under more than one year.
std::string several_tolvu_years(std::string_view order);

// What the search knows of the job.
struct JobFolderQuery {
  std::optional<std::int32_t> order_year;  // counts only within 2000 to 2999
  std::string tenant_id;
  std::string job_id;
  std::string order_number;
  std::string customer_code;
  std::vector<std::string> previous_customer_codes;
  std::vector<std::string> previous_order_numbers;
  std::optional<std::string> confirm_folder;  // the folder the user confirmed
  std::int32_t current_year = 0;              // today's local year
};

// What Tolvu holds: the keys under "Müşteriler/" and the verdicts on remote markers by folder
// prefix "Müşteriler/customer/year/order/".
struct TolvuListing {
  std::vector<std::string> keys;
  std::map<std::string, MarkerState, std::less<>> markers;
};

struct FolderLocation {
  JobFolderEntry entry;
  std::filesystem::path folder;
  std::optional<std::string> notice;
  bool exists = false;  // a directory now
  bool is_new = false;  // nothing was found: the job's new folder belongs here
};

struct FolderCandidate {
  int kind = 0;  // 0: under the current or a previous customer code; 1: under another customer
  JobFolderEntry entry;
  friend bool operator==(const FolderCandidate&, const FolderCandidate&) = default;
};

// The year folders of root \ "Müşteriler" \ customer holding the order folder: none, one, or a
// failure naming the years when there are several.
Result<std::optional<std::int32_t>> find_year_folder(const std::filesystem::path& root, std::string_view customer,
                                                     std::string_view order);

// The year of a listed key "Müşteriler/customer/yyyy/order[/...]", if it is one.
std::optional<std::int32_t> listed_year(std::string_view key, std::string_view customer, std::string_view order);

// The candidate folders for the order's current and previous names, known customers first.
Result<std::vector<FolderCandidate>> collect_folder_candidates(const std::filesystem::path& root,
                                                               const JobFolderQuery& query,
                                                               const TolvuListing* listing);

Result<std::optional<FolderLocation>> search_folder_candidates(const std::filesystem::path& root,
                                                               const JobFolderQuery& query,
                                                               const TolvuListing* listing);

// The whole search. `trust_index` answers an index entry even when its folder is missing.
Result<FolderLocation> resolve_job_folder(const std::filesystem::path& root, const FolderIndex& index,
                                          std::string_view root_text, const JobFolderQuery& query,
                                          std::optional<std::int32_t> year_hint, bool trust_index,
                                          const TolvuListing* listing);

}  // namespace kelpo::workspace
