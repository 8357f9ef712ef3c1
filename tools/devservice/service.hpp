#pragma once
// The dev service: the service's HTTP API over HTTPS on loopback, its rules (a valid access
// token on every signed request, a company's data only to its members), pages for the browser,
// fault injection and a request log for tests.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>

#include "base/json.hpp"
#include "issuer.hpp"
#include "objects.hpp"
#include "orders.hpp"
#include "records.hpp"
#include "updates.hpp"

namespace kelpo::devservice {

struct Options {
  std::filesystem::path data_dir;
  int port = 8443;  // 0: a free one
  std::optional<std::filesystem::path> port_file;
  std::optional<std::string> auto_confirm;  // confirm pairings at once as this user
  std::int64_t access_ttl = 900;            // seconds
  std::int64_t session_ttl = 30 * 24 * 3600;
  std::int64_t pairing_ttl = 300;
  // The object store's journal is folded into its index once it holds this many changes (or as
  // many as the index has objects, whichever is more).
  std::size_t journal_changes = 1024;
};

class DevService;

// Who may call a route.
enum class Guard {
  open,       // anyone (sign-in, tokens, pages)
  signed_in,  // a valid access token
  member,     // a valid access token and membership of the company named by "x-tenant-id"
  control,    // the test control, loopback only
};

// One request as a handler sees it.
struct Context {
  const httplib::Request& req;
  httplib::Response& res;
  DevService& service;
  const httplib::ContentReader* reader = nullptr;  // routes that stream their body
  std::string email;                               // signed_in and member routes
  std::string session_id;
  std::string tenant_id;  // member routes
};

using Handler = void (*)(Context&);

struct Route {
  const char* method;   // GET, POST, PUT, DELETE
  const char* pattern;  // a regular expression for the whole path
  Guard guard;
  Handler handler;
  bool streams_body = false;
};

// The route table (routes.cpp).
const std::vector<Route>& route_table();

// A fault for the next `count` requests to one path.
struct Fault {
  std::string path;
  std::string method;  // empty: any
  int count = 1;
  int status = 0;  // 0: no status of its own
  std::string code;
  std::string message;
  std::string location;
  int delay_ms = 0;
  bool held = false;        // the delay ends early when the faults are cleared (or the service reset)
  bool drop = false;        // close the connection without a reply
  bool drop_after = false;  // carry the request out, then close the connection without a reply
  bool truncate = false;    // send the status and half of a promised body, then close
  int stall_ms = 0;         // send the status and half of a promised body, then nothing for this long
  // A body of its own, sent as it is with the status (200 when none is given).
  std::optional<std::string> body;
  std::string content_type = "application/json";
  // Headers added to the fault's reply.
  std::vector<std::pair<std::string, std::string>> headers;
};

class DevService {
 public:
  DevService(Options options, Issuer issuer, UpdateChannel updates);
  // Reads the records and the order book, writing the demo data on first run.
  Result<void> load() {
    TRY(m_records.load());
    return m_orders.load();
  }

  const Options& options() const { return m_options; }
  Records& records() { return m_records; }
  Issuer& issuer() { return m_issuer; }
  ObjectStore& objects() { return m_objects; }
  OrderBook& orders() { return m_orders; }
  UpdateChannel& updates() { return m_updates; }

  // "https://127.0.0.1:<port>", known once the service listens.
  void set_base_url(std::string url);
  std::string base_url();

  // Installs the routes, the guards, the faults and the request log on a server.
  void install(httplib::Server& server);

  // Back to the first state: the demo records, the first update release, and no objects,
  // sessions, pairings, faults or logged requests. Certificates, keys and options stay.
  Result<void> reset();

  void add_fault(Fault fault);
  // Also ends the delays of held faults under way.
  void clear_faults();
  json::Json request_log();
  void clear_request_log();

  // The claims of a "Bearer" token of an active session of an active user.
  std::optional<AccessClaims> authenticate(const httplib::Request& req);

 private:
  void dispatch(const Route& route, const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader* reader);
  void serve(const Route& route, const httplib::Request& req, httplib::Response& res,
             const httplib::ContentReader* reader);
  httplib::Server::HandlerResponse before_routing(const httplib::Request& req, httplib::Response& res);
  void after_reply(const httplib::Request& req, const httplib::Response& res);
  std::optional<Fault> take_fault(const httplib::Request& req);
  // Sets the logged status of a request still in flight and ends its flight.
  void mark_in_flight(const httplib::Request& req, int status);

  Options m_options;
  Records m_records;
  Issuer m_issuer;
  ObjectStore m_objects;
  OrderBook m_orders;
  UpdateChannel m_updates;

  std::mutex m_mutex;      // also the base URL
  std::string m_base_url;  // faults and the request log
  std::vector<Fault> m_faults;
  json::Json m_log = json::Json::array();
  std::map<const httplib::Request*, std::size_t> m_in_flight;
  // Faults whose reply waits until the request's body has been read.
  std::map<const httplib::Request*, Fault> m_deferred;
  std::set<const httplib::Request*> m_drop_after;  // requests whose reply is never sent
  // Counts the clears and resets, which end the delays of held faults.
  std::uint64_t m_releases = 0;
  std::condition_variable m_released;
};

}  // namespace kelpo::devservice
