/*
 * Sends HTTPS requests through curl, trusting just the certificates in the client's settings, and
 * gives back a reply or the reason none came. A Request collects its parts and its first error;
 * HttpClient::send turns it into options on a pooled handle, and the callbacks work on one
 * Transfer on send's stack. Connections, TLS sessions and name look-ups stay in the client's curl
 * share for later requests. Sockets maps kept connections to descriptors, so on_request_start can
 * turn down a dead one before sending. Once the final headers are in, a failure is reported inside
 * the Response, not as a SendError.
 */
#include "account/http.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include <curl/curl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>

#include "account/trust_roots.hpp"
#include "base/encoding.hpp"
#include "base/text.hpp"

#ifndef KELPO_VERSION
// Goes into the User-Agent, so a build that sets no version announces itself as KelpoDesktop/0.
#define KELPO_VERSION "0"
#endif

namespace kelpo::account::http {
namespace {

// Tested by ASCII range, so the locale has no say. A colon, space or line break fails, which keeps
// a header name from running into the value or the next line.
bool is_token_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Also drops the CR and LF that end a raw header line, so a bare CR LF becomes empty, which
// read_head_line takes as the end of a header block.
std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

void global_init() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  // Threads that arrive together wait here until curl's process-wide set-up is done.
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  (void)result;
}

// Checks the URL with curl's own parser, so what is accepted here is what curl will send.
std::string url_problem(std::string_view url) {
  global_init();
  CURLU* u = curl_url();
  if (!u) return "out of memory";
  std::string problem;
  const std::string copy(url);
  // Without flags curl adds no scheme of its own, so example.com/x fails here.
  if (curl_url_set(u, CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) {
    problem = "the URL cannot be parsed";
  } else {
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || !scheme || text::ascii_lower(scheme) != "https")
      problem = "only https URLs are allowed";
    else if (curl_url_get(u, CURLUPART_HOST, &host, 0) != CURLUE_OK || !host || !*host)
      problem = "the URL has no host";
    // Either pointer may still be null, which curl_free accepts.
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(u);
  return problem;
}

// Owns the header lines of one send. curl reads the list during the transfer, so it must outlive
// curl_easy_perform.
struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() {
    // The list holds copies of header values, the bearer token among them.
    for (curl_slist* node = list; node; node = node->next) explicit_bzero(node->data, std::strlen(node->data));
    curl_slist_free_all(list);
  }
  bool add(const std::string& line) {
    // On failure the append gives null and leaves the old list intact, so list is replaced only
    // after the check.
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) return false;
    list = next;
    return true;
  }
};

// The sockets of the client's connections by their two addresses, so that a kept connection
// can be looked at before a request goes out on it.
class Sockets {
 public:
  using Key = std::tuple<std::string, int, std::string, int>;  // local address and port, remote ones

  void remember(const Key& key, curl_socket_t fd) {
    std::lock_guard g(m_mutex);
    m_by_address[key] = fd;
  }
  std::optional<curl_socket_t> find(const Key& key) {
    std::lock_guard g(m_mutex);
    const auto it = m_by_address.find(key);
    return it == m_by_address.end() ? std::nullopt : std::optional(it->second);
  }
  void forget(curl_socket_t fd) {
    std::lock_guard g(m_mutex);
    // Searched by value, since a closing socket is known by its descriptor alone.
    std::erase_if(m_by_address, [fd](const auto& entry) { return entry.second == fd; });
  }

 private:
  std::mutex m_mutex;
  std::map<Key, curl_socket_t> m_by_address;
};

// What the callbacks of one transfer share.
struct Transfer {
  const Request* request = nullptr;
  const SinkChooser* choose_sink = nullptr;
  std::stop_token stop;
  std::size_t max_body = 0;

  Response response;
  bool headers_done = false;
  // When empty, the reply is gathered in body, up to max_body bytes.
  BodySink sink;
  std::string body;
  bool sink_failed = false;
  bool too_large = false;

