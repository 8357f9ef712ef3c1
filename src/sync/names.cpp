#include "sync/names.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include <utf8proc.h>

#include "base/text.hpp"

namespace kelpo::sync {
namespace {

constexpr std::size_t kMaxKeyChars = 500;
constexpr std::size_t kMaxPartChars = 150;
constexpr std::string_view kTopFolder = "Müşteriler";

// Code points of Other_Lowercase and Other_Uppercase: cased although not in Lu, Ll or Lt.
constexpr std::array<std::pair<char32_t, char32_t>, 30> kOtherCased = {{
    {0x00AA, 0x00AA},   {0x00BA, 0x00BA},   {0x02B0, 0x02B8},   {0x02C0, 0x02C1},   {0x02E0, 0x02E4},
    {0x0345, 0x0345},   {0x037A, 0x037A},   {0x10FC, 0x10FC},   {0x1D2C, 0x1D6A},   {0x1D78, 0x1D78},
    {0x1D9B, 0x1DBF},   {0x2071, 0x2071},   {0x207F, 0x207F},   {0x2090, 0x209C},   {0x2160, 0x217F},
    {0x24B6, 0x24E9},   {0x2C7C, 0x2C7D},   {0xA69C, 0xA69D},   {0xA770, 0xA770},   {0xA7F8, 0xA7F9},
    {0xAB5C, 0xAB5F},   {0xAB69, 0xAB69},   {0x10780, 0x10780}, {0x10783, 0x10785}, {0x10787, 0x107B0},
    {0x107B2, 0x107BA}, {0x1E030, 0x1E06D}, {0x1F130, 0x1F149}, {0x1F150, 0x1F169}, {0x1F170, 0x1F189}
}};

// Word_Break MidLetter, MidNumLet and Single_Quote: case-ignorable whatever their category.
constexpr std::array<char32_t, 17> kIgnorablePunctuation = {
    0x0027, 0x002E, 0x003A, 0x00B7, 0x0387, 0x055F, 0x05F4, 0x2018, 0x2019,
    0x2024, 0x2027, 0xFE13, 0xFE52, 0xFE55, 0xFF07, 0xFF0E, 0xFF1A,
};

// Marks a byte that is not part of valid UTF-8, so it can be written back unchanged.
constexpr char32_t kRawByte = 0x110000;

bool is_cased(char32_t cp) {
  if (cp >= kRawByte) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
      return true;
    default:
      break;
  }
  return std::any_of(kOtherCased.begin(), kOtherCased.end(),
                     [cp](const auto& r) { return cp >= r.first && cp <= r.second; });
}

bool is_case_ignorable(char32_t cp) {
  if (cp >= kRawByte) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_SK:
      return true;
    default:
      break;
  }
  return std::find(kIgnorablePunctuation.begin(), kIgnorablePunctuation.end(), cp) != kIgnorablePunctuation.end();
}

std::vector<char32_t> decode_lossless(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    utf8proc_int32_t cp = 0;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                    static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (n <= 0) {
      out.push_back(kRawByte + static_cast<unsigned char>(s[i]));
      ++i;
    } else {
      out.push_back(static_cast<char32_t>(cp));
      i += static_cast<std::size_t>(n);
    }
  }
  return out;
}

// The final-sigma condition: a cased letter before (skipping case-ignorables) and none after.
bool is_final_sigma(const std::vector<char32_t>& cps, std::size_t at) {
  bool cased_before = false;
  for (std::size_t i = at; i-- > 0;) {
    if (is_case_ignorable(cps[i])) continue;
    cased_before = is_cased(cps[i]);
    break;
  }
  if (!cased_before) return false;
  for (std::size_t i = at + 1; i < cps.size(); ++i) {
    if (is_case_ignorable(cps[i])) continue;
    return !is_cased(cps[i]);
  }
  return true;
}

bool is_device_name(std::string_view stem) {
  static constexpr std::array<std::string_view, 4> kPlain = {"con", "prn", "aux", "nul"};
  const std::string lower = text::ascii_lower(stem);
  if (std::find(kPlain.begin(), kPlain.end(), lower) != kPlain.end()) return true;
  return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) && lower[3] >= '1' &&
         lower[3] <= '9';
}

bool is_forbidden_char(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
  switch (cp) {
    case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
      return true;
    default:
      return false;
  }
}

bool validate_part(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  std::size_t chars = 0;
  char32_t first = 0;
  char32_t last = 0;
  std::size_t pos = 0;
  while (pos < part.size()) {
    const char32_t cp = text::next_code_point(part, pos);
    if (chars == 0) first = cp;
    last = cp;
    if (++chars > kMaxPartChars) return false;
    if (is_forbidden_char(cp)) return false;
  }
  if (text::is_unicode_space(first) || text::is_unicode_space(last)) return false;
  if (last == '.') return false;
  return !is_device_name(part.substr(0, part.find('.')));
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string job_key_prefix(std::string_view customer, std::string_view year, std::string_view order) {
  std::string out(kTopFolder);
  for (const auto part : {customer, year, order}) {
    out += '/';
    out += part;
  }
  out += '/';
  return out;
}

std::string object_key(std::string_view key_prefix, std::string_view relative_path) {
  std::string out(key_prefix);
  out += relative_path;
  return out;
}

std::string file_key(std::string_view relative_path) {
  if (is_ascii(relative_path)) return text::ascii_lower(relative_path);
  const std::vector<char32_t> cps = decode_lossless(relative_path);
  std::string out;
  out.reserve(relative_path.size() + 4);
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t cp = cps[i];
    if (cp >= kRawByte) {
      out += static_cast<char>(cp - kRawByte);
    } else if (cp == 0x0130) {
      // Its full lower-case mapping is two code points: 'i' and a combining dot above.
      text::append_utf8(out, U'i');
      text::append_utf8(out, 0x0307);
    } else if (cp == 0x03A3) {
      text::append_utf8(out, is_final_sigma(cps, i) ? 0x03C2 : 0x03C3);
    } else {
      text::append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
    }
  }
  return out;
}

bool validate_file_name(std::string_view t) {
  if (t.empty() || !text::is_valid_utf8(t)) return false;
  std::size_t chars = 0;
  for (std::size_t pos = 0; pos < t.size();) {
    text::next_code_point(t, pos);
    if (++chars > kMaxKeyChars) return false;
  }
  if (!is_ascii(t)) {
    const auto nfc = text::to_nfc(t);
    if (!nfc || *nfc != t) return false;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = t.find('/', start);
    if (!validate_part(t.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start)))
      return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::vector<ListedFile> listed_files(const std::vector<RemoteObject>& items, std::string_view key_prefix) {
  std::vector<ListedFile> out;
  out.reserve(items.size());
  for (const auto& item : items) {
    if (!item.path.starts_with(key_prefix) || !validate_file_name(item.path)) continue;
    std::string relative = item.path.substr(key_prefix.size());
    out.push_back(ListedFile{file_key(relative), std::move(relative), item.etag});
  }
  return out;
}

}  // namespace kelpo::sync
