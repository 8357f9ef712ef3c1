// The share table "shares.json" and the remote names looked up in it: the input's first line is
// a remote name, the rest the table. Whatever the table holds, a remote name only ever leads into
// the folder of its own share, one plain name per part below it, and a letter connected to it
// points at the same folder.

#include <set>

#include "base/fileio.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "fuzz.hpp"
#include "platform/drives.hpp"
#include "platform/shares.hpp"

using namespace kelpo;
namespace fs = std::filesystem;

namespace {

// The remote name's parts after "\\", a trailing '\' left out; none when it does not start so.
std::optional<std::vector<std::string>> remote_parts(std::string_view remote) {
  if (!remote.starts_with("\\\\")) return std::nullopt;
  std::string_view rest = remote.substr(2);
  while (rest.ends_with('\\')) rest.remove_suffix(1);
  std::vector<std::string> parts;
  for (;;) {
    const auto pos = rest.find('\\');
    parts.emplace_back(rest.substr(0, pos));
    if (pos == std::string_view::npos) return parts;
    rest.remove_prefix(pos + 1);
  }
}

bool plain_name(std::string_view part) {
  return !part.empty() && part != "." && part != ".." && part.find('/') == std::string_view::npos &&
         part.find('\0') == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::empty_scratch();
  const auto [remote, table_text] = fuzz::first_line(fuzz::text(data, size));
  const fs::path file = fuzz::scratch() / "shares.json";
  FUZZ_CHECK(fileio::replace_file(file, table_text, fileio::Flush::no).has_value());
  const auto drives = platform::make_file_drive_table(fuzz::scratch() / "drives");
  platform::ShareTable shares(file, *drives);

  const auto local = shares.local_path(remote);
  if (!local) return 0;
  // Only a remote name of plain parts below a share of the table is found.
  const auto parts = remote_parts(remote);
  FUZZ_CHECK(parts && parts->size() >= 2);
  for (const auto& part : *parts) FUZZ_CHECK(plain_name(part));
  // The share's folder: the value of a member naming that share, letter case aside.
  const auto doc = json::parse_object(table_text);
  FUZZ_CHECK(doc.has_value());
  std::set<std::string> folders;
  const std::string wanted = text::to_lower_full("\\\\" + (*parts)[0] + "\\" + (*parts)[1]);
  for (const auto& [root, folder] : doc->items()) {
    std::string_view name = root;
    while (name.ends_with('\\')) name.remove_suffix(1);
    if (folder.is_string() && text::to_lower_full(name) == wanted) folders.insert(folder.get<std::string>());
  }
  bool inside = false;
  for (const auto& folder : folders) {
    fs::path expected = folder;
    for (std::size_t i = 2; i < parts->size(); ++i) expected /= (*parts)[i];
    inside = inside || expected == *local;
  }
  FUZZ_CHECK(inside);

  // A letter connected to it reaches the same folder (when that folder is there at all).
  const std::uint32_t code = shares.add_connection(std::string("Y:"), remote, std::nullopt, std::nullopt);
  std::error_code ec;
  if (fs::is_directory(*local, ec)) {
    FUZZ_CHECK(code == platform::share_code::ok);
    FUZZ_CHECK(shares.connection("Y:") == std::optional<std::string>(std::string(remote)));
    FUZZ_CHECK(fs::equivalent(drives->letter_path('Y'), *local, ec));
    FUZZ_CHECK(shares.cancel_connection("Y:", true) == platform::share_code::ok);
  } else {
    FUZZ_CHECK(code != platform::share_code::ok);
    FUZZ_CHECK(!shares.connection("Y:"));
  }
  return 0;
}
