#include "workspace/resume.hpp"

#include <array>
#include <cstdlib>
#include <system_error>

#include "base/fileio.hpp"

namespace kelpo::workspace {
namespace {

using json::Json;

constexpr std::string_view kBadRecord = "Kayıt okunamadı.";

// Reads a record given as an object (members by name, others skipped) or as an array of
// exactly the listed members in order; every listed member must be a text.
template <std::size_t N>
Result<std::array<std::string, N>> read_texts(const Json& value, const std::array<const char*, N>& names) {
  std::array<std::string, N> out;
  if (value.is_array()) {
    if (value.size() != N) return fail(std::string(kBadRecord), "wrong number of elements");
    for (std::size_t i = 0; i < N; ++i) {
      if (!value[i].is_string()) return fail(std::string(kBadRecord), std::string(names[i]) + " is not a text");
      out[i] = value[i].template get<std::string>();
    }
    return out;
  }
  if (!value.is_object()) return fail(std::string(kBadRecord), "not an object");
  for (std::size_t i = 0; i < N; ++i) {
    auto it = value.find(names[i]);
    if (it == value.end() || !it->is_string())
      return fail(std::string(kBadRecord), std::string(names[i]) + " is missing or not a text");
    out[i] = it->template get<std::string>();
  }
  return out;
}

Result<ResumeJob> read_job(const Json& value) {
  auto t = TRY(read_texts<3>(value, {"id", "orderNumber", "customerName"}));
  return ResumeJob{std::move(t[0]), std::move(t[1]), std::move(t[2])};
}

Result<Resume> read_record(const Json& value) {
  const Json* company = nullptr;
  const Json* job = nullptr;
  const Json* drive = nullptr;
  if (value.is_array()) {
    if (value.size() != 3) return fail(std::string(kBadRecord), "wrong number of elements");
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
    return fail(std::string(kBadRecord), "not an object");
  }
  Resume r;
  if (company && !company->is_null()) r.company = TRY(read_company(*company));
  if (job && !job->is_null()) r.job = TRY(read_job(*job));
  if (drive && !drive->is_null()) {
    if (!drive->is_string()) return fail(std::string(kBadRecord), "drive is not a text");
    r.drive = drive->get<std::string>();
  }
  return r;
}

}  // namespace

std::optional<std::filesystem::path> resume_path() {
  if (const char* local = std::getenv("LOCALAPPDATA"))
    return std::filesystem::path(local) / "KelpoDesktop" / "resume.json";
  if (const char* home = std::getenv("HOME"))
    return std::filesystem::path(home) / ".local" / "share" / "KelpoDesktop" / "resume.json";
  return std::nullopt;
}

Result<Company> read_company(const Json& value) {
  auto t = TRY(read_texts<2>(value, {"tenantId", "tenantName"}));
  return Company{std::move(t[0]), std::move(t[1])};
}

std::optional<Resume> parse_resume(std::string_view bytes) {
  auto doc = json::parse_strict(bytes);  // repeated members at any level are refused here
  if (!doc) return std::nullopt;
  auto r = read_record(*doc);
  if (!r) return std::nullopt;
  return *r;
}

Resume read_resume() {
  const auto path = resume_path();
  if (!path) return {};
  auto bytes = fileio::read_file(*path);
  if (!bytes) return {};
  return parse_resume(*bytes).value_or(Resume{});
}

Json company_json(const Company& c) {
  Json o = Json::object();
  o["tenantId"] = c.tenant_id;
  o["tenantName"] = c.tenant_name;
  return o;
}

Json company_json(const std::optional<Company>& c) { return c ? company_json(*c) : Json(nullptr); }

Json resume_job_json(const std::optional<ResumeJob>& job) {
  if (!job) return nullptr;
  Json o = Json::object();
  o["id"] = job->id;
  o["orderNumber"] = job->order_number;
  o["customerName"] = job->customer_name;
  return o;
}

std::string resume_to_json(const Resume& r) {
  Json o = Json::object();
  o["company"] = company_json(r.company);
  o["job"] = resume_job_json(r.job);
  o["drive"] = r.drive ? Json(*r.drive) : Json(nullptr);
  return json::dump_compact(o);
}

void write_resume(const Resume& resume) {
  const auto path = resume_path();
  if (!path) return;
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  // Through a temporary forced to disk and a rename, so neither a reader nor a power cut ever
  // meets a half-written record.
  (void)fileio::replace_file(*path, resume_to_json(resume), fileio::Flush::yes);
}

void delete_resume() {
  const auto path = resume_path();
  if (!path) return;
  std::error_code ec;
  std::filesystem::remove(*path, ec);
}

}  // namespace kelpo::workspace