  // The request body: bytes in memory or a source.
  std::string_view body_bytes;
  std::size_t body_offset = 0;
  const BodySource* source = nullptr;
  std::string source_error;

  // Set once the request goes out on a connection. A connection opened after that could only
  // carry the same request a second time (the library resends a request whose kept connection
  // closed without a reply, though the service may have carried it out). A request that only
  // reads may go once more: a kept connection that the service closes just as the request goes
  // out would otherwise fail it, and reading twice changes nothing. Any other request is never
  // sent twice.
  bool request_sent = false;
  bool may_resend = false;
  bool resend_refused = false;
  // A kept connection that the service had closed before the request went out: nothing was
  // sent, so the request may go on a fresh connection.
  bool stale_connection = false;
  Sockets* sockets = nullptr;
  std::vector<curl_socket_t> opened;  // by this transfer

  ~Transfer() {
    if (!body.empty()) explicit_bzero(body.data(), body.size());
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t.headers_done) return n;  // trailers are not looked at
  if (!read_head_line(std::string_view(data, n), t.response)) return n;
  t.headers_done = true;
  // The chooser runs once, with status and headers in place and before the body; it may return no
  // sink to have the body kept in memory.
  if (t.choose_sink && *t.choose_sink) t.sink = (*t.choose_sink)(t.response);
  if (!t.sink) {
    if (auto length = t.response.header("content-length")) {
      std::size_t want = 0;
      for (char c : *length) {
        // Stops as soon as want passes max_body, so a huge length cannot overflow. With max_body
        // 1000, "5000000" stops at 5000 and 1000 bytes are reserved; the real size is judged in
        // on_body.
        if (c < '0' || c > '9' || want > t.max_body) break;
        want = want * 10 + static_cast<std::size_t>(c - '0');
      }
      t.body.reserve(std::min(want, t.max_body));
    }
  }
  return n;
}

// Returning fewer bytes than were given makes curl end the transfer; the flag set just before
// tells send why.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  const std::string_view piece(data, n);
  if (t.sink) {
    if (!t.sink(piece)) {
      t.sink_failed = true;
      return 0;
    }
    return n;
  }
  // The limit is for bodies held in memory, and exactly max_body bytes still fit. A sink gets its
  // pieces without a limit.
  if (t.body.size() + n > t.max_body) {
    t.too_large = true;
    return 0;
  }
  // Grow by hand so that no copy of a secret is left behind in a freed buffer.
  if (t.body.size() + n > t.body.capacity()) {
    std::string bigger;
    // At least doubles, so many small pieces cause few copies. With capacity 1000, 900 bytes used
    // and 300 arriving, the new buffer gets 2000.
    bigger.reserve(std::max(t.body.capacity() * 2, t.body.size() + n));
    bigger.assign(t.body);
    explicit_bzero(t.body.data(), t.body.size());
    t.body.swap(bigger);
  }
  t.body.append(piece);
  return n;
}

// Hands curl the next part of the request body. A count of 0 tells it the body has ended, which
// for bytes in memory happens once body_offset reaches their size.
size_t on_read(char* buffer, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t room = size * count;
  if (t.source) {
    auto got = t.source->read(std::span<char>(buffer, room));
    if (!got) {
      // Kept because curl would report just that a callback stopped it; send puts this text into
      // the detail.
      t.source_error = got.error().describe();
      return CURL_READFUNC_ABORT;
    }
    return std::min(*got, room);
  }
  const std::size_t n = std::min(room, t.body_bytes.size() - t.body_offset);
  std::memcpy(buffer, t.body_bytes.data() + t.body_offset, n);
  t.body_offset += n;
  return n;
}

// An idle connection has nothing to read; input or its end means the service closed it.
bool has_input(curl_socket_t fd) {
  // A timeout of 0 looks without waiting. POLLRDHUP also shows a peer that closed its sending
  // side; errors and hang-ups appear in revents unasked.
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && p.revents != 0;
}

