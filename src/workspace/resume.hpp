#pragma once
// The resume record "resume.json": the company, the last active job and its drive letter,
// remembered across runs.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "account/shared_records.hpp"
#include "platform/data_folder.hpp"

namespace kelpo::workspace {

using account::Company;
using account::company_json;
using account::read_company;
using account::Resume;
using account::resume_job_json;
using account::ResumeJob;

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
// Sets the record's drive, keeping its company and job. A missing or invalid file counts as the
// empty record; a file that is there but cannot be read is left as it is. Failures are ignored.
void set_resume_drive(const platform::DataFolder& data, std::optional<std::string> drive);
void delete_resume(const platform::DataFolder& data);
// Reads the record, lets `change` replace members and writes it back: a member not replaced
// keeps what was read (none when the file was unreadable). Callers hold the operation lock, so
// changes never interleave.
void change_resume(const platform::DataFolder& data, const std::function<void(Resume&)>& change);

}  // namespace kelpo::workspace
