#include "sync/context.hpp"

#include <algorithm>

#include <utf8proc.h>

#include "base/text.hpp"
#include "sync/transfer.hpp"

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

namespace {
StateWriter& state_writer(SyncContext& context) {
  if (!context.state_writer || context.state_writer->finished())
    context.state_writer = std::make_unique<StateWriter>(context.state_path, context.state_writer_options);
  return *context.state_writer;
}
}  // namespace

SyncResult<void> record_changed(SyncContext& context, const Entry& entry) { return state_writer(context).put(entry); }

SyncResult<void> record_removed(SyncContext& context, std::string_view key) { return state_writer(context).erase(key); }

SyncResult<void> save_sync_state(SyncContext& context) {
  if (context.state_writer) TRY(context.state_writer->flush());
  return settle_sent_versions(context);
}

SyncResult<void> finish_sync_state(SyncContext& context) {
  if (context.state_writer) TRY(context.state_writer->finish());
  return settle_sent_versions(context);
}

std::string conflict_label_from_email(std::string_view email) {
  // The label goes into the names of conflict copies, and the name rules take only the normal
  // form (NFC): a letter such as the Kelvin sign stands for another, two Hangul letters for one
  // syllable. So the address is read in that form, and the label put in it once more: a mark the
  // filter drops may have kept apart two letters that compose.
  const auto local = text::to_nfc(email.substr(0, email.find('@')));
  std::string out;
  if (local) {
    std::size_t kept = 0;
    for (std::size_t pos = 0; pos < local->size() && kept < kMaxLabelChars;) {
      const char32_t cp = text::next_code_point(*local, pos);
      if (!is_label_char(cp)) continue;
      text::append_utf8(out, cp);
      ++kept;
    }
  }
  if (auto normal = text::to_nfc(out)) out = std::move(*normal);
  return out.empty() ? std::string(kDefaultLabel) : out;
}

}  // namespace kelpo::sync