// Runs when a connection is ready but before the request goes out on it. An abort here means
// nothing was sent on that connection, so send may try again whatever the method.
int on_request_start(void* user, char* remote_ip, char* local_ip, int remote_port, int local_port) {
  auto& t = *static_cast<Transfer*>(user);
  const Sockets::Key key{local_ip, local_port, remote_ip, remote_port};
  if (t.opened.empty()) {  // a kept connection
    // A connection whose addresses are not recorded is used without the look.
    if (const auto fd = t.sockets->find(key); fd && has_input(*fd)) {
      t.stale_connection = true;
      return CURL_PREREQFUNC_ABORT;
    }
  } else {
    // curl may have opened several sockets while trying the host's addresses; the one with the
    // matching local port is the connection in use. A socket closed in the meantime fails
    // getsockname and is passed over.
    for (const curl_socket_t fd : t.opened) {
      sockaddr_storage address{};
      socklen_t length = sizeof address;
      if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
      const int port = address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                                                     : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
      if (port == local_port) t.sockets->remember(key, fd);
    }
  }
  t.request_sent = true;
  return CURL_PREREQFUNC_OK;
}

// A resend on a new connection has to come through here first, so refusing the socket is what
// stops it.
curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.request_sent) {
    if (!t.may_resend) {
      t.resend_refused = true;
      return CURL_SOCKET_BAD;
    }
    // The one resend uses up the permission. request_sent is cleared with it, so that more sockets
    // for the same attempt, say for another address of the host, are let through until
    // on_request_start sets it again.
    t.may_resend = false;
    t.request_sent = false;
  }
  // SOCK_CLOEXEC keeps programs started by this process from inheriting the connection.
  const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd != CURL_SOCKET_BAD) t.opened.push_back(fd);
  return fd;
}

// Called for the client's connections whichever transfer closes them.
int on_close_socket(void* user, curl_socket_t fd) {
  // Forgotten before the close: afterwards the system may give the same number to a new socket on
  // another thread, whose entry would then be erased.
  static_cast<Sockets*>(user)->forget(fd);
  return ::close(fd);
}

// Nonzero ends the transfer with CURLE_ABORTED_BY_CALLBACK, the code that on_request_start's abort
// gives too; send tells them apart by stale_connection.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  return t.stop.stop_requested() ? 1 : 0;
}

}  // namespace

// Turns down control characters other than tab, above all CR and LF, which would begin a new
// header line. Empty values and bytes from 128 up pass.
bool is_valid_header_value(std::string_view value) {
  return std::ranges::all_of(value, [](char ch) {
    // Where char is signed, a byte such as 0xC3 would be negative and fail the range test without
    // this cast.
    const auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 32 && c != 127);
  });
}

// --- Request ---------------------------------------------------------------------------

Request::Request(Method method, std::string_view url) : m_method(method), m_url(url) {
  // A bad URL does not throw; it is remembered, and send refuses the request.
  if (auto problem = url_problem(url); !problem.empty()) m_error = problem;
}

Request::Request(Request&&) noexcept = default;
Request& Request::operator=(Request&&) noexcept = default;
Request::~Request() = default;

Request& Request::query(std::string key, std::string value) {
  m_query.emplace_back(std::move(key), std::move(value));
  return *this;
}

Request& Request::header(std::string name, std::string value) {
  return sensitive_header(std::move(name), Secret(std::move(value)));
}

Request& Request::sensitive_header(std::string name, const Secret& value) {
  // After an error further headers are ignored, so a chain of calls needs no checks in between.
  if (in_error()) return *this;
  if (name.empty() || !std::ranges::all_of(name, [](char c) { return is_token_char(static_cast<unsigned char>(c)); }))
    return set_error("invalid header name " + name);
  // The error names the header but not its value, which may be a token.
  if (!is_valid_header_value(value.reveal())) return set_error("invalid value for header " + name);
  m_headers.push_back({std::move(name), value});
  return *this;
}

