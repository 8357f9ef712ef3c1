// A remote name taken apart ("\\server\share\folder...") and the folder it names below its
// share's local folder: the input's first line is the remote name. Whatever the name, the folder
// found lies below the share's folder, one plain name per part, and a letter connected to it
// points at that folder.

#include "base/text.hpp"
#include "fuzz.hpp"
#include "platform/drives.hpp"
#include "platform/shares.hpp"

using namespace kelpo;
namespace fs = std::filesystem;

namespace {

// The remote name's parts after "\\", trailing '\'s left out; none when it does not start so.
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

// The one rule of a typed root: not empty, ".", "..", no blank at either end, no control character
// (C0, DEL, C1) and none of / : * ? " < > |.
bool plain_name(std::string_view part) {
  if (part.empty() || part == "." || part == ".." || part.find_first_of("/:*?\"<>|") != std::string_view::npos)
    return false;
  if (!text::is_valid_utf8(part) || text::trim_unicode_space(part) != part) return false;
  for (std::size_t pos = 0; pos < part.size();) {
    const char32_t cp = text::next_code_point(part, pos);
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::empty_scratch();
  const auto remote = fuzz::first_line(fuzz::text(data, size)).first;
  const auto at = platform::share_location(remote);

  // Found exactly when the name is UTF-8, "\\" and two or more plain parts.
  const auto parts = remote_parts(remote);
  bool expected = parts && parts->size() >= 2 && text::is_valid_utf8(remote);
  if (parts)
    for (const auto& part : *parts) expected = expected && plain_name(part);
  FUZZ_CHECK(at.has_value() == expected);
  if (!at) return 0;
  FUZZ_CHECK(at->server == (*parts)[0] && at->share == (*parts)[1]);
  FUZZ_CHECK(at->folders.size() == parts->size() - 2);

  // The folder lies below the share's folder, a part per component.
  const fs::path share = fuzz::scratch() / "share";
  FUZZ_CHECK(!platform::below_share("relative", *at));
  const auto folder = platform::below_share(share, *at);
  FUZZ_CHECK(folder.has_value());
  const fs::path inside = folder->lexically_relative(share);
  FUZZ_CHECK(std::distance(inside.begin(), inside.end()) == static_cast<std::ptrdiff_t>(at->folders.size()) ||
             (at->folders.empty() && inside == "."));
  std::size_t i = 0;
  for (const auto& component : inside)
    if (!at->folders.empty()) FUZZ_CHECK(component == at->folders[i++]);

  // A letter connected to it reaches the same folder.
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return 0;  // a name the file system takes no folder of
  const auto drives = platform::make_file_drive_table(fuzz::scratch() / "drives");
  FUZZ_CHECK(drives->connect('Y', std::string(remote), *folder));
  FUZZ_CHECK(drives->connection('Y') == std::optional<std::string>(std::string(remote)));
  FUZZ_CHECK(fs::equivalent(drives->letter_path('Y'), *folder, ec));
  FUZZ_CHECK(drives->disconnect('Y'));
  return 0;
}
