/*
 * Helpers for random values, HTTP replies and owner-only files. The JSON error reply is built on
 * the plain JSON reply, and random hex on random bytes. The functions share no state and can be
 * called in any order.
 */
#include "util.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>

#include "base/encoding.hpp"
#include "base/fileio.hpp"

namespace kelpo::devservice {

std::string random_bytes(std::size_t count) {
  std::string out(count, '\0');
  // Aborts the process rather than return a buffer that was not filled with random data.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) std::abort();
  return out;
}

// The count is in bytes, so the text is twice as long: 4 bytes give 8 digits.
std::string random_hex(std::size_t bytes, bool upper) {
  const std::string raw = random_bytes(bytes);
  std::string hex = encoding::hex_lower(std::span(reinterpret_cast<const unsigned char*>(raw.data()), raw.size()));
  if (upper)
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Works in one pass, so the ampersands it writes are not escaped again: a<b becomes a&lt;b. Both
// quote characters are covered, which also suits quoted attribute values.
std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void reply_json(httplib::Response& res, int status, const json::Json& body) {
  res.status = status;
  res.set_content(json::dump_compact(body), "application/json; charset=utf-8");
}

void reply_error(httplib::Response& res, int status, std::string_view code, std::string_view message) {
  json::Json body = json::Json::object();
  body["code"] = std::string(code);
  // An empty message leaves the key out instead of sending an empty string.
  if (!message.empty()) body["message"] = std::string(message);
  reply_json(res, status, body);
}

// Only the title is escaped here. The body goes in as markup, so callers must escape any data they
// put in it.
void reply_html(httplib::Response& res, int status, std::string_view title, std::string_view body_html) {
  res.status = status;
  std::string page = "<!doctype html>\n<html lang=\"tr\"><head><meta charset=\"utf-8\"><title>" + html_escape(title) +
                     "</title><style>body{font-family:sans-serif;max-width:32em;margin:4em auto;}"
                     ".code{font-size:2.5em;letter-spacing:.15em;font-family:monospace;}</style></head><body>\n" +
                     std::string(body_html) + "\n</body></html>\n";
  // Blocks scripts and outside resources, allows the inline style block above, and lets forms post
  // only to the page's own origin.
  res.set_header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'");
  res.set_content(page, "text/html; charset=utf-8");
}

Result<void> write_private_file(const std::filesystem::path& path, std::string_view bytes) {
  // The temporary sits beside the target, so the rename stays within one directory and readers see
  // either the old file or the new one. A leftover temporary is unlinked first because O_EXCL
  // refuses an existing name.
  const std::filesystem::path temp = path.string() + ".tmp";
  ::unlink(temp.c_str());
  // Mode 0600 applies from creation, so the bytes are never readable by other users, even briefly.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail("write", temp.string() + ": " + std::strerror(errno));
  const bool ok = fileio::write_all(fd, bytes);
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0)
    return fail("write", path.string() + ": " + std::strerror(errno));
  return {};
}

}  // namespace kelpo::devservice
