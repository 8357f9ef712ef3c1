#include "service.hpp"

#include <chrono>
#include <cstdio>
#include <thread>

#include <openssl/ssl.h>
#include <sys/socket.h>

#include "base/text.hpp"
#include "base/uuid.hpp"
#include "util.hpp"

namespace kelpo::devservice {

namespace {

// The reply a fault gives of its own: its body as it is, or the service's error shape with only
// the members the fault names (no body without any).
void fault_reply(const Fault& fault, httplib::Response& res) {
  res.set_header("Connection", "close");
  if (fault.body) {
    res.status = fault.status ? fault.status : 200;
    res.set_content(*fault.body, fault.content_type);
    return;
  }
  if (!fault.location.empty()) res.set_header("Location", fault.location);
  res.status = fault.status;
  json::Json body = json::Json::object();
  if (!fault.code.empty()) body["code"] = fault.code;
  if (!fault.message.empty()) body["message"] = fault.message;
  if (!body.empty()) reply_json(res, fault.status, body);
}

}  // namespace

DevService::DevService(Options options, Issuer issuer, UpdateChannel updates)
    : m_options(std::move(options)),
      m_records(m_options.data_dir),
      m_issuer(std::move(issuer)),
      m_objects(m_options.data_dir / "objects", m_options.journal_changes),
      m_orders(m_options.data_dir / "orders.json"),
      m_updates(std::move(updates)) {}

void DevService::set_base_url(std::string url) {
  std::lock_guard g(m_mutex);
  m_base_url = std::move(url);
}

std::string DevService::base_url() {
  std::lock_guard g(m_mutex);
  return m_base_url;
}

void DevService::install(httplib::Server& server) {
  server.set_pre_routing_handler(
      [this](const httplib::Request& req, httplib::Response& res) { return before_routing(req, res); });
  server.set_logger([this](const httplib::Request& req, const httplib::Response& res) { after_reply(req, res); });
  server.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
    std::string what = "unknown";
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    std::fprintf(stderr, "kelpo-devservice: %s %s failed: %s\n", req.method.c_str(), req.path.c_str(), what.c_str());
    reply_error(res, 500, "internal_error");
  });

  for (const Route& route : route_table()) {
    const std::string method = route.method;
    auto plain = [this, &route](const httplib::Request& req, httplib::Response& res) {
      dispatch(route, req, res, nullptr);
    };
    auto streaming = [this, &route](const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& reader) { dispatch(route, req, res, &reader); };
    if (method == "GET") {
      server.Get(route.pattern, plain);
    } else if (method == "POST") {
      route.streams_body ? server.Post(route.pattern, streaming) : server.Post(route.pattern, plain);
    } else if (method == "PUT") {
      route.streams_body ? server.Put(route.pattern, streaming) : server.Put(route.pattern, plain);
    } else if (method == "DELETE") {
      route.streams_body ? server.Delete(route.pattern, streaming) : server.Delete(route.pattern, plain);
    }
  }
}

std::optional<AccessClaims> DevService::authenticate(const httplib::Request& req) {
  const std::string header = req.get_header_value("Authorization");
  if (header.size() < 7 || !text::iequals_ascii(std::string_view(header).substr(0, 7), "Bearer ")) return std::nullopt;
  auto claims = m_issuer.verify_access(std::string_view(header).substr(7));
  if (!claims) return std::nullopt;
  auto lock = m_records.lock();
  const json::Json* session = m_records.session(claims->session_id);
  if (!session || !(*session)["ended"].is_null()) return std::nullopt;
  if ((*session)["createdAt"].get<std::int64_t>() + m_options.session_ttl <= unix_now()) return std::nullopt;
  const json::Json* user = m_records.user(claims->email);
  if (!user || !user->value("active", false)) return std::nullopt;
  return claims;
}

