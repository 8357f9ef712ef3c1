/*
 * Makes folder names out of free text and judges whose job a folder's marker names.
 * sanitize_folder_name is where names are made, and is_clean_folder_name checks a name by running
 * it through again and comparing. Markers are judged in two ways: marker_state_of counts any doubt
 * as another job's, while the stricter read_marker_json accepts only the complete form.
 * read_marker and read_marker_at fetch the bytes through read_plain_file, which gives nothing for
 * anything but a regular file.
 */
#include "workspace/folder_names.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "base/fileio.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "base/time.hpp"
#include "platform/files.hpp"
#include "sync/names.hpp"

namespace kelpo::workspace {
namespace {

using json::Json;

constexpr std::size_t kMaxNameChars = 100;
constexpr std::size_t kMaxStrictMarkerBytes = 2048;

bool is_forbidden(char32_t cp) {
  if (text::is_control(cp)) return true;
  switch (cp) {
    case U'\\':
    case U'/':
    case U':':
    case U'*':
    case U'?':
    case U'"':
    case U'<':
    case U'>':
    case U'|':
      return true;
    default:
      return false;
  }
}

// Counts code points, not bytes: "Şti" counts 3 although it takes 4 bytes.
std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size(); ++n) text::next_code_point(s, pos);
  return n;
}

std::string strip_final_dots(std::string s) {
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::string name_refused(std::string_view text) {
  // Appended piece by piece: g++ 12 warns falsely (restrict) about "text" + temporary when optimising.
  std::string out = "\"";
  out += text::to_utf8_lossy(text);
  out += "\" klasör adı olarak kullanılamıyor.";
  return out;
}

// The four texts of a marker, from its object or array form; none when it is no marker.
struct MarkerTexts {
  std::string tenant_id;
  std::string order_id;
};

// All four texts must be there as strings, although only the two ids are given back; without
// "createdAt", say, it is no marker. Further members of an object are allowed here, unlike in
// read_marker_json.
std::optional<MarkerTexts> marker_texts(const Json& doc) {
  static constexpr const char* kNames[] = {"tenantId", "orderId", "orderNumber", "createdAt"};
  std::string texts[4];
  if (doc.is_array()) {
    if (doc.size() != 4) return std::nullopt;
    for (std::size_t i = 0; i < 4; ++i) {
      if (!doc[i].is_string()) return std::nullopt;
      texts[i] = doc[i].get<std::string>();
    }
  } else if (doc.is_object()) {
    for (std::size_t i = 0; i < 4; ++i) {
      auto it = doc.find(kNames[i]);
      if (it == doc.end() || !it->is_string()) return std::nullopt;
      texts[i] = it->get<std::string>();
    }
  } else {
    return std::nullopt;
  }
  return MarkerTexts{std::move(texts[0]), std::move(texts[1])};
}

}  // namespace

Result<std::string> sanitize_folder_name(std::string_view input) {
  const auto nfc = text::to_nfc(input);
  if (!nfc) return fail(name_refused(input));

  std::string replaced;
  replaced.reserve(nfc->size());
  for (std::size_t pos = 0; pos < nfc->size();) {
    const char32_t cp = text::next_code_point(*nfc, pos);
    // Each forbidden character gives its own '-', so "A//B" becomes "A--B". A tab is a control
    // character and turns into '-' here, so the white space step below no longer sees it.
    text::append_utf8(replaced, is_forbidden(cp) ? U'-' : cp);
  }

  // White space runs become one blank; the ends lose theirs.
  std::string joined;
  bool pending_blank = false;
  for (std::size_t pos = 0; pos < replaced.size();) {
    const char32_t cp = text::next_code_point(replaced, pos);
    if (text::is_unicode_space(cp)) {
      // A blank is only noted here and written before the next visible character. Runs at the
      // start find joined empty and note nothing; a run at the end is never written.
      pending_blank = !joined.empty();
      continue;
    }
    if (pending_blank) joined.push_back(' ');
    pending_blank = false;
    text::append_utf8(joined, cp);
  }

  // Dots go first, then blanks: "Ltd ." loses its dot and then the blank that stood before it.
  std::string name(text::trim_unicode_space(strip_final_dots(std::move(joined))));
  if (char_count(name) > kMaxNameChars) {
    std::size_t pos = 0;
    // Walks 100 code points so that pos is a byte offset between two characters and the cut splits
    // no UTF-8 sequence. The cut can bring a blank or a dot to the end, hence the second
    // stripping.
    for (std::size_t n = 0; n < kMaxNameChars; ++n) text::next_code_point(name, pos);
    name.resize(pos);
    name = strip_final_dots(std::string(text::trim_unicode_space(name)));
  }
  // A text of dots alone, such as "..", is empty by now and refused, so it cannot name a parent
  // folder.
  if (name.empty() || !sync::validate_file_name(name)) return fail(name_refused(input));
  return name;
}

