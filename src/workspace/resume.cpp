/*
 * Keeps the resume record as a small JSON file and turns whatever goes wrong while reading it into
 * an empty record. Bytes pass through the strict parser, then `read_record`, which checks the
 * members. Changes work on the whole record: it is read, altered in memory and written back.
 */
#include "workspace/resume.hpp"

#include <system_error>

#include "base/fileio.hpp"

namespace kelpo::workspace {
namespace {

using json::Json;

// Accepts two shapes: an object with named members, or an array of exactly three in the order
// company, job, drive. Both end in the same three pointers, and an absent member and a JSON null
// alike leave the field unset. [null, null, "Y:"] therefore gives a record with only a drive,
// while an array of two is refused. Unknown object members are ignored.
Result<Resume> read_record(const Json& value) {
  const Json* company = nullptr;
  const Json* job = nullptr;
  const Json* drive = nullptr;
  if (value.is_array()) {
    if (value.size() != 3) return fail(std::string(account::kBadRecord), "wrong number of elements");
    company = &value[0];
    job = &value[1];
    drive = &value[2];
  } else if (value.is_object()) {
    auto member = [&](const char* name) -> const Json* {
      auto it = value.find(name);
      return it == value.end() ? nullptr : &*it;
    };
    company = member("company");
    job = member("job");
    drive = member("drive");
  } else {
    return fail(std::string(account::kBadRecord), "not an object");
  }
  Resume r;
  // The first invalid member ends the reading, so a valid job is not kept beside a broken company.
  if (company && !company->is_null()) r.company = TRY(read_company(*company));
  if (job && !job->is_null()) r.job = TRY(account::read_resume_job(*job));
  if (drive && !drive->is_null()) {
    if (!drive->is_string()) return fail(std::string(account::kBadRecord), "drive is not a text");
    r.drive = drive->get<std::string>();
  }
  return r;
}

}  // namespace

std::optional<Resume> parse_resume(std::string_view bytes) {
  auto doc = json::parse_strict(bytes);  // repeated members at any level are refused here
  if (!doc) return std::nullopt;
  auto r = read_record(*doc);
  if (!r) return std::nullopt;
  return *r;
}

Resume read_resume(const platform::DataFolder& data) {
  const auto path = data.resume();
  if (!path) return {};
  auto bytes = fileio::read_file(*path);
  if (!bytes) return {};
  return parse_resume(*bytes).value_or(Resume{});
}

std::string resume_to_json(const Resume& r) {
  Json o = Json::object();
  o["company"] = company_json(r.company);
  o["job"] = resume_job_json(r.job);
  o["drive"] = r.drive ? Json(*r.drive) : Json(nullptr);
  return json::dump_compact(o);
}

void write_resume(const platform::DataFolder& data, const Resume& resume) {
  const auto path = data.resume();
  if (!path) return;
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  // Through a temporary forced to disk and a rename, so neither a reader nor a power cut ever
  // meets a half-written record.
  (void)fileio::replace_file(*path, resume_to_json(resume), fileio::Flush::yes);
}

// Without a data folder `change` is not called at all, so callers cannot count on its side
// effects.
void change_resume(const platform::DataFolder& data, const std::function<void(Resume&)>& change) {
  if (!data.resume()) return;
  Resume resume = read_resume(data);
  change(resume);
  write_resume(data, resume);
}

void set_resume_drive(const platform::DataFolder& data, std::optional<std::string> drive) {
  const auto path = data.resume();
  if (!path) return;
  // Rewritten from the empty record, a file that only could not be read would lose its company
  // and job.
  std::error_code ec;
  // `symlink_status` looks at the link itself, so a link to a missing target counts as present and
  // is left alone. A status query that fails does not give `not_found` either, and the drive then
  // stays unwritten.
  if (!fileio::read_file(*path) &&
      std::filesystem::symlink_status(*path, ec).type() != std::filesystem::file_type::not_found)
    return;
  change_resume(data, [&](Resume& r) { r.drive = std::move(drive); });
}

void delete_resume(const platform::DataFolder& data) {
  const auto path = data.resume();
  if (!path) return;
  std::error_code ec;
  std::filesystem::remove(*path, ec);
}

}  // namespace kelpo::workspace