void DevService::dispatch(const Route& route, const httplib::Request& req, httplib::Response& res,
                          const httplib::ContentReader* reader) {
  std::optional<Fault> deferred;
  {
    std::lock_guard g(m_mutex);
    if (auto it = m_deferred.find(&req); it != m_deferred.end()) {
      deferred = std::move(it->second);
      m_deferred.erase(it);
    }
  }
  if (deferred) {
    if (reader && req.is_multipart_form_data())
      (*reader)([](const httplib::MultipartFormData&) { return true; }, [](const char*, size_t) { return true; });
    else if (reader)
      (*reader)([](const char*, size_t) { return true; });
    return fault_reply(*deferred, res);
  }
  serve(route, req, res, reader);
  // A request carried out whose reply is lost on the way: the connection closes instead.
  {
    std::lock_guard g(m_mutex);
    if (m_drop_after.erase(&req) == 0) return;
  }
  mark_in_flight(req, 0);
  if (req.ssl) ::shutdown(SSL_get_fd(req.ssl), SHUT_RDWR);
}

void DevService::mark_in_flight(const httplib::Request& req, int status) {
  std::lock_guard g(m_mutex);
  // The log may have been cleared since the request came in; then the entry is gone with it.
  if (auto it = m_in_flight.find(&req); it != m_in_flight.end()) {
    if (it->second < m_log.size()) m_log[it->second]["status"] = status;
    m_in_flight.erase(it);
  }
}

void DevService::serve(const Route& route, const httplib::Request& req, httplib::Response& res,
                       const httplib::ContentReader* reader) {
  Context ctx{req, res, *this, reader, {}, {}, {}};
  switch (route.guard) {
    case Guard::open:
      break;
    case Guard::control:
      if (req.remote_addr != "127.0.0.1" && req.remote_addr != "::1") return reply_error(res, 403, "forbidden");
      break;
    case Guard::signed_in:
    case Guard::member: {
      auto claims = authenticate(req);
      if (!claims) {
        res.set_header("WWW-Authenticate", "Bearer");
        return reply_error(res, 401, "unauthorized", "A valid access token is required.");
      }
      ctx.email = claims->email;
      ctx.session_id = claims->session_id;
      if (route.guard == Guard::member) {
        ctx.tenant_id = req.get_header_value("x-tenant-id");
        if (!is_uuid_shape(ctx.tenant_id)) return reply_error(res, 400, "tenant_required", "x-tenant-id is missing.");
        auto lock = m_records.lock();
        if (!m_records.is_member(ctx.email, ctx.tenant_id))
          return reply_error(res, 403, "forbidden", "Not a member of this company.");
      }
      break;
    }
  }
  route.handler(ctx);
}

// --- Faults and the request log -----------------------------------------------------------

void DevService::add_fault(Fault fault) {
  std::lock_guard g(m_mutex);
  m_faults.push_back(std::move(fault));
}

Result<void> DevService::reset() {
  {
    std::lock_guard g(m_mutex);
    m_faults.clear();
    m_log = json::Json::array();
    m_in_flight.clear();
    ++m_releases;
  }
  m_released.notify_all();
  UpdateRelease release;
  release.package = default_update_package();
  m_updates.set_release(std::move(release));
  TRY(m_records.reset());
  TRY(m_orders.reset());
  return m_objects.clear();
}

void DevService::clear_faults() {
  {
    std::lock_guard g(m_mutex);
    m_faults.clear();
    ++m_releases;
  }
  m_released.notify_all();
}

json::Json DevService::request_log() {
  std::lock_guard g(m_mutex);
  return m_log;
}

void DevService::clear_request_log() {
  std::lock_guard g(m_mutex);
  m_log = json::Json::array();
  m_in_flight.clear();
}

std::optional<Fault> DevService::take_fault(const httplib::Request& req) {
  std::lock_guard g(m_mutex);
  for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
    if (it->path != req.path || (!it->method.empty() && it->method != req.method)) continue;
    Fault fault = *it;
    if (--it->count <= 0) m_faults.erase(it);
    return fault;
  }
  return std::nullopt;
}