Request& Request::bearer(const Secret& access_token) {
  return sensitive_header("Authorization", Secret("Bearer " + std::string(access_token.reveal())));
}

Request& Request::json(const json::Json& body) {
  return this->body("application/json", Secret(json::dump_compact(body)));
}

// Bytes and source exclude each other: the later call of body and stream wins and drops what the
// other had set.
Request& Request::body(std::string content_type, Secret bytes) {
  m_content_type = std::move(content_type);
  m_body = std::move(bytes);
  m_source.reset();
  return *this;
}

Request& Request::stream(std::string content_type, BodySource source) {
  m_content_type = std::move(content_type);
  m_body.wipe();
  m_source = std::move(source);
  return *this;
}

// Limits the whole transfer, body included, and replaces the client's own timeout for this
// request.
Request& Request::timeout(std::chrono::milliseconds total) {
  m_timeout = total;
  return *this;
}

Request& Request::connect_timeout(std::chrono::milliseconds limit) {
  m_connect_timeout = limit;
  return *this;
}

// Ends a transfer that stays below the rate for the whole period, so a stalled one can fail well
// before a long total timeout.
Request& Request::low_speed_limit(std::uint32_t bytes_per_second, std::chrono::seconds period) {
  m_low_speed = LowSpeed{bytes_per_second, period};
  return *this;
}

Request& Request::set_error(std::string why) {
  if (m_error.empty()) m_error = std::move(why);
  return *this;
}

// Encodes the query at this point and joins it with "&" if the URL already has one: a URL ending
// in ?a=1 with b=2 added ends in ?a=1&b=2.
std::string Request::url() const {
  if (m_query.empty()) return m_url;
  return m_url + (m_url.find('?') == std::string::npos ? "?" : "&") + encoding::form_encode(m_query);
}

// --- Response --------------------------------------------------------------------------

std::optional<std::string_view> Response::header(std::string_view name) const {
  // The first match wins when a header repeats. The view points into this Response and must not
  // outlive it.
  for (const auto& [key, value] : headers)
    if (text::iequals_ascii(key, name)) return std::string_view(value);
  return std::nullopt;
}

// Takes one raw line at a time and gives true at the blank line that ends a final reply's headers.
// After "HTTP/1.1 100 Continue" the blank line gives false, because 100 is below 200; after the
// "HTTP/1.1 200 OK" that follows, it gives true.
bool read_head_line(std::string_view raw, Response& response) {
  const std::string_view line = trim_blanks(raw);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim (1xx) answer before the final one starts over.
    const auto space = line.find(' ');
    unsigned status = 0;
    if (space != std::string_view::npos) {
      // The loop ends once the value reaches 1000, so it cannot pass 9999, which fits the 16-bit
      // status. A line without a number gives 0.
      for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9' && status < 1000; ++i)
        status = status * 10 + static_cast<unsigned>(line[i] - '0');
    }
    response.status = static_cast<std::uint16_t>(status);
    response.headers.clear();
    return false;
  }
  if (line.empty()) return response.status >= 200;
  const auto colon = line.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    response.headers.emplace_back(text::ascii_lower(line.substr(0, colon)),
                                  std::string(trim_blanks(line.substr(colon + 1))));
  }
  return false;
}

// --- HttpClient ------------------------------------------------------------------------

struct HttpClient::Shared {
  Settings settings;
  Sockets sockets;  // outlives the share, whose clean-up closes the kept connections
  CURLSH* share = nullptr;
  // One mutex for each kind of shared data, indexed by curl_lock_data.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  // Handles of finished requests, reset, for the next ones: a new handle costs the library a
  // whole set-up of its own, a socket pair among it, for every request.
  std::mutex idle_mutex;
  std::vector<CURL*> idle;