// The comparison is by bytes, so a name that differs only in its Unicode normal form is not clean,
// and neither is one that sanitize_folder_name refuses.
bool is_clean_folder_name(std::string_view name) {
  const auto clean = sanitize_folder_name(name);
  return clean && *clean == name;
}

bool is_uuid_shape(std::string_view t) {
  if (t.size() != 36) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

bool within_100_chars(std::string_view t) {
  // Validity is checked before char_count decodes the text.
  if (!text::is_valid_utf8(t) || text::is_blank(t)) return false;
  return char_count(t) <= kMaxNameChars;
}

bool is_year_name(std::string_view name) {
  if (name.size() != 4) return false;
  for (char c : name)
    if (c < '0' || c > '9') return false;
  return true;
}

bool same_id(std::string_view a, std::string_view b) { return text::iequals_ascii(a, b); }

MarkerState marker_state_of(std::string_view bytes, std::string_view tenant_id, std::string_view job_id) {
  const auto doc = json::parse_strict(bytes);
  if (!doc) return MarkerState::other_job;
  const auto texts = marker_texts(*doc);
  if (!texts) return MarkerState::other_job;
  // Both ids must agree. Case is ignored for ASCII letters, so an id written in capital
  // hexadecimal digits still matches.
  return same_id(texts->tenant_id, tenant_id) && same_id(texts->order_id, job_id) ? MarkerState::this_job
                                                                                  : MarkerState::other_job;
}

namespace {

MarkerState read_marker_named(const platform::JobFolder& folder, std::string_view name, std::string_view tenant_id,
                              std::string_view job_id) {
  // This has to come first: read_plain_file gives nothing for a missing file too, and an unmarked
  // folder would then count as another job's.
  if (!folder.stat(name)) return MarkerState::none;
  // Whatever else is there, a link (which could lend this folder another folder's marker)
  // included, is not this job's marker.
  const auto bytes = read_plain_file(folder, name);
  if (!bytes) return MarkerState::other_job;
  return marker_state_of(*bytes, tenant_id, job_id);
}

}  // namespace

MarkerState read_marker_at(const platform::JobFolder& folder, std::string_view tenant_id, std::string_view job_id) {
  return read_marker_named(folder, kMarkerName, tenant_id, job_id);
}

MarkerState read_marker(const std::filesystem::path& marker, std::string_view tenant_id, std::string_view job_id) {
  const auto folder = platform::JobFolder::open(marker.parent_path());
  // A parent folder that cannot be opened counts as having no marker.
  if (!folder) return MarkerState::none;
  return read_marker_named(*folder, marker.filename().string(), tenant_id, job_id);
}

std::optional<std::string> read_plain_file(const platform::JobFolder& folder, std::string_view name) {
  const auto st = folder.stat(name);
  if (!st || !S_ISREG(st->st_mode)) return std::nullopt;
  // The stat above keeps links, pipes and folders from being opened. The name may have come to
  // mean another file since then, so fstat asks the opened file itself once more.
  const auto fd = folder.open_read(name);
  struct stat now {};
  if (!fd || ::fstat(fd->get(), &now) != 0 || !S_ISREG(now.st_mode)) return std::nullopt;
  return fileio::read_all(fd->get());
}

bool read_marker_json(std::string_view bytes, std::string_view tenant_id) {
  if (bytes.size() > kMaxStrictMarkerBytes) return false;
  const auto doc = json::parse_strict(bytes);
  // Exactly four members here, with the four names found below, means that there is no other
  // member.
  if (!doc || !doc->is_object() || doc->size() != 4) return false;
  auto text_of = [&](const char* name) -> std::optional<std::string> {
    auto it = doc->find(name);
    if (it == doc->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  const auto tenant = text_of("tenantId");
  if (!tenant || !same_id(*tenant, tenant_id)) return false;
  const auto order_id = text_of("orderId");
  if (!order_id || !is_uuid_shape(*order_id)) return false;
  const auto order_number = text_of("orderNumber");
  if (!order_number || !within_100_chars(*order_number)) return false;
  const auto created = text_of("createdAt");
  return created && timefmt::parse_rfc3339(*created).has_value();
}

}  // namespace kelpo::workspace