httplib::Server::HandlerResponse DevService::before_routing(const httplib::Request& req, httplib::Response& res) {
  // The log holds what tests ask about: never a token, a password or a body.
  {
    json::Json query = json::Json::array();
    for (const auto& [key, value] : req.params) query.push_back(json::Json::array({key, value}));
    const bool control = req.path.starts_with("/_dev/");
    std::lock_guard g(m_mutex);
    if (!control) {
      m_log.push_back(
          {{"method", req.method},
           {"path", req.path},
           {"query", query},
           {"rawQuery",
            req.target.find('?') == std::string::npos ? std::string() : req.target.substr(req.target.find('?') + 1)},
           {"bearer", req.has_header("Authorization")},
           {"tenant",
            req.has_header("x-tenant-id") ? json::Json(req.get_header_value("x-tenant-id")) : json::Json(nullptr)},
           {"status", nullptr}});
      m_in_flight[&req] = m_log.size() - 1;
    }
  }

  auto fault = take_fault(req);
  if (!fault) return httplib::Server::HandlerResponse::Unhandled;
  if (fault->delay_ms > 0 && fault->held) {
    std::unique_lock g(m_mutex);
    const std::uint64_t releases = m_releases;
    m_released.wait_for(g, std::chrono::milliseconds(fault->delay_ms), [&] { return m_releases != releases; });
  } else if (fault->delay_ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(fault->delay_ms));
  }
  if (fault->drop) {
    // Logged before the connection closes: once the client sees the drop, a test may read or
    // clear the log at once, and an entry finished after a clear would land in the next test.
    mark_in_flight(req, 0);
    // One line that is no status line, then the end. A client sends a request again on a fresh
    // connection when a reused one closed before any byte came back, and the retry would miss
    // the fault.
    if (req.ssl) {
      SSL_write(const_cast<SSL*>(req.ssl), "X\r\n", 3);
      ::shutdown(SSL_get_fd(req.ssl), SHUT_RDWR);
    }
    res.status = 500;
    return httplib::Server::HandlerResponse::Handled;
  }
  for (const auto& [name, value] : fault->headers) res.set_header(name, value);
  if (fault->drop_after) {
    std::lock_guard g(m_mutex);
    m_drop_after.insert(&req);
    return httplib::Server::HandlerResponse::Unhandled;
  }
  if (fault->truncate) {
    // Promise twice what is sent, then stop: the reader sees the body break off.
    auto half = std::make_shared<std::string>(std::string(64, 'x'));
    res.status = fault->status ? fault->status : 200;
    res.set_header("Connection", "close");
    res.set_content_provider(half->size() * 2, "application/octet-stream",
                             [half](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset >= half->size()) return false;
                               return sink.write(half->data(), half->size());
                             });
    return httplib::Server::HandlerResponse::Handled;
  }
  if (fault->stall_ms > 0) {
    // Half of a promised body, then silence: the reader sees a transfer that stops moving.
    auto half = std::make_shared<std::string>(std::string(64, 'x'));
    const auto stall = std::chrono::milliseconds(fault->stall_ms);
    res.status = fault->status ? fault->status : 200;
    res.set_header("Connection", "close");
    res.set_content_provider(half->size() * 2, "application/octet-stream",
                             [half, stall](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset == 0) return sink.write(half->data(), half->size());
                               const auto until = std::chrono::steady_clock::now() + stall;
                               while (std::chrono::steady_clock::now() < until && sink.is_writable())
                                 std::this_thread::sleep_for(std::chrono::milliseconds(20));
                               return false;
                             });
    return httplib::Server::HandlerResponse::Handled;
  }
  if (fault->body || fault->status) {
    // A request whose body is still unread gets the fault's reply once the route has read it:
    // closing a connection with unread bytes resets it, and the reply could be lost on the way.
    if (req.get_header_value<std::uint64_t>("Content-Length") > 0 || req.has_header("Transfer-Encoding")) {
      std::lock_guard g(m_mutex);
      m_deferred[&req] = *fault;
      return httplib::Server::HandlerResponse::Unhandled;
    }
    fault_reply(*fault, res);
    return httplib::Server::HandlerResponse::Handled;
  }
  return httplib::Server::HandlerResponse::Unhandled;
}

void DevService::after_reply(const httplib::Request& req, const httplib::Response& res) {
  {
    mark_in_flight(req, res.status);
    std::lock_guard g(m_mutex);
    m_deferred.erase(&req);
    m_drop_after.erase(&req);
  }
  // Method, path and status only: queries and headers may carry what a log must not keep.
  std::printf("%s %s -> %d\n", req.method.c_str(), req.path.c_str(), res.status);
  std::fflush(stdout);
}

}  // namespace kelpo::devservice
