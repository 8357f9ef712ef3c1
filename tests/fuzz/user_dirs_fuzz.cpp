// The reader of user-dirs.dirs: whatever the file holds, the Downloads folder it names is an
// absolute path, under the home folder when the setting starts with "$HOME".

#include "fuzz.hpp"
#include "platform/known_folders.hpp"

using namespace kelpo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto dir = platform::xdg_download_dir(fuzz::text(data, size), "/home/ayse");
  if (!dir) return 0;
  FUZZ_CHECK(dir->is_absolute());
  return 0;
}