  ~Shared() {
    // Handles first: the share cannot go while handles still use it.
    for (CURL* handle : idle) curl_easy_cleanup(handle);
    if (share) curl_share_cleanup(share);
  }

  // Gives null when curl cannot make a new handle. The mutex guards the list alone; a handle that
  // was taken belongs to one request until give_back.
  CURL* take_handle() {
    {
      const std::lock_guard lock(idle_mutex);
      if (!idle.empty()) {
        CURL* handle = idle.back();
        idle.pop_back();
        return handle;
      }
    }
    return curl_easy_init();
  }
  void give_back(CURL* handle) {
    // Every option of the request goes; connections stay in the share.
    curl_easy_reset(handle);
    {
      const std::lock_guard lock(idle_mutex);
      // With eight handles already waiting, this one is freed below instead.
      if (idle.size() < kIdleHandles) {
        idle.push_back(handle);
        return;
      }
    }
    curl_easy_cleanup(handle);
  }
  // As many as requests commonly run at once: the engines of a few jobs and the page's commands.
  static constexpr std::size_t kIdleHandles = 8;

  // The kind of access is ignored: a plain mutex serves both, so readers wait for each other as
  // well.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].unlock();
  }
};

Result<std::shared_ptr<HttpClient>> HttpClient::create(Settings settings) {
  global_init();
  if (!has_pem_certificate(settings.trust_pem))
    return fail(std::string(kSecureConnectionFailed), "no readable trusted certificate");
  // From here on the unique_ptr cleans up, so the failure returns below free the share too.
  auto shared = std::make_unique<Shared>();
  shared->settings = std::move(settings);
  shared->share = curl_share_init();
  if (!shared->share) return fail(std::string(kSecureConnectionFailed), "curl_share_init failed");
  // Connections, TLS sessions and name look-ups are shared by every request of this client.
  curl_share_setopt(shared->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
  curl_share_setopt(shared->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
  // The lock callbacks get this address. It stays valid because the object stays on the heap and
  // only the pointer moves into the HttpClient.
  curl_share_setopt(shared->share, CURLSHOPT_USERDATA, shared.get());
  for (auto data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS}) {
    if (curl_share_setopt(shared->share, CURLSHOPT_SHARE, data) != CURLSHE_OK)
      return fail(std::string(kSecureConnectionFailed), "curl cannot share connections");
  }
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(shared)));
}

HttpClient::HttpClient(std::unique_ptr<Shared> shared) : m_shared(std::move(shared)) {}
HttpClient::~HttpClient() = default;

std::chrono::milliseconds HttpClient::default_timeout() const { return m_shared->settings.timeout; }

const HttpClient::Settings& HttpClient::settings() const { return m_shared->settings; }

SendResult HttpClient::send(const Request& request, std::stop_token stop) {
  // With an empty chooser on_header sets no sink, so the body is gathered in memory.
  return send(request, SinkChooser{}, std::move(stop));
}

