/*
 * Finds the folder of a job below a root, or settles the place for a new one. resolve_job_folder
 * tries the index entry, then the folder under the current names, then older names and other
 * customer folders through search_folder_candidates, and answers with a new place only when all of
 * these give nothing. Markers decide between candidates: one of this job wins, one of another job
 * drops out, and several unmarked ones end in an error instead of a guess. Nothing here creates a
 * folder or records an entry.
 */
#include "workspace/folder_search.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "places/drives.hpp"
#include "platform/files.hpp"

namespace kelpo::workspace {
namespace {

namespace fs = std::filesystem;

std::string other_jobs_folder(const fs::path& folder) {
  return folder.string() +
         " klasörü başka bir siparişe ait görünüyor; dokunulmadı. Müşteri kodunu ve iş numarasını Paltrex'ta kontrol "
         "edin.";
}

bool year_counts(std::optional<std::int32_t> year) { return year && *year >= 2000 && *year <= 2999; }

// Opens a folder below the root, one name at a time, never through a symbolic link.
platform::FileResult<platform::JobFolder> open_below(const fs::path& root,
                                                     std::initializer_list<std::string_view> parts) {
  // The parts are not checked here as open_job_folder checks them, so they should already be
  // folder names.
  auto dir = platform::JobFolder::open(root);
  for (std::string_view part : parts) {
    if (!dir) return dir;
    dir = dir->folder(part);
  }
  return dir;
}

// The names of the sub-folders (not links to folders) of an open folder; none when it cannot be
// listed.
std::optional<std::vector<std::string>> subfolder_names(const platform::JobFolder& dir) {
  auto entries = dir.entries();
  if (!entries) return std::nullopt;
  std::vector<std::string> names;
  for (auto& e : *entries)
    if (e.kind == platform::EntryKind::folder) names.push_back(std::move(e.name));
  return names;
}

bool has_subfolder(const platform::JobFolder& dir, std::string_view a, std::string_view b) {
  auto first = dir.folder(a);
  return first && first->folder(b).has_value();
}

// The marker verdict of a folder that is a directory; none when it is not one.
std::optional<MarkerState> local_state(const fs::path& root, const JobFolderEntry& entry, const JobFolderQuery& q) {
  // No value means that there is no folder to open, while MarkerState::none means a folder without
  // a marker. The callers rely on the difference: the search asks the listing only in the first
  // case.
  auto folder = open_job_folder(root, entry);
  if (!folder) return std::nullopt;
  return read_marker_at(*folder, q.tenant_id, q.job_id);
}

fs::path folder_of(const fs::path& root, const JobFolderEntry& entry) {
  // Every entry here is made of checked names; an unchecked one names nothing.
  return job_folder_path(root, entry).value_or(fs::path());
}

// The current name first (its refusal fails the search), then each usable previous one once.
Result<std::vector<std::string>> folder_name_candidates(std::string_view current,
                                                        const std::vector<std::string>& previous) {
  // The current name is thus at the front, where collect_folder_candidates takes it from.
  std::vector<std::string> names{TRY(sanitize_folder_name(current))};
  for (const auto& p : previous) {
    auto name = sanitize_folder_name(p);
    // Different texts can give one name, as "A/1" and "A-1" do, and the search should try it once.
    // A previous name that is refused is skipped, not an error.
    if (name && std::find(names.begin(), names.end(), *name) == names.end()) names.push_back(std::move(*name));
  }
  return names;
}

// The customer folders on disk and in the listing, in byte order; only names that are their own
// folder names.
std::vector<std::string> customer_folder_names(const fs::path& root, const TolvuListing* listing) {
  std::vector<std::string> names;
  // A customers folder that cannot be opened or listed adds no names; the listing may still supply
  // some.
  if (auto dir = open_below(root, {kCustomersFolder}))
    if (auto listed = subfolder_names(*dir))
      for (auto& name : *listed)
        if (is_clean_folder_name(name)) names.push_back(std::move(name));
  if (listing) {
    for (std::string_view key : listing->keys) {
      const auto first = key.find('/');
      if (first == std::string_view::npos || key.substr(0, first) != kCustomersFolder) continue;
      const auto second = key.find('/', first + 1);
      // The second '/' is required, so an object lying directly in the customers folder is not
      // taken for a customer. "Müşteriler/ACME/2024/1001/a.pdf" gives "ACME".
      if (second == std::string_view::npos) continue;
      const std::string name(key.substr(first + 1, second - first - 1));
      if (is_clean_folder_name(name) && std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(name);
    }
  }
  // Sorting keeps the order of the candidates, and so which of several matches comes first,
  // independent of the order the disk lists them in.
  std::sort(names.begin(), names.end());
  return names;
}

// Gathers candidates for one search. It holds references to the root, the query and the two
// current names, so it must not outlive the vectors in collect_folder_candidates that own those
// names. The listing may be null.
struct CandidateSearch {
  const fs::path& root;
  const JobFolderQuery& query;
  const TolvuListing* listing;
  const std::string& current_customer;
  const std::string& current_order;
  std::vector<FolderCandidate> found;

  // A folder that was already found keeps its first kind. The known names are searched first, so
  // the wider second pass cannot turn a kind 0 folder into kind 1, which would need a
  // confirmation.
  void add(int kind, JobFolderEntry entry) {
    for (const auto& c : found)
      if (c.entry == entry) return;
    found.push_back(FolderCandidate{kind, std::move(entry)});
  }

  Result<void> look_for(int kind, const std::string& customer, const std::string& order) {
    // The pair of current names is left out because resolve_job_folder has dealt with it before it
    // starts the search.
    if (customer == current_customer && order == current_order) return {};
    // Several year folders on disk for one pair fail here, and TRY ends the whole search with that
    // error.
    if (auto year = TRY(find_year_folder(root, customer, order))) add(kind, {customer, std::to_string(*year), order});
    if (listing) {
      std::vector<std::int32_t> years;
      for (const auto& key : listing->keys)
        if (auto y = listed_year(key, customer, order)) years.push_back(*y);
      // Each key below a job folder repeats its year, so duplicates go before the count: 2024,
      // 2023, 2024 becomes 2023, 2024, which is two years and fails.
      std::sort(years.begin(), years.end());
      years.erase(std::unique(years.begin(), years.end()), years.end());
      if (years.size() > 1) return fail(several_tolvu_years(order));
      // When the listed year differs from the one on disk, both become candidates and the markers
      // have to decide.
      if (years.size() == 1) add(kind, {customer, std::to_string(years[0]), order});
    }
    return {};
  }
};

std::string old_names_notice(const JobFolderEntry& e) {
  return "İş klasörü eski kod/numarayla bulundu ve eski yerinde kullanılıyor: " + e.customer + "\\" + e.year + "\\" +
         e.order + ".";
}

Result<FolderLocation> accept(const fs::path& root, const FolderCandidate& c) {
  // A folder under a year we would never make is no job folder of ours.
  const auto year = std::stoi(c.entry.year);
  // find_year_folder and listed_year take any four digits, so a folder under "1999" can get this
  // far and fails the search here.
  if (!year_counts(year)) return fail(std::string(kYearInvalid));
  const fs::path folder = folder_of(root, c.entry);
  const bool exists = is_job_directory(root, c.entry);
  return FolderLocation{c.entry, folder, old_names_notice(c.entry), exists, false};
}

}  // namespace

std::string several_tolvu_years(std::string_view order) {
  return std::string(order) + " için Tolvu'da birden çok yıl klasörü var; hangisinin kullanılacağı belirsiz.";
}

Result<std::optional<std::int32_t>> find_year_folder(const fs::path& root, std::string_view customer,
                                                     std::string_view order) {
  auto dir = open_below(root, {kCustomersFolder, customer});
  // A customer folder that cannot be opened or listed counts as having no year, not as an error.
  if (!dir) return std::nullopt;
  const auto names = subfolder_names(*dir);
  if (!names) return std::nullopt;
  std::vector<std::int32_t> years;
  // A year counts only when it holds a folder for this order.
  for (const auto& name : *names)
    if (is_year_name(name) && has_subfolder(*dir, name, order)) years.push_back(std::stoi(name));
  if (years.empty()) return std::nullopt;
  if (years.size() == 1) return years[0];
  std::sort(years.begin(), years.end());
  std::string list;
  for (auto y : years) list += (list.empty() ? "" : ", ") + std::to_string(y);
  return fail(std::string(order) + " için birden çok yıl klasörü var (" + list +
              "); hangisinin kullanılacağı belirsiz.");
}

std::optional<std::int32_t> listed_year(std::string_view key, std::string_view customer, std::string_view order) {
  std::string_view parts[4];
  std::string_view rest = key;
  // Splits off the first four parts; the fourth may end the key or be followed by more.
  // "Müşteriler/ACME/2024/1001/a.pdf" gives 2024 for customer "ACME" and order "1001", and a key
  // with fewer than four parts gives none.
  for (int i = 0; i < 4; ++i) {
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) {
      if (i < 3) return std::nullopt;
      parts[i] = rest;
    } else {
      parts[i] = rest.substr(0, slash);
      rest.remove_prefix(slash + 1);
    }
  }
  if (parts[0] != kCustomersFolder || parts[1] != customer || !is_year_name(parts[2]) || parts[3] != order)
    return std::nullopt;
  return std::stoi(std::string(parts[2]));
}

Result<std::vector<FolderCandidate>> collect_folder_candidates(const fs::path& root, const JobFolderQuery& query,
                                                               const TolvuListing* listing) {
  const auto customers = TRY(folder_name_candidates(query.customer_code, query.previous_customer_codes));
  const auto orders = TRY(folder_name_candidates(query.order_number, query.previous_order_numbers));
  CandidateSearch search{root, query, listing, customers.front(), orders.front(), {}};
  for (const auto& c : customers)
    for (const auto& o : orders) TRY(search.look_for(0, c, o));
  // Here the customer folder may have a name the query does not know, so only the order name ties
  // it to the job. That is why these candidates get kind 1.
  for (const auto& c : customer_folder_names(root, listing))
    for (const auto& o : orders) TRY(search.look_for(1, c, o));
  return std::move(search.found);
}

Result<std::optional<FolderLocation>> search_folder_candidates(const fs::path& root, const JobFolderQuery& query,
                                                               const TolvuListing* listing) {
  const auto candidates = TRY(collect_folder_candidates(root, query, listing));
  // Kind 1 gets its turn only when kind 0 has neither a match nor an unmarked folder.
  for (int kind : {0, 1}) {
    std::vector<const FolderCandidate*> matched;
    std::vector<const FolderCandidate*> unmarked;
    for (const auto& c : candidates) {
      if (c.kind != kind) continue;
      auto state = local_state(root, c.entry, query);
      // A folder that is not on this disk takes its verdict from the listing's markers. Without
      // one there it stays none and counts as unmarked.
      if (!state) {
        state = MarkerState::none;
        if (listing)
          if (auto it = listing->markers.find(job_prefix(c.entry)); it != listing->markers.end()) state = it->second;
      }
      // Candidates marked for another job enter neither list, so they are passed over without an
      // error.
      if (*state == MarkerState::this_job) matched.push_back(&c);
      if (*state == MarkerState::none) unmarked.push_back(&c);
    }
    // A marker of this job settles it, even beside unmarked folders; of several matches the first
    // one found is used.
    if (!matched.empty()) return TRY(accept(root, *matched.front()));
    if (unmarked.empty()) continue;
    if (unmarked.size() > 1) {
      std::string list;
      for (const auto* c : unmarked) list += (list.empty() ? "" : "; ") + folder_of(root, c->entry).string();
      return fail("Bu iş için birden çok olası klasör bulundu (" + list +
                  "); hangisinin kullanılacağı belirsiz, dokunulmadı.");
    }
    const FolderCandidate& only = *unmarked.front();
    const fs::path folder = folder_of(root, only.entry);
    // Known names are taken without asking. A folder under another customer name needs
    // confirm_folder to name the same location; otherwise the call fails with kConfirmPrefix and
    // the path, which a later call can pass back as the confirmation.
    if (kind == 0 || (query.confirm_folder && places::same_location(*query.confirm_folder, folder.string())))
      return TRY(accept(root, only));
    return fail(std::string(kConfirmPrefix) + folder.string());
  }
  return std::nullopt;
}

Result<FolderLocation> resolve_job_folder(const fs::path& root, const FolderIndex& index, std::string_view root_text,
                                          const JobFolderQuery& query, std::optional<std::int32_t> year_hint,
                                          bool trust_index, const TolvuListing* listing) {
  const std::string customer = TRY(sanitize_folder_name(query.customer_code));
  const std::string order = TRY(sanitize_folder_name(query.order_number));

  if (const auto entry = lookup_job_folder(index, root_text, query.tenant_id, query.job_id)) {
    const fs::path folder = folder_of(root, *entry);
    const auto state = local_state(root, *entry, query);
    // With trust_index the entry is used even when its folder is not on this disk; without it a
    // missing folder sends the search on to the current names. An empty state is not equal to
    // other_job, so a trusted entry without a folder passes the next check.
    if (trust_index || state) {
      if (state == MarkerState::other_job) return fail(other_jobs_folder(folder));
      std::optional<std::string> notice;
      if (entry->customer != customer)
        notice = std::string(kNoticeCustomerChanged);
      else if (entry->order != order ||
               (year_counts(query.order_year) && entry->year != std::to_string(*query.order_year)))
        notice = std::string(kNoticeOldPlace);
      return FolderLocation{*entry, folder, std::move(notice), state.has_value(), false};
    }
  }

  // Several year folders under the current names fail here, even when the order's own year is one
  // of them.
  const auto found_year = TRY(find_year_folder(root, customer, order));
  std::int32_t year = 0;
  std::optional<std::string> year_notice;
  if (year_counts(query.order_year)) {
    year = *query.order_year;
    // The folder on disk goes before the hint. For order year 2025 with the job's only folder
    // under 2024, other is 2024 and no 2025 folder exists, so 2024 is used and the notice says so.
    const auto other = found_year ? found_year : year_hint;
    if (other && *other != year && !is_job_directory(root, {customer, std::to_string(year), order})) {
      year = *other;
      year_notice = std::string(kNoticeOtherYear);
    }
  } else {
    year = found_year ? *found_year : year_hint ? *year_hint : query.current_year;
  }
  // Neither the year found on disk nor the hint has been held to the range so far.
  if (!year_counts(year)) return fail(std::string(kYearInvalid));

  const JobFolderEntry direct{customer, std::to_string(year), order};
  const fs::path folder = folder_of(root, direct);
  // An existing folder under the current names is taken with this job's marker or with none; only
  // another job's marker refuses it.
  if (const auto state = local_state(root, direct, query)) {
    if (*state == MarkerState::other_job) return fail(other_jobs_folder(folder));
    return FolderLocation{direct, folder, std::move(year_notice), true, false};
  }
  // An error of the search ends the call too, so no new place is given while an older folder is in
  // doubt.
  if (auto candidate = TRY(search_folder_candidates(root, query, listing))) return std::move(*candidate);
  return FolderLocation{direct, folder, std::move(year_notice), false, true};
}

}  // namespace kelpo::workspace
