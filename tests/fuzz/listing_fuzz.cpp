// A listing page of the object store and what the engine keeps of it: every kept object was
// listed and its whole key passes the name check, its file key is the file key of its path,
// and, under a prefix of the form the engine asks with (whole folder names that pass the check,
// ending in '/'), its path is a valid path itself. Any other prefix only keeps whole keys: one
// cut inside a character or a name leaves a rest that need not be a path. The input is the key
// prefix asked for on its first line and the page's JSON after it.

#include "account/tolvu.hpp"
#include "base/text.hpp"
#include "fuzz.hpp"
#include "sync/names.hpp"

using namespace kelpo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [prefix, body] = fuzz::first_line(fuzz::text(data, size));
  auto page = account::read_object_page(body);
  if (!page) return 0;
  const bool engine_prefix =
      prefix.size() > 1 && prefix.ends_with('/') && sync::validate_file_name(prefix.substr(0, prefix.size() - 1));
  for (const auto& file : sync::listed_files(page->items, prefix)) {
    const std::string key = sync::object_key(prefix, file.relative_path);
    FUZZ_CHECK(sync::validate_file_name(key));
    if (engine_prefix) {
      FUZZ_CHECK(sync::validate_file_name(file.relative_path));
      FUZZ_CHECK(text::is_valid_utf8(file.relative_path));
    }
    FUZZ_CHECK(file.file_key == sync::file_key(file.relative_path));
    bool listed = false;
    for (const auto& item : page->items) listed = listed || (item.path == key && item.etag == file.etag);
    FUZZ_CHECK(listed);
  }
  return 0;
}
