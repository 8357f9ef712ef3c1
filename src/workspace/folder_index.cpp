/*
 * Keeps a JSON map from storage place, company and job to the three folder names of a job, and
 * opens the folder those names lead to. A change loads the whole map, sets one entry in memory and
 * replaces the file, all under the index lock. Look-up and clean-up pass stored names through
 * usable_entry, and job_folder_path checks names again before joining them to a root. The clean-up
 * copies its entries under the lock and deletes markers after releasing it.
 */
#include "workspace/folder_index.hpp"

#include <system_error>

#include "base/fileio.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "workspace/damaged_file.hpp"
#include "workspace/folder_names.hpp"

namespace kelpo::workspace {
namespace {

namespace fs = std::filesystem;
using json::Json;

std::string_view without_trailing_backslashes(std::string_view s) {
  while (!s.empty() && s.back() == '\\') s.remove_suffix(1);
  return s;
}

// A 32-bit signed decimal: an optional sign, then digits only.
std::optional<std::int32_t> parse_i32(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t value = 0;
  for (char c : s) {
    value = value * 10 + (c - '0');
    // Checking inside the loop stops a long row of digits before the 64-bit value can overflow.
    // 2147483648 itself still passes here, because its negative is INT32_MIN; the range check
    // below refuses it without the minus sign.
    if (value > 2147483648LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// Takes either an array of exactly three strings in the order customer, year, order, or an object
// holding these members, whose further members are ignored. The texts are not judged here;
// usable_entry does that.
std::optional<JobFolderEntry> read_entry(const Json& value) {
  static constexpr const char* kNames[] = {"customer", "year", "order"};
  std::string texts[3];
  if (value.is_array()) {
    if (value.size() != 3) return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i) {
      if (!value[i].is_string()) return std::nullopt;
      texts[i] = value[i].get<std::string>();
    }
  } else if (value.is_object()) {
    for (std::size_t i = 0; i < 3; ++i) {
      auto it = value.find(kNames[i]);
      if (it == value.end() || !it->is_string()) return std::nullopt;
      texts[i] = it->get<std::string>();
    }
  } else {
    return std::nullopt;
  }
  return JobFolderEntry{std::move(texts[0]), std::move(texts[1]), std::move(texts[2])};
}

// One entry that cannot be read makes the whole file unreadable; of a key written twice the
// later entry counts.
std::optional<JobFolderMap> parse_job_folders(std::string_view bytes) {
  const auto doc = json::parse_keyed_object(bytes);
  if (!doc) return std::nullopt;
  JobFolderMap map;
  for (const auto& [key, value] : doc->items()) {
    auto entry = read_entry(value);
    if (!entry) return std::nullopt;
    map[key] = std::move(*entry);
  }
  return map;
}

// The file's bytes; none when there is no file. Any other failure is an error: the file is
// there but cannot be read.
Result<std::optional<std::string>> read_index_bytes(const fs::path& index) {
  auto bytes = fileio::read_file(index);
  if (bytes) return std::move(*bytes);
  std::error_code ec;
  // symlink_status does not follow a link, so an index that is a link to nothing counts as there
  // and gives the read error, not an empty index that a write would then replace.
  if (fs::symlink_status(index, ec).type() == fs::file_type::not_found) return std::nullopt;
  return std::unexpected(bytes.error());
}

}  // namespace

Result<FolderIndex> job_folder_index(const platform::DataFolder& data) {
  auto index = data.job_folders();
  // The FolderIndex constructor dereferences job_folders(), so a missing root has to be caught
  // before it runs.
  if (!index) return fail(std::string(kDataFolderMissing));
  return FolderIndex(data);
}

// The label "Tolvu" and the company "T1" give "tolvu|t1|". The closing '|' keeps the prefix of
// company "t1" from also matching the keys of "t10".
std::string job_index_prefix(std::string_view root_text, std::string_view tenant_id) {
  return text::to_lower_full(without_trailing_backslashes(root_text)) + "|" + text::to_lower_full(tenant_id) + "|";
}

std::string job_index_key(std::string_view root_text, std::string_view tenant_id, std::string_view job_id) {
  return job_index_prefix(root_text, tenant_id) + text::to_lower_full(job_id);
}

std::optional<fs::path> job_folder_path(const fs::path& root, const JobFolderEntry& entry) {
  // Digits alone keep separators and ".." out of the path. The range is wider than in
  // usable_entry, which narrows the year to 2000 to 2999.
  const bool year_ok =
      !entry.year.empty() && entry.year.size() <= 10 && entry.year.find_first_not_of("0123456789") == std::string::npos;
  if (!is_clean_folder_name(entry.customer) || !year_ok || !is_clean_folder_name(entry.order)) return std::nullopt;
  fs::path path = root;
  for (std::string_view part : {kCustomersFolder, std::string_view(entry.customer), std::string_view(entry.year),
                                std::string_view(entry.order)})
    path /= part;
  return path;
}

platform::FileResult<platform::JobFolder> open_job_folder(const fs::path& root, const JobFolderEntry& entry) {
  // Unchecked names end here as invalid_argument, before the disk is touched.
  if (!job_folder_path(root, entry)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  auto dir = platform::JobFolder::open(root);
  for (std::string_view part : {kCustomersFolder, std::string_view(entry.customer), std::string_view(entry.year),
                                std::string_view(entry.order)}) {
    if (!dir) return dir;
    // Each level is opened from the folder above it, and the first level that fails ends the walk
    // with its own error.
    dir = dir->folder(part);
  }
  return dir;
}

bool is_job_directory(const fs::path& root, const JobFolderEntry& entry) {
  return open_job_folder(root, entry).has_value();
}

// Takes no lock itself; the callers in this file hold the index lock. A file that cannot be read
// looks the same as an absent one here, so the result must not be the basis of a write:
// record_job_folder reads the bytes itself to tell the two apart.
JobFolderMap read_job_folders(const fs::path& index) {
  const auto bytes = read_index_bytes(index);
  if (!bytes || !*bytes) return {};
  return parse_job_folders(**bytes).value_or(JobFolderMap{});
}

// The names given back are what sanitize_folder_name makes of the stored ones, so a caller must
// use the result and not the entry it passed in.
std::optional<JobFolderEntry> usable_entry(const JobFolderEntry& entry) {
  const auto customer = sanitize_folder_name(entry.customer);
  if (!customer) return std::nullopt;
  const auto year = parse_i32(entry.year);
  if (!year || *year < 2000 || *year > 2999) return std::nullopt;
  const auto order = sanitize_folder_name(entry.order);
  if (!order) return std::nullopt;
  return JobFolderEntry{*customer, std::to_string(*year), *order};
}

std::vector<JobFolderEntry> index_entries_for(const JobFolderMap& map, std::string_view prefix) {
  std::vector<JobFolderEntry> out;
  // The map is ordered by key, so the keys with this prefix stand together from lower_bound on,
  // and the first one without it ends the loop.
  for (auto it = map.lower_bound(std::string(prefix)); it != map.end() && it->first.starts_with(prefix); ++it)
    if (auto usable = usable_entry(it->second)) out.push_back(std::move(*usable));
  return out;
}

std::optional<JobFolderEntry> lookup_job_folder(const FolderIndex& index, std::string_view root_text,
                                                std::string_view tenant_id, std::string_view job_id) {
  std::lock_guard guard(index.lock());
  const JobFolderMap map = read_job_folders(index.file());
  const auto it = map.find(job_index_key(root_text, tenant_id, job_id));
  if (it == map.end()) return std::nullopt;
  return usable_entry(it->second);
}

Result<void> record_job_folder(const FolderIndex& index_file, std::string_view key, const JobFolderEntry& entry) {
  // Held from the read to the replace, so two threads recording different jobs cannot drop each
  // other's entry.
  std::lock_guard guard(index_file.lock());
  const fs::path& index = index_file.file();
  const auto bytes = read_index_bytes(index);
  if (!bytes) return fail(std::string(kIndexSaveFailed), bytes.error().detail);
  JobFolderMap map;
  if (*bytes) {
    if (auto parsed = parse_job_folders(**bytes)) {
      map = std::move(*parsed);
    } else {
      // Kept aside whole: the other jobs' entries may still be recovered from it.
      auto aside = move_damaged_aside(index_file.data(), index);
      // When the damaged file cannot be moved the write is given up, as replacing the file would
      // destroy it.
      if (!aside) return fail(std::string(kIndexSaveFailed), aside.error().detail);
    }
  }
  // The key is stored as given. It has to be built by job_index_key, or lookup_job_folder will not
  // find the entry.
  map[std::string(key)] = entry;

  Json doc = Json::object();
  for (const auto& [k, e] : map) {
    Json value = Json::object();
    value["customer"] = e.customer;
    value["year"] = e.year;
    value["order"] = e.order;
    doc[k] = std::move(value);
  }
  std::string text;
  try {
    // Non-ASCII names stay readable as UTF-8. The strict handler throws on invalid UTF-8, which
    // becomes an error before the new index is written.
    text = doc.dump(2, ' ', /*ensure_ascii=*/false, Json::error_handler_t::strict);
  } catch (const std::exception& ex) {
    return fail(std::string(kIndexSerializeFailed), ex.what());
  }

  std::error_code ec;
  fs::create_directories(index.parent_path(), ec);
  if (ec) return fail(std::string(kIndexSaveFailed), "create " + index.parent_path().string() + ": " + ec.message());
  auto written = fileio::replace_file(index, text, fileio::Flush::yes);
  if (!written) return fail(std::string(kIndexSaveFailed), written.error().detail);
  return {};
}

// Joined by '/' on every platform, since it is compared with store keys and not with disk paths.
// The closing '/' keeps order "10" from matching "100".
std::string job_prefix(const JobFolderEntry& entry) {
  return std::string(kCustomersFolder) + "/" + entry.customer + "/" + entry.year + "/" + entry.order + "/";
}

bool prefix_listed(const std::set<std::string, std::less<>>& prefixes, const JobFolderEntry& entry) {
  return prefixes.contains(job_prefix(entry));
}

// Looking and remembering happen under one lock, so of two threads asking for the same pair just
// one gets true. The pair is remembered before its clean-up has run, so a failed clean-up does not
// get a second turn from here.
bool CleanupKeys::first_time(std::string_view label, std::string_view tenant_id) {
  std::string key = text::to_lower_full(label) + "|" + text::to_lower_full(tenant_id);
  std::lock_guard guard(m_mutex);
  for (const auto& k : m_keys)
    if (k == key) return false;
  m_keys.push_back(std::move(key));
  return true;
}

CleanupCounts clean_markers(const fs::path& root, const FolderIndex& index, std::string_view root_text,
                            std::string_view tenant_id, const std::function<bool(const JobFolderEntry&)>& keep) {
  std::vector<JobFolderEntry> entries;
  {
    std::lock_guard guard(index.lock());
    entries = index_entries_for(read_job_folders(index.file()), job_index_prefix(root_text, tenant_id));
  }
  CleanupCounts counts;
  for (const auto& entry : entries) {
    // An empty keep function keeps nothing.
    if (keep && keep(entry)) continue;
    auto folder = open_job_folder(root, entry);
    if (!folder) continue;
    const auto bytes = read_plain_file(*folder, kMarkerName);
    // A marker that is missing, a link, another company's or not in the strict form is left alone
    // and enters neither count.
    if (!bytes || !read_marker_json(*bytes, tenant_id)) continue;
    if (folder->remove(kMarkerName))
      ++counts.deleted;
    else
      ++counts.failed;
  }
  return counts;
}

}  // namespace kelpo::workspace
