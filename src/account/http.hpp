#pragma once
// The HTTP client that every request to the service goes through: libcurl over TLS, https
// only, redirects never followed (a 3xx reaches the caller like any status), a total time-out
// per request, cancellation through a stop token, and trust only in the certificates it was
// given. One client serves many threads and shares its connections between them.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/secret.hpp"

namespace kelpo::account::http {

// From sending until the last byte of the reply has been read.
// The only text of a client that cannot be built; the reason is the failure's detail.
inline constexpr std::string_view kSecureConnectionFailed = "Güvenli bağlantı hazırlanamadı";

inline constexpr std::chrono::milliseconds kRequestTimeout = std::chrono::seconds(20);
// Object downloads and uploads.
inline constexpr std::chrono::milliseconds kTransferTimeout = std::chrono::seconds(7200);

enum class Method { get, post, put, del };

// A request body produced while it is sent (an upload read from its file piece by piece).
struct BodySource {
  std::uint64_t size = 0;
  // Fills the buffer with the next bytes, at most its size; 0 only at the end. A failure stops
  // the transfer, which then ends without a reply.
  std::function<Result<std::size_t>(std::span<char>)> read;
};

// Every byte a tab, or 32 to 126, or 128 to 255.
bool is_valid_header_value(std::string_view value);

class Request {
 public:
  // A URL that cannot be parsed, or whose scheme is not https, puts the request in error.
  Request(Method method, std::string_view url);

  Request(Request&&) noexcept;
  Request& operator=(Request&&) noexcept;
  ~Request();

  // Adds a query pair; pairs are sent in the order added, through encoding::form_encode.
  Request& query(std::string key, std::string value);
  // A value that is not a valid header value puts the request in error.
  Request& header(std::string name, std::string value);
  // As header, for values that must never be shown or kept (wiped after sending).
  Request& sensitive_header(std::string name, const Secret& value);
  // "Authorization: Bearer <token>", sensitive.
  Request& bearer(const Secret& access_token);
  // A JSON object as the body, members in their order, with "application/json".
  Request& json(const json::Json& body);
  Request& body(std::string content_type, Secret bytes);
  Request& stream(std::string content_type, BodySource source);
  // Replaces the client's total time-out for this request.
  Request& timeout(std::chrono::milliseconds total);
  // Gives up when no connection is made within this time.
  Request& connect_timeout(std::chrono::milliseconds limit);
  // Gives up when fewer than `bytes_per_second` move on average for `period` (whole seconds).
  Request& low_speed_limit(std::uint32_t bytes_per_second, std::chrono::seconds period);
  // Puts the request in error: sending it fails at once, as a request without a reply.
  Request& set_error(std::string why);

  Method method() const { return m_method; }
  bool in_error() const { return !m_error.empty(); }
  const std::string& error() const { return m_error; }
  // The URL with its query.
  std::string url() const;
  std::optional<std::chrono::milliseconds> timeout() const { return m_timeout; }

  struct LowSpeed {
    std::uint32_t bytes_per_second = 0;
    std::chrono::seconds period{0};
  };

 private:
  friend class HttpClient;
  struct Entry {
    std::string name;
    Secret value;
  };

  Method m_method;
  std::string m_url;
  std::vector<std::pair<std::string, std::string>> m_query;
  std::vector<Entry> m_headers;
  std::string m_content_type;
  Secret m_body;
  std::optional<BodySource> m_source;
  std::optional<std::chrono::milliseconds> m_timeout;
  std::optional<std::chrono::milliseconds> m_connect_timeout;
  std::optional<LowSpeed> m_low_speed;
  std::string m_error;
};

// How a reply's body ended when it did not end normally.
enum class BodyFailure {
  none,
  broken,       // the connection broke or the time-out passed while the body was read
  sink_failed,  // the sink refused a piece (a local write failed)
  cancelled,    // the stop token was triggered while the body was read
  too_large,    // a body kept in memory grew past the client's limit
};

struct Response {
  std::uint16_t status = 0;
  // Names lower-cased, values without surrounding blanks, in the order received.
  std::vector<std::pair<std::string, std::string>> headers;
  // The whole body, unless it went to a sink. Wiped when the response goes away.
  Secret body;
  BodyFailure body_failure = BodyFailure::none;
  std::string detail;  // the technical cause of a body failure

  // The first header of that name (any letter case).
  std::optional<std::string_view> header(std::string_view name) const;
  bool body_complete() const { return body_failure == BodyFailure::none; }
};

// One line of a reply's head as it arrives. A status line starts the head over (an interim
// answer comes before the final one); a "name: value" line adds a header; other lines are
// ignored. True for the blank line that ends the head of a final answer.
bool read_head_line(std::string_view line, Response& response);

enum class SendFailure {
  no_reply,   // name resolution, connection or TLS failure, time-out before the status, request in error
  cancelled,  // the stop token was triggered before the status arrived
};

struct SendError {
  SendFailure kind;
  std::string detail;  // technical; never holds a header value or a body
};

using SendResult = std::expected<Response, SendError>;

// Receives the body piece by piece; false stops the transfer (BodyFailure::sink_failed).
using BodySink = std::function<bool(std::string_view piece)>;
// Called once the status and headers are in; an empty sink keeps the body in memory.
using SinkChooser = std::function<BodySink(const Response& head)>;

class HttpClient {
 public:
  struct Settings {
    // PEM certificates: the only trust anchors of this client.
    std::string trust_pem;
    std::chrono::milliseconds timeout = kRequestTimeout;
    // Largest body kept in memory.
    std::size_t max_body = std::size_t{64} << 20;
  };

  static Result<std::shared_ptr<HttpClient>> create(Settings settings);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends and reads the whole reply into memory.
  SendResult send(const Request& request, std::stop_token stop = {});
  // Sends and hands the body to the sink the chooser gives for the reply's head.
  SendResult send(const Request& request, const SinkChooser& choose_sink, std::stop_token stop = {});

  std::chrono::milliseconds default_timeout() const;
  // What the client was made with, to make another one like it.
  const Settings& settings() const;

 private:
  struct Shared;
  explicit HttpClient(std::unique_ptr<Shared> shared);
  std::unique_ptr<Shared> m_shared;
};

}  // namespace kelpo::account::http
