#pragma once
// The resume record "resume.json": the company, the last active job and its drive letter,
// remembered across runs.

#include <optional>
#include <string>
#include <string_view>

#include "account/shared_records.hpp"
#include "platform/data_folder.hpp"

namespace kelpo::workspace {

using account::Company;
using account::company_json;
using account::read_company;
using account::resume_job_json;
using account::ResumeJob;

struct Resume {
  std::optional<Company> company;
  std::optional<ResumeJob> job;
  std::optional<std::string> drive;
  friend bool operator==(const Resume&, const Resume&) = default;
};

// Never fails: no data folder, no file or anything but a whole valid record gives the empty
// record.
Resume read_resume(const platform::DataFolder& data);
// The record from its text (the same rules).
std::optional<Resume> parse_resume(std::string_view bytes);

// Compact JSON with all three members, none written as null.
std::string resume_to_json(const Resume& resume);
// Writes the record (failures ignored); deletes the file (failures ignored). Nothing without a
// data folder.
void write_resume(const platform::DataFolder& data, const Resume& resume);
void delete_resume(const platform::DataFolder& data);

}  // namespace kelpo::workspace
