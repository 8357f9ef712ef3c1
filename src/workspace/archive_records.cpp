/*
 * Keeps the archive records as one JSON list that is read and written whole. Text passes through
 * the strict parser, then each element is checked for shape and value types, and a single bad
 * element refuses the list. Adding a record is a read, change and rewrite of the file, so callers
 * must not overlap.
 */
#include "workspace/archive_records.hpp"

#include <cerrno>
#include <system_error>

#include "base/fileio.hpp"
#include "base/json.hpp"
#include "workspace/damaged_file.hpp"

namespace kelpo::workspace {
namespace {

using json::Json;

constexpr const char* kMembers[] = {"key", "etag", "size", "mtime_ms"};

// Both element shapes end here, and the types are checked before any value is taken.
std::optional<Downloaded> from_values(const Json& key, const Json& etag, const Json& size, const Json& mtime) {
  if (!key.is_string() || !etag.is_string()) return std::nullopt;
  // A size of 0 or more passes, while -1 and 12.0 are refused.
  if (!size.is_number_unsigned() && !(size.is_number_integer() && size.get<std::int64_t>() >= 0)) return std::nullopt;
  // Unlike the size, the time may be negative, which means before 1970.
  if (!mtime.is_number_integer()) return std::nullopt;
  // A value above the signed range is read as unsigned by the parser: not a time we wrote.
  if (mtime.is_number_unsigned() && mtime.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    return std::nullopt;
  return Downloaded{key.get<std::string>(), etag.get<std::string>(), size.get<std::uint64_t>(),
                    mtime.get<std::int64_t>()};
}

std::optional<Downloaded> read_record(const Json& element) {
  if (element.is_array()) {
    // Values in an array are known by position alone, so a shorter or longer one is refused.
    if (element.size() != 4) return std::nullopt;
    return from_values(element[0], element[1], element[2], element[3]);
  }
  if (!element.is_object()) return std::nullopt;
  // Repeated members were refused by the strict reader already.
  for (const char* member : kMembers)
    if (!element.contains(member)) return std::nullopt;
  // The element is const, so looking up a member cannot add it; the loop above makes sure that all
  // four are present.
  return from_values(element["key"], element["etag"], element["size"], element["mtime_ms"]);
}

}  // namespace

std::string archive_records_json(const std::vector<Downloaded>& records) {
  Json list = Json::array();
  for (const auto& r : records) {
    Json o = Json::object();
    o["key"] = r.key;
    o["etag"] = r.etag;
    o["size"] = r.size;
    o["mtime_ms"] = r.mtime_ms;
    list.push_back(std::move(o));
  }
  return json::dump_compact(list);
}

std::optional<std::vector<Downloaded>> parse_archive_records(std::string_view bytes) {
  auto doc = json::parse_strict(bytes);
  if (!doc || !doc->is_array()) return std::nullopt;
  std::vector<Downloaded> records;
  records.reserve(doc->size());
  for (const auto& element : *doc) {
    auto record = read_record(element);
    // Giving back only the good records would let the next write drop the rest for good.
    if (!record) return std::nullopt;
    records.push_back(std::move(*record));
  }
  return records;
}

// Callers cannot tell a missing file from a damaged one here, which is why adding a record reads
// the file itself.
std::vector<Downloaded> read_archive_records(const std::filesystem::path& path) {
  auto bytes = fileio::read_file(path);
  if (!bytes) return {};
  return parse_archive_records(*bytes).value_or(std::vector<Downloaded>{});
}

Result<void> write_archive_records(const std::filesystem::path& path, const std::vector<Downloaded>& records) {
  std::error_code ec;
  // The error is not looked at: if the folder is still missing, replacing the file fails and
  // reports it.
  std::filesystem::create_directories(path.parent_path(), ec);
  return fileio::replace_file(path, archive_records_json(records), fileio::Flush::no);
}

Result<void> add_archive_record(const platform::DataFolder& data, const std::filesystem::path& path,
                                Downloaded record) {
  std::vector<Downloaded> records;
  if (auto bytes = fileio::read_file(path)) {
    if (auto parsed = parse_archive_records(*bytes)) {
      records = std::move(*parsed);
    } else {
      // Kept aside whole: writing over it would drop every other file's record.
      TRY(move_damaged_aside(data, path));
    }
  } else {
    std::error_code ec;
    // The link itself is examined, so a dangling link counts as present. Only a path that is
    // plainly absent starts a new list; an unclear error is treated like an unreadable file.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec)) ||
        (ec && ec != std::errc::no_such_file_or_directory))
      return fail({}, "the archive record file cannot be read: " + bytes.error().detail);
  }
  // Removes every record with the key before the new one goes to the end: adding "a" to a, b, c
  // gives b, c, a. It must run before the record is moved from, since it compares with its key.
  std::erase_if(records, [&](const Downloaded& r) { return r.key == record.key; });
  records.push_back(std::move(record));
  return write_archive_records(path, records);
}

}  // namespace kelpo::workspace
