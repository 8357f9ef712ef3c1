#pragma once
// Object keys, the case-insensitive file keys the engine matches files by, and the one check of
// file, folder and object names.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/object_store.hpp"

namespace kelpo::sync {

// The folder every job folder lies in, in the store, the local cache and on a share.
inline constexpr std::string_view kCustomersFolder = "Müşteriler";

// The first part of every object key of a job: "Müşteriler/customer/year/order/".
std::string job_key_prefix(std::string_view customer, std::string_view year, std::string_view order);

// The object key of a file of the job.
std::string object_key(std::string_view key_prefix, std::string_view relative_path);

// The key of a file of the job: platform::name_key of its relative path.
std::string file_key(std::string_view relative_path);

// The '/'-separated parts of a relative path, empty parts included.
std::vector<std::string> split_relative_path(std::string_view relative_path);

// Whether a whole object key, a relative path or a single name is acceptable: valid UTF-8 in
// NFC, at most 500 characters, and every '/'-separated part 1 to 150 characters and at most 255
// bytes, not "." or "..", no white space at either end, no final '.', no control character or
// any of \ : * ? " < > |, and no device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9) before its
// first '.'.
bool validate_file_name(std::string_view text);

// The check of listed keys under one prefix. A prefix of whole folder names, valid itself, is
// checked once: the rules of a key then hold when they hold for the rest of it, as no rule looks
// across a '/' (each part is checked alone, and no character composes with a '/' or moves across
// it in the normal form), but for the length of the whole key.
class ListedKeyCheck {
 public:
  explicit ListedKeyCheck(std::string_view key_prefix);
  // Whether a key that begins with the prefix passes validate_file_name as a whole.
  bool valid(std::string_view key) const;
  // The same for a key whose rest after the prefix is already known to pass validate_file_name
  // on its own: none when that does not tell (a prefix not of the engine's form).
  std::optional<bool> valid_with_valid_rest(std::string_view rest) const;

 private:
  std::size_t m_prefix_size;
  std::optional<std::size_t> m_prefix_chars;  // set when the prefix is checked once
};

struct ListedFile {
  std::string file_key;
  std::string relative_path;
  std::string etag;
  friend bool operator==(const ListedFile&, const ListedFile&) = default;
};

// The listed objects that lie under the prefix (compared byte for byte) and have a valid key,
// in listing order. Others are dropped silently: a key outside the prefix that was asked for is
// never used.
// With `refused`, the relative paths (as listed) of the items under the prefix whose keys are
// not valid are added to it.
std::vector<ListedFile> listed_files(const std::vector<RemoteObject>& items, std::string_view key_prefix,
                                     std::vector<std::string>* refused = nullptr);

}  // namespace kelpo::sync
