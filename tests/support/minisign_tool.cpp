/*
 * Starts minisign as a child process and exchanges keys, data and signatures with it through files
 * in temporary folders. A key object makes its pair once, when built, and later signing and
 * checking read the key files back from its folder. The helpers that damage a signature need no
 * key: they split the file into lines, change one line, decoding Base64 where the line holds it,
 * and join the text again.
 */
#include "support/minisign_tool.hpp"

#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kelpo::test {
namespace {

// A newline ends a line rather than starting another, so text that ends in one gives no extra
// empty line, and empty text gives no lines. A last line without a newline is kept too.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

std::string from_base64(const std::string& text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  // Base64 decodes to fewer bytes than it has characters, so a buffer of the text's size is
  // enough. With no ignore list and no end pointer, a stray character anywhere is an error.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    throw std::runtime_error("not Base64: " + text);
  out.resize(length);
  return out;
}

// Flips one bit of the decoded bytes of line `index` at byte `at`.
std::string flip_in_line(const std::string& signature_text, std::size_t index, std::size_t at) {
  auto lines = lines_of(signature_text);
  std::string bytes = from_base64(lines.at(index));
  bytes.at(at) = static_cast<char>(bytes.at(at) ^ 0x01);
  lines[index] = base64(bytes);
  return joined(lines);
}

}  // namespace

int run_program(const std::vector<std::string>& argv_text, std::string* output) {
  TempDir dir;
  const std::filesystem::path log = dir.path() / "output";
  // posix_spawnp wants writable char pointers, so they point into this copy, which must not change
  // until the call is made.
  std::vector<std::string> copy = argv_text;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Must follow the opening of standard output: both streams then share one file offset and do not
  // overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  // A signal can interrupt the wait; giving up then would leave the child unreaped and its status
  // unknown.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (output) *output = read_text(log);
  // A child killed by a signal has no exit code and also gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

MinisignKey::MinisignKey() {
  std::string output;
  if (run_program({"minisign", "-G", "-W", "-p", (m_dir.path() / "key.pub").string(), "-s",
                   (m_dir.path() / "key.sec").string()},
                  &output) != 0)
    throw std::runtime_error("minisign -G failed: " + output);
}

std::string MinisignKey::public_key_text() const { return read_text(m_dir.path() / "key.pub"); }

std::string MinisignKey::setting() const { return base64(public_key_text()); }

std::string MinisignKey::sign(std::string_view data, bool legacy, std::string_view trusted_comment) const {
  TempDir work;
  const auto file = work.path() / "package";
  const auto signature = work.path() / "package.minisig";
  write_text(file, std::string(data));
  std::vector<std::string> argv = {"minisign", "-S",
                                   "-s",       (m_dir.path() / "key.sec").string(),
                                   "-m",       file.string(),
                                   "-x",       signature.string(),
                                   "-t",       std::string(trusted_comment)};
  if (legacy) argv.push_back("-l");
  std::string output;
  if (run_program(argv, &output) != 0) throw std::runtime_error("minisign -S failed: " + output);
  return read_text(signature);
}

bool MinisignKey::tool_verifies(std::string_view data, std::string_view signature_text) const {
  return minisign_tool_verifies(public_key_text(), data, signature_text);
}

bool minisign_tool_verifies(std::string_view public_key_text, std::string_view data, std::string_view signature_text) {
  TempDir work;
  write_text(work.path() / "key.pub", std::string(public_key_text));
  write_text(work.path() / "package", std::string(data));
  write_text(work.path() / "package.minisig", std::string(signature_text));
  // Only exit code 0 counts as acceptance, so a tool that cannot be started also gives false.
  return run_program({"minisign", "-V", "-q", "-p", (work.path() / "key.pub").string(), "-m",
                      (work.path() / "package").string(), "-x", (work.path() / "package.minisig").string()}) == 0;
}

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts a closing NUL: one byte needs 5 places, of which 4 are text.
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string flip_signature_byte(const std::string& signature_text) {
  return flip_in_line(signature_text, 1, 2 + 8 + 20);  // past the algorithm and the key id
}

std::string flip_trusted_comment_byte(const std::string& signature_text) {
  auto lines = lines_of(signature_text);
  std::string& comment = lines.at(2);
  comment.back() = static_cast<char>(comment.back() ^ 0x01);
  return joined(lines);
}

std::string flip_global_signature_byte(const std::string& signature_text) {
  return flip_in_line(signature_text, 3, 33);
}

std::string replace_algorithm(const std::string& signature_text, std::string_view algorithm) {
  auto lines = lines_of(signature_text);
  std::string bytes = from_base64(lines.at(1));
  // The first two bytes name the algorithm; a two-character value keeps the key id and signature
  // behind them in place.
  bytes.replace(0, 2, algorithm);
  lines[1] = base64(bytes);
  return joined(lines);
}

}  // namespace kelpo::test
