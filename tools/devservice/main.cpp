// kelpo-devservice: the local implementation of the service's HTTP API, over HTTPS on
// 127.0.0.1, for tests and for running the application on this machine.

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include <dirent.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include "base/fileio.hpp"
#include "certificates.hpp"
#include "records.hpp"
#include "service.hpp"

namespace {

using kelpo::devservice::Options;

constexpr const char* kUsage =
    "usage: kelpo-devservice --data DIR [--port N] [--port-file FILE] [--auto-confirm[=EMAIL]]\n"
    "                        [--access-ttl SECONDS] [--session-ttl SECONDS] [--keep-alive SECONDS]\n"
    "                        [--journal-changes N] [--stop-on-stdin-eof]\n"
    "\n"
    "  --data DIR          where records, objects and the certificates live (created on first run;\n"
    "                      clients trust DIR/ca.pem); DIR/update-key.pub holds the update key of\n"
    "                      this run, as the program's key setting\n"
    "  --port N            port on 127.0.0.1 (default 8443; 0 picks a free one)\n"
    "  --port-file FILE    write the port there once the service listens\n"
    "  --auto-confirm      confirm every sign-in at once as demo@kelpo.test (or as EMAIL)\n"
    "  --access-ttl S      lifetime of access tokens (default 900)\n"
    "  --session-ttl S     lifetime of sessions (default 30 days)\n"
    "  --keep-alive S      how long a connection waits for its next request, its first included\n"
    "                      (default 5)\n"
    "  --journal-changes N changes the object store's journal holds before it is folded into the\n"
    "                      index, at least (default 1024)\n"
    "  --stop-on-stdin-eof stop when standard input closes (so a test that dies takes it along)\n";

bool parse_positive(std::string_view text, std::int64_t& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out > 0;
}

// nullopt after printing why, on a bad command line.
struct CommandLine {
  Options options;
  bool stop_on_stdin_eof = false;
  // The library gives the first request on a connection no more time than the next one, so
  // this is also how long a client may take between its handshake and its request: a loaded
  // machine can hold a client up for more than a second there.
  std::int64_t keep_alive = 5;
};

std::optional<CommandLine> parse(int argc, char** argv) {
  CommandLine line;
  Options& options = line.options;
  bool have_data = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string_view(argv[++i]);
    };
    std::optional<std::string_view> v;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg == "--data" && (v = value())) {
      options.data_dir = std::filesystem::absolute(std::filesystem::path(*v));
      have_data = true;
    } else if (arg == "--port" && (v = value())) {
      auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), options.port);
      if (ec != std::errc() || end != v->data() + v->size() || options.port < 0 || options.port > 65535) {
        std::fprintf(stderr, "kelpo-devservice: bad port\n");
        return std::nullopt;
      }
    } else if (arg == "--port-file" && (v = value())) {
      options.port_file = std::filesystem::path(*v);
    } else if (arg == "--stop-on-stdin-eof") {
      line.stop_on_stdin_eof = true;
    } else if (arg == "--auto-confirm") {
      options.auto_confirm = std::string(kelpo::devservice::kDemoUser);
    } else if (arg.starts_with("--auto-confirm=")) {
      options.auto_confirm = std::string(arg.substr(15));
    } else if (arg == "--keep-alive" && (v = value())) {
      if (!parse_positive(*v, line.keep_alive)) {
        std::fprintf(stderr, "kelpo-devservice: --keep-alive needs a positive number of seconds\n");
        return std::nullopt;
      }
    } else if (arg == "--journal-changes" && (v = value())) {
      std::int64_t changes = 0;
      if (!parse_positive(*v, changes)) {
        std::fprintf(stderr, "kelpo-devservice: --journal-changes needs a positive number\n");
        return std::nullopt;
      }
      options.journal_changes = static_cast<std::size_t>(changes);
    } else if ((arg == "--access-ttl" || arg == "--session-ttl") && (v = value())) {
      if (!parse_positive(*v, arg == "--access-ttl" ? options.access_ttl : options.session_ttl)) {
        std::fprintf(stderr, "kelpo-devservice: %s needs a positive number of seconds\n", argv[i - 1]);
        return std::nullopt;
      }
    } else {
      std::fprintf(stderr, "kelpo-devservice: unknown or incomplete argument %s\n%s", argv[i], kUsage);
      return std::nullopt;
    }
  }
  if (!have_data) {
    std::fputs(kUsage, stderr);
    return std::nullopt;
  }
  return line;
}

