#include "sync/context.hpp"

#include <utf8proc.h>

#include "base/text.hpp"

namespace kelpo::sync {
namespace {
constexpr std::string_view kDefaultLabel = "kullanici";
constexpr std::size_t kMaxLabelChars = 20;

bool is_label_char(char32_t cp) {
  if (cp == '-' || cp == '.' || cp == '_') return true;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}
}  // namespace

SyncResult<void> save_sync_state(SyncContext& context) {
  // The new text is on disk before it takes the file's name; the rename itself is not waited
  // for. A rename lost to a power cut leaves the previous whole state, and a file synchronised
  // since is then found in step by its content.
  auto saved = write_state_file(context.state_path, context.files, fileio::Flush::file_only);
  context.files_saved = saved.has_value();
  return saved;
}

std::string conflict_label_from_email(std::string_view email) {
  std::string_view local = email.substr(0, email.find('@'));
  std::string out;
  if (text::is_valid_utf8(local)) {
    std::size_t kept = 0;
    for (std::size_t pos = 0; pos < local.size() && kept < kMaxLabelChars;) {
      const char32_t cp = text::next_code_point(local, pos);
      if (!is_label_char(cp)) continue;
      text::append_utf8(out, cp);
      ++kept;
    }
  }
  return out.empty() ? std::string(kDefaultLabel) : out;
}

}  // namespace kelpo::sync
