// The folder index "job-folders.json": what it reads is kept when an entry is recorded; a file
// that does not parse is moved aside whole, never written over; usable entries name a folder.

#include "base/fileio.hpp"
#include "fuzz.hpp"
#include "workspace/folder_index.hpp"

using namespace kelpo;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::empty_scratch();
  const std::string bytes(fuzz::text(data, size));
  const fs::path index = fuzz::scratch() / "job-folders.json";
  FUZZ_CHECK(fileio::replace_file(index, bytes, fileio::Flush::no).has_value());

  const workspace::JobFolderMap before = workspace::read_job_folders(index);
  for (const auto& [key, entry] : before)
    if (auto usable = workspace::usable_entry(entry)) FUZZ_CHECK(workspace::job_folder_path("/r", *usable));
  (void)workspace::index_entries_for(before, workspace::job_index_prefix("tolvu", "t"));

  const std::string key = workspace::job_index_key("tolvu", "t", "j");
  const workspace::JobFolderEntry entry{"Acme", "2024", "SO-12"};
  FUZZ_CHECK(workspace::record_job_folder(workspace::FolderIndex(platform::DataFolder::at(fuzz::scratch())), key, entry)
                 .has_value());
  const workspace::JobFolderMap after = workspace::read_job_folders(index);
  workspace::JobFolderMap expected = before;
  const fs::path aside = fuzz::scratch() / "job-folders.json.damaged";
  if (fs::exists(aside)) {
    FUZZ_CHECK(before.empty());
    FUZZ_CHECK(fileio::read_file(aside).value_or("") == bytes);
  }
  expected[key] = entry;
  FUZZ_CHECK(after == expected);
  return 0;
}
