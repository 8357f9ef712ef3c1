/*
 * Runs kelpo-devservice as a child process and drives it over HTTPS for tests. The constructor
 * spawns it, waits for the file in which it reports its port, and only then builds the client that
 * trusts the CA in the data folder. The test controls go through control(), which throws on any
 * refusal, while the browser steps send their requests directly. stop() winds down the two things
 * that outlive a call, the child's pid and the write end of its input pipe, and the destructor
 * calls it as well.
 */
#include "support/dev_service.hpp"

#include <csignal>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/encoding.hpp"
#include "base/sha256.hpp"

extern char** environ;

namespace kelpo::test {

namespace fs = std::filesystem;
using account::http::Method;
using account::http::Request;

// The path is fixed when the test program is compiled. A program built without it still links and
// fails only when it asks for the service.
fs::path devservice_executable() {
#ifdef KELPO_DEVSERVICE_EXE
  return KELPO_DEVSERVICE_EXE;
#else
  throw std::runtime_error("this test program was built without kelpo-devservice");
#endif
}

// m_data may be derived from m_temp, so m_temp has to stay declared before it in the class:
// members are initialised in declaration order. The destructor does not run when a constructor
// throws, which is why the failure paths below clean up by themselves.
DevServiceProcess::DevServiceProcess(DevServiceOptions options)
    : m_data(options.data_dir.empty() ? m_temp.path() / "data" : options.data_dir),
      m_log(m_temp.path() / "devservice.log") {
  const fs::path port_file = m_temp.path() / "port";
  std::vector<std::string> args = {
      devservice_executable().string(), "--data", m_data.string(), "--port", "0", "--port-file", port_file.string()};
  // The service reads its standard input from a pipe whose other end only this process holds:
  // when a test dies without stopping it, the pipe closes and the service ends too.
  args.push_back("--stop-on-stdin-eof");
  if (options.auto_confirm) args.push_back("--auto-confirm");
  args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());
  // argv points into the strings of args, so args must not change from here until the spawn. The
  // null pointer marks the end of the list.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipe_fds[2];
  // Close-on-exec keeps the write end out of the child. If the child inherited it, its own copy
  // would hold the pipe open and it would not see the end of its input. The dup2 below gives it a
  // standard input without that flag.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  m_stdin = pipe_fds[1];

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Has to come after the open of standard output. Both streams then share one open file and one
  // offset, so neither overwrites the other's lines.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[0]);
  // posix_spawn returns its error code. No child exists in this case, so only the pipe is left to
  // close.
  if (rc != 0) {
    ::close(m_stdin);
    m_stdin = -1;
    throw std::runtime_error("cannot start kelpo-devservice");
  }

  // Generous: a sanitizer build makes its certificates and starts slowly on a busy machine.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(port_file)) {
      m_port = std::stoi(read_text(port_file));
      break;
    }
    int status = 0;
    // A match means the child has ended and has been reaped here. Its pid may now be reused by the
    // system, so it is forgotten before stop(), which then closes the pipe and signals nobody.
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      stop();
      throw std::runtime_error("kelpo-devservice ended at start: " + output());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Still 0 when the deadline passed without a port file. The child is stopped before its log is
  // read, so the message includes what it printed while ending.
  if (m_port <= 0) {
    stop();
    throw std::runtime_error("kelpo-devservice did not start: " + output());
  }
  // Left until last because client() reads ca.pem and base_url() needs the port.
  m_control = client();
}

DevServiceProcess::~DevServiceProcess() { stop(); }

