// The one check of file, folder and object names, the file keys, and the listing reader that
// turns the service's object keys into the job's files. The input is a key prefix on its first
// line and listed keys on the others.

#include <vector>

#include "fuzz.hpp"
#include "sync/names.hpp"

using namespace kelpo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::text(data, size);
  (void)sync::validate_file_name(input);
  (void)sync::file_key(input);

  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = input.find('\n', start);
    lines.push_back(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const std::string_view prefix = lines.front();
  std::vector<sync::RemoteObject> items;
  for (std::size_t i = 1; i < lines.size(); ++i) items.push_back({std::string(lines[i]), "etag"});
  for (const auto& file : sync::listed_files(items, prefix)) {
    const std::string key = sync::object_key(prefix, file.relative_path);
    FUZZ_CHECK(sync::validate_file_name(key));
    FUZZ_CHECK(file.file_key == sync::file_key(file.relative_path));
    bool listed = false;
    for (const auto& item : items) listed = listed || item.path == key;
    FUZZ_CHECK(listed);
  }
  return 0;
}
