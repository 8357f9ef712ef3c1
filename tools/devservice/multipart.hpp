#pragma once
// A multipart/form-data body with exactly one part, read as it streams in: the part's headers
// first, then its content handed on piece by piece until the closing delimiter. Large uploads
// pass through it, so the delimiter is searched with memmem over each piece, never byte by byte.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelpo::devservice {

// The boundary parameter of a multipart/form-data content type, unquoted; none when missing.
std::optional<std::string> multipart_boundary(std::string_view content_type);

class SinglePartReader {
 public:
  // Receives the part's content; false stops the reading.
  using Sink = std::function<bool(std::string_view)>;

  SinglePartReader(std::string_view boundary, Sink sink);

  // Takes the next bytes of the body; false once the body is malformed or the sink refused.
  bool feed(std::string_view bytes);
  // Called at the end of the body: the whole part and the closing delimiter have been read.
  bool finish();
  // The form field name of the part, once its headers are read.
  const std::string& name() const { return m_name; }
  const std::string& problem() const { return m_problem; }

 private:
  enum class State { preamble, headers, content, closing, done, failed };
  bool fail(std::string why);
  bool read_headers(std::string_view block);

  std::string m_first;      // "--" boundary CR LF
  std::string m_delimiter;  // CR LF "--" boundary
  Sink m_sink;
  State m_state = State::preamble;
  std::string m_pending;
  std::string m_name;
  std::string m_problem;
};

}  // namespace kelpo::devservice
