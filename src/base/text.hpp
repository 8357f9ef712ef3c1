#pragma once
// UTF-8 and Unicode helpers.

#include <optional>
#include <string>
#include <string_view>

namespace kelpo::text {

bool is_valid_utf8(std::string_view bytes);

// Decodes one code point at `pos` (which must be valid UTF-8) and advances `pos`.
char32_t next_code_point(std::string_view bytes, std::size_t& pos);
void append_utf8(std::string& out, char32_t cp);

// Unicode White_Space property.
bool is_unicode_space(char32_t cp);
// A C0 or C1 control character, or DEL.
constexpr bool is_control(char32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

// Removes Unicode white space from both ends. Bytes that are not valid UTF-8 are not white space
// and are kept.
std::string_view trim_unicode_space(std::string_view s);
bool is_blank(std::string_view s);

// Unicode normalisation form C; nullopt for invalid UTF-8.
std::optional<std::string> to_nfc(std::string_view s);
// Whether the text is valid UTF-8 in normalisation form C.
bool is_nfc(std::string_view s);

// ASCII-only letter case helpers, for protocol tokens.
std::string ascii_lower(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);

// Full Unicode lower-casing, independent of any locale: "İ" becomes "i" with a combining dot
// above, and a capital sigma at the end of a word becomes the final form "ς". Bytes that are
// not valid UTF-8 are kept as they are.
std::string to_lower_full(std::string_view s);

// The text with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view s);

}  // namespace kelpo::text
