#pragma once
// The minisign command-line tool, to make keys and signatures in tests that our own verifier
// then reads, and small changes to a signature file that each must break it in one place.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.hpp"

namespace kelpo::test {

// Runs a program with its arguments (no shell), standard input from /dev/null; its exit code,
// or -1 when it could not be started. Standard output and error go to `output` when given.
int run_program(const std::vector<std::string>& argv, std::string* output = nullptr);

class MinisignKey {
 public:
  // A fresh key pair without a password; throws when the tool is missing or fails.
  MinisignKey();

  // The two-line public key file.
  std::string public_key_text() const;
  // The key as the program's setting: the Base64 of the public key file.
  std::string setting() const;
  // The four-line signature file for `data`: prehashed ("ED") unless `legacy` ("Ed").
  std::string sign(std::string_view data, bool legacy = false, std::string_view trusted_comment = "test release") const;
  // True when the tool itself accepts the signature file for `data` with this key.
  bool tool_verifies(std::string_view data, std::string_view signature_text) const;

 private:
  TempDir m_dir;
};

// True when the tool accepts the signature file for `data` with the public key file's text.
bool minisign_tool_verifies(std::string_view public_key_text, std::string_view data, std::string_view signature_text);

// Standard Base64 with padding.
std::string base64(std::string_view bytes);

// One change each, the rest of the signature file left as it was.
std::string flip_signature_byte(const std::string& signature_text);         // in the signature itself
std::string flip_trusted_comment_byte(const std::string& signature_text);   // in the trusted comment
std::string flip_global_signature_byte(const std::string& signature_text);  // in the global signature
std::string replace_algorithm(const std::string& signature_text, std::string_view algorithm);

}  // namespace kelpo::test
