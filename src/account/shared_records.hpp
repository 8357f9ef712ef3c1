#pragma once
// The records the account and the workspace share: the selected company and the job the resume
// record remembers, with the JSON forms the page's replies use.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"

namespace kelpo::account {

// The failure of a record that does not read as one of these (and of the resume file's record).
inline constexpr std::string_view kBadRecord = "Kayıt okunamadı.";

struct Company {
  std::string tenant_id;
  std::string tenant_name;
  friend bool operator==(const Company&, const Company&) = default;
};

struct ResumeJob {
  std::string id;
  std::string order_number;
  std::string customer_name;
  friend bool operator==(const ResumeJob&, const ResumeJob&) = default;
};

// The resume record: the selected company, the job last made active and the drive letter
// mapped for it. The workspace keeps the file; the account reads it when the stored sign-in is
// resumed and rewrites or deletes it when the company or the sign-in changes.
struct Resume {
  std::optional<Company> company;
  std::optional<ResumeJob> job;
  std::optional<std::string> drive;
  friend bool operator==(const Resume&, const Resume&) = default;
};

// {"tenantId","tenantName"}; null for none.
json::Json company_json(const Company& company);
json::Json company_json(const std::optional<Company>& company);
// {"id","orderNumber","customerName"}; null for none.
json::Json resume_job_json(const std::optional<ResumeJob>& job);

// One company object (or an array of its two texts); other members are skipped.
Result<Company> read_company(const json::Json& value);
Result<ResumeJob> read_resume_job(const json::Json& value);

}  // namespace kelpo::account
