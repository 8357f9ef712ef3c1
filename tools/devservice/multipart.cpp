/*
 * Reads a multipart/form-data body of exactly one part, arriving in pieces of any size, and passes
 * the content to a sink as it comes. multipart_boundary supplies the boundary for
 * SinglePartReader; feed then takes each piece, and finish tells at the end whether the body was
 * complete. The state moves from preamble through headers, content and closing to done, or to
 * failed, while m_pending holds bytes that cannot be judged yet.
 */
#include "multipart.hpp"

#include <cstring>

#include "base/text.hpp"

namespace kelpo::devservice {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The value of one parameter of a header value ("form-data; name=\"file\""), unquoted.
std::optional<std::string> parameter(std::string_view value, std::string_view key) {
  // The search starts at the first semicolon, so the leading value such as "form-data" is never
  // taken for a parameter.
  std::size_t pos = value.find(';');
  while (pos != std::string_view::npos) {
    const std::size_t next = value.find(';', pos + 1);
    std::string_view item = trim(value.substr(pos + 1, next == std::string_view::npos ? next : next - pos - 1));
    pos = next;
    const auto eq = item.find('=');
    if (eq == std::string_view::npos || !text::iequals_ascii(trim(item.substr(0, eq)), key)) continue;
    std::string_view v = trim(item.substr(eq + 1));
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
      std::string out;
      for (std::size_t i = 1; i + 1 < v.size(); ++i) {
        // A backslash makes the next character literal: "a\"b" in quotes gives a"b. The bound
        // keeps a backslash just before the closing quote from taking that quote.
        if (v[i] == '\\' && i + 2 < v.size()) ++i;
        out += v[i];
      }
      return out;
    }
    return std::string(v);
  }
  return std::nullopt;
}

std::size_t find(std::string_view hay, std::string_view needle) {
  const void* at = ::memmem(hay.data(), hay.size(), needle.data(), needle.size());
  return at ? static_cast<std::size_t>(static_cast<const char*>(at) - hay.data()) : std::string_view::npos;
}

}  // namespace

std::optional<std::string> multipart_boundary(std::string_view content_type) {
  const auto semicolon = content_type.find(';');
  if (!text::iequals_ascii(trim(content_type.substr(0, semicolon)), "multipart/form-data")) return std::nullopt;
  auto boundary = parameter(content_type, "boundary");
  // MIME allows a boundary at most 70 characters.
  if (!boundary || boundary->empty() || boundary->size() > 70) return std::nullopt;
  return boundary;
}

// For boundary "x" the body opens with "--x" and a line break, while the later delimiter is a line
// break and "--x". That leading line break belongs to the delimiter, so it never reaches the sink
// as content.
SinglePartReader::SinglePartReader(std::string_view boundary, Sink sink)
    : m_first("--" + std::string(boundary) + "\r\n"),
      m_delimiter("\r\n--" + std::string(boundary)),
      m_sink(std::move(sink)) {}

// Returns false so that callers can return its result directly. The state is final: feed refuses
// further bytes and finish keeps the first problem.
bool SinglePartReader::fail(std::string why) {
  m_state = State::failed;
  m_problem = std::move(why);
  return false;
}

bool SinglePartReader::finish() {
  // The line break after the closing "--" is optional, and feed holds a bare "--" back in case one
  // follows. Only the end of the body settles it.
  if (m_state == State::closing && m_pending == "--") m_state = State::done;
  if (m_state != State::done && m_state != State::failed) fail("the body ended early");
  return m_state == State::done;
}

// Headers other than Content-Disposition are skipped, though each line still needs a colon. If the
// header is repeated, the last name stays.
bool SinglePartReader::read_headers(std::string_view block) {
  bool disposition = false;
  while (!block.empty()) {
    const auto end = block.find("\r\n");
    const std::string_view line = block.substr(0, end);
    block = end == std::string_view::npos ? std::string_view() : block.substr(end + 2);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return fail("a part header without a colon");
    if (!text::iequals_ascii(trim(line.substr(0, colon)), "Content-Disposition")) continue;
    const std::string_view value = trim(line.substr(colon + 1));
    if (!text::iequals_ascii(trim(value.substr(0, value.find(';'))), "form-data"))
      return fail("the part is not form data");
    auto name = parameter(value, "name");
    if (!name) return fail("the part has no name");
    m_name = std::move(*name);
    disposition = true;
  }
  return disposition || fail("the part has no Content-Disposition");
}

bool SinglePartReader::feed(std::string_view bytes) {
  if (m_state == State::failed) return false;
  if (m_state == State::done) return bytes.empty() || fail("data after the closing delimiter");
  if (bytes.empty()) return true;
  // Content with nothing held back is read straight from the caller's bytes, uncopied. Otherwise
  // the new bytes join the old ones, and bytes becomes a view into m_pending.
  if (m_state != State::content || !m_pending.empty()) {
    m_pending.append(bytes);
    bytes = m_pending;
  }
  std::size_t used = 0;
  while (true) {
    const std::string_view rest = bytes.substr(used);
    if (m_state == State::preamble) {
      if (rest.size() < m_first.size()) break;
      if (!rest.starts_with(m_first)) return fail("the body does not start with the boundary");
      used += m_first.size();
      m_state = State::headers;
    } else if (m_state == State::headers) {
      const auto end = rest.find("\r\n\r\n");
      if (end == std::string_view::npos) {
        // Limits how much is held in memory while the blank line that ends the headers has not
        // come.
        if (rest.size() > 16 * 1024) return fail("part headers too long");
        break;
      }
      if (!read_headers(rest.substr(0, end))) return false;
      used += end + 4;
      m_state = State::content;
    } else if (m_state == State::content) {
      const auto at = find(rest, m_delimiter);
      if (at == std::string_view::npos) {
        // All but what could be the start of the delimiter goes on now.
        const std::size_t safe = rest.size() >= m_delimiter.size() ? rest.size() - (m_delimiter.size() - 1) : 0;
        if (safe && !m_sink(rest.substr(0, safe))) return fail("the content was refused");
        used += safe;
        break;
      }
      // A delimiter at offset 0 means no content is left, and the sink is not called.
      if (at && !m_sink(rest.substr(0, at))) return fail("the content was refused");
      used += at + m_delimiter.size();
      m_state = State::closing;
    } else if (m_state == State::closing) {
      // "--" ends the body, optionally followed by a line break; a line break alone would start
      // a second part.
      if (rest.size() < 2) break;
      if (!rest.starts_with("--")) return fail("more than one part");
      const std::string_view tail = rest.substr(2);
      // More may follow, so used stays put and these bytes are kept for the next feed or for
      // finish.
      if (tail.empty() || tail == "\r") break;
      if (tail != "\r\n") return fail("data after the closing delimiter");
      used = bytes.size();
      m_state = State::done;
      break;
    } else {
      break;
    }
  }
  // bytes may be a view into m_pending, so the rest is copied out before m_pending is overwritten.
  std::string kept(bytes.substr(used));
  m_pending = std::move(kept);
  return true;
}

}  // namespace kelpo::devservice