// Blocks until the transfer ends. A SendError means that no complete final headers came; a
// Response can still carry a body_failure, so a caller checks body_complete() before it relies on
// the body.
SendResult HttpClient::send(const Request& request, const SinkChooser& choose_sink, std::stop_token stop) {
  if (request.in_error())
    return std::unexpected(SendError{SendFailure::no_reply, "request in error: " + request.error()});
  if (stop.stop_requested()) return std::unexpected(SendError{SendFailure::cancelled, "cancelled before sending"});

  const auto give_back = [this](CURL* handle) { m_shared->give_back(handle); };
  // Goes back to the pool on every way out of this function.
  std::unique_ptr<CURL, decltype(give_back)> easy(m_shared->take_handle(), give_back);
  if (!easy) return std::unexpected(SendError{SendFailure::no_reply, "curl_easy_init failed"});
  CURL* h = easy.get();

  Transfer t;
  t.sockets = &m_shared->sockets;
  t.request = &request;
  t.may_resend = request.method() == Method::get;
  t.choose_sink = &choose_sink;
  t.stop = stop;
  t.max_body = m_shared->settings.max_body;

  HeaderList headers;
  bool ok = true;
  for (const auto& entry : request.m_headers)
    ok = ok && headers.add(entry.name + ": " + std::string(entry.value.reveal()));
  if (!request.m_content_type.empty()) ok = ok && headers.add("Content-Type: " + request.m_content_type);
  // No "Expect: 100-continue" round trip before a body.
  ok = ok && headers.add("Expect:");
  if (!ok) return std::unexpected(SendError{SendFailure::no_reply, "out of memory"});

  const std::string url = request.url();
  const auto timeout = request.m_timeout.value_or(m_shared->settings.timeout);
  curl_blob ca{};
  ca.data = const_cast<char*>(m_shared->settings.trust_pem.data());
  ca.len = m_shared->settings.trust_pem.size();
  // curl reads the PEM text in place, so it must stay unchanged during the transfer; the client's
  // settings hold it.
  ca.flags = CURL_BLOB_NOCOPY;

  char errbuf[CURL_ERROR_SIZE] = {};
  const std::string agent = "KelpoDesktop/" KELPO_VERSION;
  CURLcode set = CURLE_OK;
  // The first failing option skips the rest, and set is checked once before the transfer.
  // curl_easy_setopt takes variable arguments and converts nothing, so numbers must arrive as long
  // or curl_off_t, hence 0L and the casts.
  auto opt = [&](CURLoption option, auto value) {
    if (set == CURLE_OK) set = curl_easy_setopt(h, option, value);
  };
  opt(CURLOPT_SHARE, m_shared->share);
  opt(CURLOPT_URL, url.c_str());
  opt(CURLOPT_PROTOCOLS_STR, "https");
  opt(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // A redirect comes back to the caller as its 3xx reply, and the Authorization header is not
  // carried to another address.
  opt(CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals for time-outs, which would disturb other threads.
  opt(CURLOPT_NOSIGNAL, 1L);
  opt(CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  if (request.m_connect_timeout) opt(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.m_connect_timeout->count()));
  if (request.m_low_speed) {
    opt(CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(request.m_low_speed->bytes_per_second));
    opt(CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.m_low_speed->period.count()));
  }
  opt(CURLOPT_ERRORBUFFER, errbuf);
  opt(CURLOPT_USERAGENT, agent.c_str());
  // Trust exactly the given certificates: no default bundle, no certificate folder.
  opt(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  opt(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  opt(CURLOPT_CAINFO_BLOB, &ca);
  opt(CURLOPT_SSL_VERIFYPEER, 1L);
  opt(CURLOPT_SSL_VERIFYHOST, 2L);
  opt(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // Behind a proxy, the headers of its CONNECT reply would otherwise reach on_header, and their
  // 200 would pass for the service's final headers.
  opt(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  opt(CURLOPT_HTTPHEADER, headers.list);
  opt(CURLOPT_HEADERFUNCTION, &on_header);
  opt(CURLOPT_HEADERDATA, &t);
  opt(CURLOPT_WRITEFUNCTION, &on_body);
  opt(CURLOPT_WRITEDATA, &t);
  // curl calls on_progress only with this switched off.
  opt(CURLOPT_NOPROGRESS, 0L);
  opt(CURLOPT_XFERINFOFUNCTION, &on_progress);
  opt(CURLOPT_XFERINFODATA, &t);
  opt(CURLOPT_PREREQFUNCTION, &on_request_start);
  opt(CURLOPT_PREREQDATA, &t);
  opt(CURLOPT_OPENSOCKETFUNCTION, &on_open_socket);
  opt(CURLOPT_OPENSOCKETDATA, &t);
  opt(CURLOPT_CLOSESOCKETFUNCTION, &on_close_socket);
  // The socket table and not t, since a kept connection is closed after this transfer is gone.
  opt(CURLOPT_CLOSESOCKETDATA, &m_shared->sockets);

  // POST and PUT count as having a body even when it is empty, and then announce a size of 0.
  const bool has_body = request.m_source.has_value() || !request.m_body.empty() || request.m_method == Method::post ||
                        request.m_method == Method::put;
  curl_off_t body_size = 0;
  if (request.m_source) {
    t.source = &*request.m_source;
    body_size = static_cast<curl_off_t>(request.m_source->size);
  } else {
    t.body_bytes = request.m_body.reveal();
    body_size = static_cast<curl_off_t>(t.body_bytes.size());
  }
  switch (request.m_method) {
    case Method::get:
      opt(CURLOPT_HTTPGET, 1L);
      break;
    case Method::post:
      opt(CURLOPT_POST, 1L);
      // No POSTFIELDS is set, so curl takes the body from on_read and has to be told its size.
      opt(CURLOPT_POSTFIELDSIZE_LARGE, body_size);
      break;
    case Method::put:
      opt(CURLOPT_UPLOAD, 1L);
      opt(CURLOPT_INFILESIZE_LARGE, body_size);
      break;
    case Method::del:
      opt(CURLOPT_CUSTOMREQUEST, "DELETE");
      if (has_body) {
        // UPLOAD alone would send a PUT; the custom request above keeps the method DELETE.
        opt(CURLOPT_UPLOAD, 1L);
        opt(CURLOPT_INFILESIZE_LARGE, body_size);
      }
      break;
  }
  if (has_body) {
    opt(CURLOPT_READFUNCTION, &on_read);
    opt(CURLOPT_READDATA, &t);
  }
  if (set != CURLE_OK)
    return std::unexpected(SendError{SendFailure::no_reply, fmt::format("curl option: {}", curl_easy_strerror(set))});

  CURLcode rc = curl_easy_perform(h);
  if (rc == CURLE_ABORTED_BY_CALLBACK && t.stale_connection) {
    // The kept connection had been closed by the service before anything went out on it: the
    // request goes once, on a fresh connection.
    t.stale_connection = false;
    t.opened.clear();
    errbuf[0] = '\0';
    // Otherwise the pool could offer another kept connection that is dead too, and there is no
    // third try.
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    rc = curl_easy_perform(h);
  }
  // A transfer that ended well but without complete final headers is no reply and goes on to the
  // failure path.
  if (rc == CURLE_OK && t.headers_done) {
    t.response.body = Secret(std::move(t.body));
    return std::move(t.response);
  }

  std::string detail = curl_easy_strerror(rc);
  if (errbuf[0]) detail += fmt::format(" ({})", errbuf);
  // A more exact reason replaces curl's text; a refused resend is tested last and wins.
  if (!t.source_error.empty()) detail = "reading the body failed: " + t.source_error;
  if (t.resend_refused) detail = "the connection closed without a reply after the request was sent";

  // Status and headers are kept although the body failed. The two flags are tested before the stop
  // request, so a body over the limit is reported as too_large even if a stop came in meanwhile.
  if (t.headers_done) {
    Response response = std::move(t.response);
    response.body = Secret(std::move(t.body));
    if (t.sink_failed)
      response.body_failure = BodyFailure::sink_failed;
    else if (t.too_large)
      response.body_failure = BodyFailure::too_large;
    else if (stop.stop_requested())
      response.body_failure = BodyFailure::cancelled;
    else
      response.body_failure = BodyFailure::broken;
    response.detail = std::move(detail);
    return response;
  }
  // Both conditions are needed: a stop requested just after the connection failed for its own
  // reason still gives no_reply.
  if (stop.stop_requested() && rc == CURLE_ABORTED_BY_CALLBACK)
    return std::unexpected(SendError{SendFailure::cancelled, std::move(detail)});
  return std::unexpected(SendError{SendFailure::no_reply, std::move(detail)});
}

}  // namespace kelpo::account::http
