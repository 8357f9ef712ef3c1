// The desktop's files: any program path survives each quoting the program writes (an Exec key
// of a desktop entry, a Nemo action, an sh script) and is read back unchanged; and whatever the
// user's bookmarks file holds, putting and then removing a drive's bookmark leaves every other
// line as it was.

#include "base/fileio.hpp"
#include "fuzz.hpp"
#include "platform/desktop_entry.hpp"
#include "platform/desktop_files.hpp"

using namespace kelpo;
namespace fs = std::filesystem;

namespace {

bool ours(std::string_view label) { return label == "Kelpo" || label.starts_with("Kelpo \u2013 "); }

void check_quoting(std::string program) {
  std::erase(program, '\0');  // a path never holds one
  const std::vector<std::string> expected{program, "--kelpo-action=open-drive"};
  const std::string tail = " --kelpo-action=open-drive";

  const auto entry = platform::entry_value_text(platform::entry_value(platform::exec_argument(program) + tail));
  FUZZ_CHECK(entry.has_value());
  FUZZ_CHECK(platform::exec_arguments(*entry) == expected);

  const auto nemo = platform::entry_value_text(platform::entry_value(platform::nemo_exec_argument(program) + tail));
  FUZZ_CHECK(nemo.has_value());
  FUZZ_CHECK(platform::command_words(*nemo) == expected);
  // Nemo reads a '%' followed by a letter as one of its codes: none may be left.
  for (std::size_t at = nemo->find('%'); at != std::string::npos; at = nemo->find('%', at + 1))
    FUZZ_CHECK(at + 1 < nemo->size() && (*nemo)[at + 1] == '"');

  FUZZ_CHECK(platform::command_words(platform::shell_word(program) + tail) == expected);
}

void check_bookmarks(const std::string& bytes) {
  fuzz::empty_scratch();
  const fs::path file = fuzz::scratch() / "bookmarks";
  FUZZ_CHECK(fileio::replace_file(file, bytes, fileio::Flush::no).has_value());
  const fs::path drive = fuzz::scratch() / "drives" / "Y";
  const std::string uri = platform::file_uri(drive);

  // The original without the lines of ours for the drive, each other line exactly as it was.
  std::string others;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = end == std::string_view::npos ? rest : rest.substr(0, end + 1);
    rest.remove_prefix(line.size());
    std::string_view text = line;
    if (text.ends_with('\n')) text.remove_suffix(1);
    const std::size_t blank = text.find(' ');
    if (!(blank != std::string_view::npos && text.substr(0, blank) == uri && ours(text.substr(blank + 1))))
      others += line;
  }

  const platform::Bookmarks bookmarks(file);
  FUZZ_CHECK(bookmarks.put(drive, "Kelpo \u2013 SO-1", ours).has_value());
  const std::string put = fileio::read_file(file).value_or("");
  FUZZ_CHECK(put.ends_with(uri + " Kelpo \u2013 SO-1\n") ||
             put.find(uri + " Kelpo \u2013 SO-1\n") != std::string::npos);
  FUZZ_CHECK(bookmarks.remove(drive, ours).has_value());
  const std::string removed = fileio::read_file_if_exists(file).value().value_or("");
  FUZZ_CHECK(removed == others || removed == others + "\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(fuzz::text(data, size));
  check_quoting(input);
  check_bookmarks(input);
  // The readers take anything without failing hard.
  (void)platform::entry_value_text(input);
  (void)platform::exec_arguments(input);
  (void)platform::command_words(input);
  return 0;
}
