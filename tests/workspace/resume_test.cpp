/*
 * Reads and writes the small record that remembers the company, job and drive between runs. Text
 * goes through the parser and the writer on its own first, then through a file in a data folder.
 * Reading never reports a fault to its caller in these tests: a missing file or folder gives an
 * empty record.
 */
#include "workspace/resume.hpp"

#include <gtest/gtest.h>

#include "support/fsync_log.hpp"
#include "support/temp_dir.hpp"

namespace kelpo::workspace {
namespace {

const Company kCompany{"t-1", "Kelpo Yapı"};
const ResumeJob kResumedJob{"0f8fad5b-d9cb-469f-a165-70867728950e", "SO-12", "Ağaç Ltd"};

// The record is taken whole or not at all. A fault in one member, such as a job without a customer
// name, also discards the valid company and drive beside it. Top-level members may be missing, and
// an array may stand for an object if its values come in member order.
TEST(ResumeRecord, ReadsValidFormsAndRefusesWholeOnAnyFault) {
  const struct {
    const char* name;
    std::string text;
    Resume expected;
  } cases[] = {
      {"empty object", "{}", {}},
      {"all members",
       R"({"company":{"tenantId":"t-1","tenantName":"Kelpo Yapı"},"job":{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","orderNumber":"SO-12","customerName":"Ağaç Ltd"},"drive":"Y"})",
       {kCompany, kResumedJob, "Y"}},
      {"array forms and extra members",
       R"( [["t-1","Kelpo Yapı"],{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","orderNumber":"SO-12","customerName":"Ağaç Ltd","x":1},null] )",
       {kCompany, kResumedJob, std::nullopt}},
      {"nulls", R"({"company":null,"job":null,"drive":null,"future":[1]})", {}},
      {"long drive kept as is", R"({"drive":"YZ"})", {std::nullopt, std::nullopt, "YZ"}},
      {"job without customer name",
       R"({"company":{"tenantId":"t","tenantName":"n"},"job":{"id":"i","orderNumber":"o"},"drive":"Y"})",
       {}},
      {"numeric drive", R"({"company":{"tenantId":"t","tenantName":"n"},"drive":5})", {}},
      {"repeated member", R"({"drive":"Y","drive":"Z"})", {}},
      {"repeated inner member", R"({"company":{"tenantId":"t","tenantId":"u","tenantName":"n"}})", {}},
      {"text after the value", R"({"drive":"Y"}x)", {}},
      {"array of two", R"([null,null])", {}},
      {"empty file", "", {}},
  };
  // A refused text becomes an empty Resume through value_or, so the faulty cases expect the same
  // as "{}".
  for (const auto& c : cases) EXPECT_EQ(parse_resume(c.text).value_or(Resume{}), c.expected) << c.name;
}

// Absent members are written as null and not left out.
TEST(ResumeRecord, WritesCompactJsonWithEveryMember) {
  EXPECT_EQ(resume_to_json({}), R"({"company":null,"job":null,"drive":null})");
  EXPECT_EQ(
      resume_to_json({kCompany, kResumedJob, "Y"}),
      R"({"company":{"tenantId":"t-1","tenantName":"Kelpo Yapı"},"job":{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","orderNumber":"SO-12","customerName":"Ağaç Ltd"},"drive":"Y"})");
}

// The order matters: the temporary file is forced to disk first, and the folder after it, so that
// the new name is lasting too and never stands for unwritten content.
TEST(ResumeRecord, WritingForcesTheRecordAndItsFolderToDisk) {
  test::TempDir dir;
  const auto folder = dir.path() / "KelpoDesktop";
  // Forgets what earlier writes logged, since the whole list is compared.
  test::clear_flushed();
  write_resume(platform::DataFolder::at(folder), {kCompany, kResumedJob, "Y"});
  const std::vector<std::filesystem::path> expected = {folder / "resume.json.tmp", folder};
  EXPECT_EQ(test::flushed(), expected);
}

TEST(ResumeRecord, FileRoundTripAndMissingFolder) {
  test::TempDir dir;
  const auto data = platform::DataFolder::at(dir.path() / "KelpoDesktop");
  // The data folder does not exist yet, and reading neither fails nor needs it.
  EXPECT_EQ(read_resume(data), Resume{});
  write_resume(data, {kCompany, kResumedJob, "Y"});  // creates the folder
  EXPECT_EQ(read_resume(data), (Resume{kCompany, kResumedJob, "Y"}));
  delete_resume(data);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "KelpoDesktop" / "resume.json"));

  const auto none = platform::DataFolder::none();
  write_resume(none, {kCompany, kResumedJob, "Y"});  // no path: nothing happens
  EXPECT_EQ(read_resume(none), Resume{});
}

}  // namespace
}  // namespace kelpo::workspace
