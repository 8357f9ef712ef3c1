#pragma once
// The resume record "resume.json": the company, the last active job and its drive letter,
// remembered across runs.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"

namespace kelpo::workspace {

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

struct Resume {
  std::optional<Company> company;
  std::optional<ResumeJob> job;
  std::optional<std::string> drive;
  friend bool operator==(const Resume&, const Resume&) = default;
};

// LOCALAPPDATA/KelpoDesktop/resume.json, else HOME/.local/share/KelpoDesktop/resume.json.
std::optional<std::filesystem::path> resume_path();

// The operations below take the record's path; without one (no data folder) a read gives the
// empty record and a write or delete does nothing. Callers hold the operation lock while they
// write or delete, so changes never interleave.

// Never fails: anything but a whole valid record gives the empty record.
Resume read_resume(const std::optional<std::filesystem::path>& path);
Resume read_resume();
// The record from its text (the same rules).
std::optional<Resume> parse_resume(std::string_view bytes);

// Compact JSON with all three members, none written as null.
std::string resume_to_json(const Resume& resume);
// Writes the record, creating its folder when missing; failures are ignored.
void write_resume(const std::optional<std::filesystem::path>& path, const Resume& resume);
void write_resume(const Resume& resume);
// Reads the record, lets `change` replace members and writes it back; a member not replaced
// keeps what was read (none when the file was unreadable). Failures are ignored.
void change_resume(const std::optional<std::filesystem::path>& path, const std::function<void(Resume&)>& change);
// Deletes the file; failures, a missing file included, are ignored.
void delete_resume(const std::optional<std::filesystem::path>& path);
void delete_resume();

// JSON forms shared with the page's replies.
json::Json company_json(const Company& company);
json::Json company_json(const std::optional<Company>& company);   // null for none
json::Json resume_job_json(const std::optional<ResumeJob>& job);  // null for none
// One company object (or an array of its two texts); other members are skipped.
Result<Company> read_company(const json::Json& value);

}  // namespace kelpo::workspace
