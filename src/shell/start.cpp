#include "shell/start.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "shell/gtk_host.hpp"
#include "shell/single_instance.hpp"

namespace kelpo::shell {

namespace {

// Held here so that it stays reachable while the process ends.
GtkHost* g_closed_host = nullptr;

// A quit signal that came before the event loop's own handling was in place.
volatile std::sig_atomic_t g_early_quit = 0;

int start_failed(std::string_view why) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(kStartFailed.size()), kStartFailed.data(),
               static_cast<int>(why.size()), why.data());
  return kStartFailedCode;
}

// Ends the event loop on SIGTERM and SIGINT, so the socket and the page processes are cleaned up;
// also for one noted before (see note_early_quit_signals).
class QuitOnSignals {
 public:
  explicit QuitOnSignals(GtkHost& host) {
    for (int signal : {SIGTERM, SIGINT})
      m_sources.push_back(g_unix_signal_add(
          signal,
          +[](gpointer data) -> gboolean {
            static_cast<GtkHost*>(data)->request_exit(0);
            return G_SOURCE_CONTINUE;
          },
          &host));
    // Looked at only once the loop's handling has taken the signals over: one that comes in
    // between is either noted here already or handled by the loop.
    if (g_early_quit) host.request_exit(0);
  }
  ~QuitOnSignals() {
    for (guint id : m_sources) g_source_remove(id);
  }
  QuitOnSignals(const QuitOnSignals&) = delete;
  QuitOnSignals& operator=(const QuitOnSignals&) = delete;

 private:
  std::vector<guint> m_sources;
};

}  // namespace

void note_early_quit_signals() {
  struct sigaction action {};
  action.sa_handler = +[](int) { g_early_quit = 1; };
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT}) ::sigaction(signal, &action, nullptr);
}

bool automation_requested(std::span<const std::string> args) {
  return args.size() > 1 && std::ranges::find(args.subspan(1), kAutomationSwitch) != args.subspan(1).end();
}

void keep_automation_off_unless_requested(std::span<const std::string> args) {
  if (automation_requested(args)) return;
  for (const char* name : {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"}) g_unsetenv(name);
}

int start(std::span<char* const> argv, const StartOptions& options) {
  note_early_quit_signals();
  const std::vector<std::string> args(argv.begin(), argv.end());
  // run_with_page has done it before its threads started; a program that starts the shell
  // directly has it done here.
  keep_automation_off_unless_requested(args);

  // First of all: a later launch hands over and ends here, leaving nothing behind.
  const std::filesystem::path instance_dir = default_instance_dir();
  auto claimed = claim_instance(instance_dir, args);
  if (!claimed) return start_failed(claimed.error().describe());
  if (!*claimed) return 0;

  ShellContext context = options.context ? *options.context : build_context();
  context.assets = options.page;

  g_set_prgname("kelpodesktop");
  g_set_application_name(context.config.product_name.c_str());
  // GTK reads no options of its own from our command line.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return start_failed(std::string("cannot open the display") +
                        (display && *display ? std::string(" ") + display : std::string()));
  }

  auto host = GtkHost::create(context, HostOptions{options.console_to_stdout, automation_requested(args)});
  if (!host) return start_failed(host.error().describe());
  GtkHost& h = **host;
  InstanceServer server(std::move(**claimed), [&h](std::vector<std::string> later) { h.hand_over(std::move(later)); });
  QuitOnSignals quit(h);
  if (options.configure)
    if (auto configured = options.configure(h, context); !configured)
      return start_failed(configured.error().describe());
  const int code = h.run();
  if (options.on_exit) options.on_exit();
  h.close();
  // The application's tasks are never awaited (one may be in the middle of a transfer) and may
  // still turn to the shell while the process ends: the closed host outlives them.
  g_closed_host = host->release();
  return code;
}

}  // namespace kelpo::shell