// Ends the reading side of every connection. On a stop the library waits until each worker
// is done, and a worker holding an idle connection waits out the keep-alive time; at the end
// of input it lets the connection go at once. A request already read is still answered.
void stop_reading() {
  DIR* fds = ::opendir("/proc/self/fd");
  if (!fds) return;
  while (const dirent* entry = ::readdir(fds)) {
    int fd = -1;
    const std::string_view name = entry->d_name;
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc() || fd == ::dirfd(fds)) continue;
    int type = 0;
    int listening = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) continue;
    length = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || listening) continue;
    ::shutdown(fd, SHUT_RD);
  }
  ::closedir(fds);
}

}  // namespace

int main(int argc, char** argv) {
  auto line = parse(argc, argv);
  if (!line) return 2;
  std::optional<Options> options = line->options;

  // A peer that goes away mid-reply must not end the process; termination signals are taken
  // by one thread that stops the server cleanly.
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  std::error_code ec;
  std::filesystem::create_directories(options->data_dir, ec);
  if (ec) {
    std::fprintf(stderr, "kelpo-devservice: cannot create %s: %s\n", options->data_dir.c_str(), ec.message().c_str());
    return 1;
  }
  ::chmod(options->data_dir.c_str(), 0700);

  auto certificates = kelpo::devservice::ensure_certificates(options->data_dir);
  if (!certificates) {
    std::fprintf(stderr, "kelpo-devservice: %s\n", certificates.error().describe().c_str());
    return 1;
  }
  auto issuer = kelpo::devservice::Issuer::open(options->data_dir);
  if (!issuer) {
    std::fprintf(stderr, "kelpo-devservice: %s\n", issuer.error().describe().c_str());
    return 1;
  }
  auto updates = kelpo::devservice::UpdateChannel::start(options->data_dir);
  if (!updates) {
    std::fprintf(stderr, "kelpo-devservice: %s\n", updates.error().describe().c_str());
    return 1;
  }
  kelpo::devservice::DevService service(*options, std::move(*issuer), std::move(*updates));
  if (auto loaded = service.load(); !loaded) {
    std::fprintf(stderr, "kelpo-devservice: %s\n", loaded.error().describe().c_str());
    return 1;
  }

  if (options->auto_confirm) {
    auto lock = service.records().lock();
    if (!service.records().user(*options->auto_confirm)) {
      std::fprintf(stderr, "kelpo-devservice: no user %s to confirm sign-ins as\n", options->auto_confirm->c_str());
      return 2;
    }
  }

  httplib::SSLServer server(certificates->server.c_str(), certificates->server_key.c_str());
  if (!server.is_valid()) {
    std::fprintf(stderr, "kelpo-devservice: the TLS set-up failed\n");
    return 1;
  }
  // A connection holds a worker while it waits for its next request, and so does a fault that
  // delays a reply; keep enough of them for every client of a test.
  server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  server.set_read_timeout(30);
  server.set_write_timeout(30);
  // A stop does not wait for idle connections (stop_reading below).
  server.set_keep_alive_timeout(static_cast<time_t>(line->keep_alive));
  // A connection serves many requests, as a production server's does; the library's default
  // closes it after five, and a client would then pay a new TLS handshake every five requests.
  server.set_keep_alive_max_count(1000);
  // A reply goes out in more than one write (head, then body); with Nagle's rule the second
  // waits for the client's delayed acknowledgement, some 40 ms on every request.
  server.set_tcp_nodelay(true);
  service.install(server);

  int port = options->port;
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
      std::fprintf(stderr, "kelpo-devservice: cannot listen on 127.0.0.1\n");
      return 1;
    }
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    std::fprintf(stderr, "kelpo-devservice: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  service.set_base_url("https://127.0.0.1:" + std::to_string(port));
  if (options->port_file) {
    if (auto written =
            kelpo::fileio::replace_file(*options->port_file, std::to_string(port) + "\n", kelpo::fileio::Flush::no);
        !written) {
      std::fprintf(stderr, "kelpo-devservice: %s\n", written.error().describe().c_str());
      return 1;
    }
  }
  std::printf("kelpo-devservice listening on https://127.0.0.1:%d\n", port);
  std::printf("data folder %s; clients trust %s\n", options->data_dir.c_str(), certificates->ca.c_str());
  std::fflush(stdout);

  std::thread stopper([&server, stop_signals] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    server.stop();
    stop_reading();
  });
  if (line->stop_on_stdin_eof) {
    // Detached: it only ever ends the process through the signal thread.
    std::thread([] {
      char buffer[256];
      while (true) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR)) break;
      }
      ::kill(::getpid(), SIGTERM);
    }).detach();
  }
  const bool ok = server.listen_after_bind();
  // A stop that did not come from a signal (listening failed): release the signal thread.
  if (stopper.joinable()) {
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
  }
  return ok ? 0 : 1;
}