// May be called repeatedly: each handle is set to -1 once it is dealt with, so a later call finds
// nothing to do and returns true, even if the first one had to kill the child.
bool DevServiceProcess::stop() {
  if (m_stdin >= 0) {
    ::close(m_stdin);
    m_stdin = -1;
  }
  if (m_pid <= 0) return true;
  ::kill(m_pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  // With WNOHANG, 0 means the child is still running. Its pid or an error ends the loop.
  while (::waitpid(m_pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, &status, 0);
      m_pid = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  m_pid = -1;
  return true;
}

std::string DevServiceProcess::base_url() const { return "https://127.0.0.1:" + std::to_string(m_port); }

std::string DevServiceProcess::ca_pem() const { return read_text(m_data / "ca.pem"); }

std::string DevServiceProcess::output() const { return read_text(m_log); }

// Each call reads the CA again and makes a separate client, so a test can choose a short timeout
// without affecting m_control.
std::shared_ptr<account::http::HttpClient> DevServiceProcess::client(std::chrono::milliseconds timeout) const {
  account::http::HttpClient::Settings settings;
  settings.trust_pem = ca_pem();
  settings.timeout = timeout;
  auto made = account::http::HttpClient::create(std::move(settings));
  if (!made) throw std::runtime_error("cannot make a client: " + made.error().describe());
  return *made;
}

// A transport error and a status of 300 or more both throw, so callers may use the reply without
// checking it. A null body sends none.
account::http::Response DevServiceProcess::control(Method method, std::string_view path, const json::Json* body) {
  Request request(method, base_url() + std::string(path));
  if (body) request.json(*body);
  auto reply = m_control->send(request);
  if (!reply) throw std::runtime_error("dev service control failed: " + reply.error().detail);
  if (reply->status >= 300)
    throw std::runtime_error("dev service control " + std::string(path) + " answered " + std::to_string(reply->status));
  return std::move(*reply);
}

void DevServiceProcess::reset() { control(Method::post, "/_dev/reset"); }

DevServiceProcess& fresh_dev_service() {
  // Stopped by its destructor when the program ends.
  static std::unique_ptr<DevServiceProcess> shared;
  // A service just started needs no reset. The reset is an HTTP request, so a test that stops the
  // shared service makes the next call throw; such a test should start its own.
  if (shared)
    shared->reset();
  else
    shared = std::make_unique<DevServiceProcess>();
  return *shared;
}

void DevServiceProcess::fault(const json::Json& fault) { control(Method::post, "/_dev/faults", &fault); }
void DevServiceProcess::clear_faults() { control(Method::del, "/_dev/faults"); }
void DevServiceProcess::clear_requests() { control(Method::del, "/_dev/requests"); }

json::Json DevServiceProcess::requests() {
  auto reply = control(Method::get, "/_dev/requests");
  auto parsed = json::parse_strict(reply.body.reveal());
  if (!parsed) throw std::runtime_error("unreadable request log");
  return *parsed;
}

// Fetches the whole log on each call and compares both fields exactly, so "/a" does not count a
// request for "/a/b".
std::size_t DevServiceProcess::count(std::string_view method, std::string_view path) {
  std::size_t n = 0;
  for (const auto& entry : requests())
    if (entry["method"] == method && entry["path"] == path) ++n;
  return n;
}

void DevServiceProcess::set_update_release(const json::Json& release) {
  control(Method::post, "/_dev/updates/release", &release);
}

// Line ends at the end of the file are dropped, since the key is used as a setting: "abc\r\n"
// gives "abc".
std::string DevServiceProcess::update_key() const {
  std::string key = read_text(m_data / "update-key.pub");
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
  return key;
}

void DevServiceProcess::end_sessions(std::string_view email, std::string_view code) {
  const json::Json body = {{"email", std::string(email)}, {"code", std::string(code)}};
  control(Method::post, "/_dev/sessions/end", &body);
}

void DevServiceProcess::set_active(std::string_view email, bool active) {
  const json::Json body = {{"email", std::string(email)}, {"active", active}};
  control(Method::post, "/_dev/users/active", &body);
}

json::Json DevServiceProcess::set_records_paging(std::string_view tenant, unsigned customer_page_size,
                                                 unsigned order_page_size) {
  const json::Json body = {
      {"tenantId", std::string(tenant)}, {"customerPageSize", customer_page_size}, {"orderPageSize", order_page_size}};
  // value() throws when the answer is not a JSON object, so an unexpected reply fails the test
  // here.
  return json::parse_object(control(Method::post, "/_dev/records/paging", &body).body.reveal()).value();
}

json::Json DevServiceProcess::add_order(std::string_view tenant, const json::Json& order) {
  const json::Json body = {{"tenantId", std::string(tenant)}, {"order", order}};
  return json::parse_object(control(Method::post, "/_dev/records/orders", &body).body.reveal()).value();
}

void DevServiceProcess::reset_records() { control(Method::del, "/_dev/records"); }
void DevServiceProcess::set_membership(std::string_view email, std::string_view tenant_id, std::string_view role) {
  const json::Json body = {
      {"email", std::string(email)}, {"tenantId", std::string(tenant_id)}, {"role", std::string(role)}};
  control(Method::post, "/_dev/memberships", &body);
}

void DevServiceProcess::update_company(std::string_view tenant_id, const json::Json& changes) {
  // Works on a copy, leaving the caller's object as it was. The tenantId is set afterwards and so
  // wins over one in the changes.
  json::Json body = changes;
  body["tenantId"] = std::string(tenant_id);
  control(Method::post, "/_dev/companies", &body);
}

// Uses send() instead of control() because a refusal is a result the test wants to see, not an
// error.
bool DevServiceProcess::confirm_in_browser(std::string_view connect_url, std::string_view email) {
  auto page = m_control->send(Request(Method::get, connect_url));
  if (!page || page->status != 200) return false;
  const auto query = connect_url.find('?');
  if (query == std::string_view::npos) return false;
  auto pairs = encoding::form_decode(connect_url.substr(query + 1));
  if (!pairs) return false;
  std::string id;
  // An address ending in "?id=abc&x=1" gives "abc". If id is repeated the last one counts, and
  // without one an empty id is sent for the service to judge.
  for (const auto& [key, value] : *pairs)
    if (key == "id") id = value;
  Request confirm(Method::post, base_url() + "/desktop/connect/confirm");
  confirm.body("application/x-www-form-urlencoded",
               Secret(encoding::form_encode({{"id", id}, {"email", std::string(email)}})));
  auto confirmed = m_control->send(confirm);
  return confirmed && confirmed->status == 200;
}

// The service first gets only the SHA-256 of the verifier, and the verifier itself at the
// exchange, which proves that both requests come from the same party. Confirmation has to happen
// between the two. The verifier is the same for every sign-in on one port; the pairing id tells
// them apart.
account::Tokens DevServiceProcess::sign_in(std::string_view email) {
  const std::string verifier = encoding::base64url_encode(std::string(32, '\x5a') + std::to_string(m_port));
  const json::Json start = {{"challenge", encoding::base64url_encode(sha256(verifier))}};
  auto started = control(Method::post, "/desktop/pairings", &start);
  const std::string id = json::parse_object(started.body.reveal())->at("id").get<std::string>();

  // Built by hand because control() sends JSON bodies and this endpoint is given a form, as in
  // confirm_in_browser.
  Request confirm(Method::post, base_url() + "/desktop/connect/confirm");
  confirm.body("application/x-www-form-urlencoded",
               Secret(encoding::form_encode({{"id", id}, {"email", std::string(email)}})));
  auto confirmed = m_control->send(confirm);
  if (!confirmed || confirmed->status != 200) throw std::runtime_error("confirmation refused");

  const json::Json exchange = {{"deviceName", "test"}, {"id", id}, {"verifier", verifier}};
  auto reply = control(Method::post, "/desktop/pairings/exchange", &exchange);
  auto tokens = account::read_tokens(reply.body.reveal());
  if (!tokens) throw std::runtime_error("unreadable tokens");
  return std::move(*tokens);
}

}  // namespace kelpo::test
