#include "shell/gtk_host.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "base/encoding.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/geometry.hpp"
#include "shell/global_keys.hpp"
#include "shell/look.hpp"
#include "shell/script_dialog.hpp"

namespace kelpo::shell {

namespace {

constexpr std::string_view kNoMonitor = "no monitor";
constexpr const char* kDeliverBody = "window.__KELPO_SHELL__.deliver(event, JSON.parse(payload));";
// A web process that crashes again this soon is not restarted: it would only crash again.
constexpr auto kRestartPause = std::chrono::seconds(10);
// The other windows' pages load this long after the first window's page has loaded (unless they
// are shown sooner): they share its web process, and their scripts would hold up its first
// painting, which follows its load by a few hundred milliseconds.
constexpr guint kWaitingPagesDelayMs = 2000;

std::string page_address(const WindowDefinition& definition) {
  return std::string(kPageOrigin) + "/" + definition.page;
}

GdkPixbuf* pixbuf_of(const core::Image& image) {
  auto* pixels = static_cast<guchar*>(g_memdup2(image.rgba.data(), image.rgba.size()));
  return gdk_pixbuf_new_from_data(
      pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width), static_cast<int>(image.height),
      static_cast<int>(image.width * 4), [](guchar* p, gpointer) { g_free(p); }, nullptr);
}

core::Rect scaled(const GdkRectangle& r, int scale) {
  return {r.x * scale, r.y * scale, static_cast<std::uint32_t>(std::max(0, r.width * scale)),
          static_cast<std::uint32_t>(std::max(0, r.height * scale))};
}

// The frame's rectangle while the window is on screen and framed; otherwise where it will be
// placed, at the client area's size (no frame is known before the window manager has framed it).
core::Rect outer_rect(GtkWindow* window, int scale) {
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(window, &x, &y);
  gtk_window_get_size(window, &width, &height);
  const core::Rect client = scaled({x, y, width, height}, scale);
  GtkWidget* widget = GTK_WIDGET(window);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!gdk || !gtk_widget_get_mapped(widget)) return client;
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  return outer_of(scaled(frame, scale), client);
}

core::Monitor monitor_of(GdkMonitor* m) {
  GdkRectangle geometry{};
  GdkRectangle work{};
  gdk_monitor_get_geometry(m, &geometry);
  gdk_monitor_get_workarea(m, &work);
  const int scale = gdk_monitor_get_scale_factor(m);
  return {scaled(geometry, scale), scaled(work, scale)};
}

std::vector<core::Monitor> all_monitors() {
  std::vector<core::Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i)
    if (GdkMonitor* m = gdk_display_get_monitor(display, i)) out.push_back(monitor_of(m));
  return out;
}

// "major.minor.micro" of a version text, each missing or unreadable part 0.
std::array<guint64, 3> version_parts(std::string_view version) {
  std::array<guint64, 3> parts{};
  for (guint64& part : parts) {
    const auto [end, ec] = std::from_chars(version.data(), version.data() + version.size(), part);
    if (ec != std::errc()) break;
    version.remove_prefix(static_cast<std::size_t>(end - version.data()));
    if (!version.starts_with('.')) break;
    version.remove_prefix(1);
  }
  return parts;
}

}  // namespace

struct GtkHost::Window {
  GtkHost* host = nullptr;
  std::string label;
  const WindowDefinition* definition = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;  // none until the page is due
  GdkWindowState state = GdkWindowState(0);
  bool configured = false;
  core::Point last_position;
  core::Size last_size;
  // An outer position asked for while the window was hidden. Window managers place a window that
  // is being mapped by its client area rather than by its frame, so it is applied again once the
  // frame exists.
  std::optional<core::Point> place_when_framed;
  // Centred while hidden: the frame's size is not known before the window manager has framed the
  // window, so it is centred again, frame included, once it has been.
  bool center_when_framed = false;
  std::optional<std::chrono::steady_clock::time_point> last_crash;
  bool page_requested = false;

  int scale() const { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window))); }
};

// The C callbacks of GTK and WebKit, with access to the host.
struct GtkHostCallbacks {
  static void scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* host = static_cast<GtkHost*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    std::optional<ServedFile> served;
    if (uri && is_page_uri(uri)) {
      const std::string_view path = raw_path ? raw_path : "/";
      const auto decoded = encoding::percent_decode(path, false);
      served = serve_asset(*host->m_context.assets, decoded ? *decoded : std::string(path));
    }
    if (!served) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    auto* bytes_owner = new std::string(std::move(served->bytes));
    GBytes* bytes = g_bytes_new_with_free_func(
        bytes_owner->data(), bytes_owner->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, bytes_owner);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    const std::string content_type(served->content_type);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (is_html(served->content_type))
      soup_message_headers_append(headers, "Content-Security-Policy", host->m_html_policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer) {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri && is_page_uri(uri)) {
          webkit_policy_decision_use(decision);
        } else {
          std::fprintf(stderr, "kelpodesktop: navigation refused: %s\n", uri ? uri : "");
          webkit_policy_decision_ignore(decision);
        }
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
      default:
        return FALSE;
    }
  }

  static GtkWidget* create_view(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;  // no new windows
  }

  static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<GtkHost::Window*>(data);
    // A new document: the listeners of the old one are gone.
    if (event == WEBKIT_LOAD_COMMITTED) w->host->m_subscriptions.forget_window(w->label);
    if (event == WEBKIT_LOAD_FINISHED && w->label == w->host->m_leading) w->host->leading_page_loaded();
  }

  static gboolean waiting_pages_due(gpointer data) {
    auto* host = static_cast<GtkHost*>(data);
    host->m_waiting_pages_timer = 0;
    host->load_waiting_pages();
    return G_SOURCE_REMOVE;
  }

  static void process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* w = static_cast<GtkHost::Window*>(data);
    w->host->m_subscriptions.forget_window(w->label);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || w->host->m_closing) return;
    const auto now = std::chrono::steady_clock::now();
    const bool recent = w->last_crash && now - *w->last_crash < kRestartPause;
    w->last_crash = now;
    const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "went over its memory limit" : "crashed";
    std::fprintf(stderr, "kelpodesktop: the page of %s stopped (%s)%s\n", w->label.c_str(), why,
                 recent ? "" : "; loading it again");
    if (!recent && w->page_requested) webkit_web_view_load_uri(view, page_address(*w->definition).c_str());
  }

  static gboolean script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                 gpointer data) {
    auto* w = static_cast<GtkHost::Window*>(data);
    GtkHost* host = w->host;
    std::string message;
    if (jsc_value_is_string(value)) {
      char* text = jsc_value_to_string(value);
      message = text;
      g_free(text);
    }

    webkit_script_message_reply_ref(reply);
    const MainThread::Handle main = host->m_main.handle();
    // Answers on the main thread, where the page's objects live; from another thread the
    // answer is carried there. It goes as the reply's message, plain text, never as a script
    // value: WebKit reads a reply's value in a script context of its own, which it drops after
    // ten seconds without use and then makes anew. A value made in the context the request came
    // in would, for an answer later than that, belong to another script engine than the one
    // reading it, and corrupt the program's memory.
    auto sink = [main, reply](core::Answer answer) {
      auto finish = [reply, envelope = reply_envelope(answer)] {
        webkit_script_message_reply_return_error_message(reply, envelope.c_str());
        webkit_script_message_reply_unref(reply);
      };
      if (main.is_current())
        finish();
      else
        main.post(std::move(finish));
    };

    auto request = parse_bridge_request(message, host->m_key);
    if (!request) {
      sink(std::unexpected(request.error().text));
      return TRUE;
    }
    core::Reply r(std::move(sink), with_name(kCommandUnanswered, request->command));
    const char* uri = webkit_web_view_get_uri(w->view);
    host->m_routing.route(w->label, uri ? uri : "", std::move(*request), std::move(r));
    return TRUE;
  }

  // A WebDriver session has started: it learns which program it drives, and its browsing
  // contexts are the windows' own views.
  static void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* host = static_cast<GtkHost*>(data);
    const auto [major, minor, micro] = version_parts(host->m_context.package.version);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, host->m_context.config.product_name.c_str());
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkHostCallbacks::automation_view), host);
  }

  static WebKitWebView* automation_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<GtkHost*>(data)->view_for_automation();
  }

  // The page asks (alert, confirm, prompt): the program's own dialog answers it, modal to the
  // window whose page asked.
  static gboolean script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* w = static_cast<GtkHost::Window*>(data);
    ask_script_dialog(w->window, w->host->m_context.config.product_name, dialog, w->definition->always_on_top);
    return TRUE;
  }

  static gboolean delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<GtkHost::Window*>(data);
    return w->host->window_event(*w, core::WindowEvent::close_requested) ? TRUE : FALSE;
  }

  static void destroyed(GtkWidget*, gpointer data) {
    auto* w = static_cast<GtkHost::Window*>(data);
    w->host->window_closed(*w);
  }

  static gboolean configure_event(GtkWidget*, GdkEventConfigure*, gpointer data) {
    auto* w = static_cast<GtkHost::Window*>(data);
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(w->window, &x, &y);
    gtk_window_get_size(w->window, &width, &height);
    const int s = w->scale();
    const core::Point position{x * s, y * s};
    const core::Size size{static_cast<std::uint32_t>(width * s), static_cast<std::uint32_t>(height * s)};
    const bool first = !w->configured;
    const bool moved = !first && position != w->last_position;
    const bool resized = !first && size != w->last_size;
    w->configured = true;
    w->last_position = position;
    w->last_size = size;
    if (moved) w->host->window_event(*w, core::WindowEvent::moved);
    if (resized) w->host->window_event(*w, core::WindowEvent::resized);
    return FALSE;
  }

  static gboolean map_event(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* w = static_cast<GtkHost::Window*>(data);
    auto wanted = std::exchange(w->place_when_framed, std::nullopt);
    const bool center = std::exchange(w->center_when_framed, false);
    if ((!wanted && !center) || !gtk_widget_get_window(widget)) return FALSE;
    const int s = w->scale();
    const core::Rect outer = outer_rect(w->window, s);
    if (center) {
      const std::vector<core::Monitor> list = all_monitors();
      const auto index = monitor_for(outer, list);
      if (!index) return FALSE;
      wanted = centered_in(list[*index].work_area, {outer.width, outer.height});
    }
    // Mapped now, the window manager moves the frame itself to the position asked for.
    if (outer.x != wanted->x || outer.y != wanted->y) gtk_window_move(w->window, wanted->x / s, wanted->y / s);
    return FALSE;
  }

  static gboolean window_state_event(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    static_cast<GtkHost::Window*>(data)->state = event->new_window_state;
    return FALSE;
  }
};

GtkHost::GtkHost(const ShellContext& context, HostOptions options, std::string key)
    : m_context(context), m_options(std::move(options)), m_key(std::move(key)) {}

Result<std::unique_ptr<GtkHost>> GtkHost::create(const ShellContext& context, HostOptions options) {
  if (!context.assets) return fail("the page files are missing");
  std::string key = TRY(new_bridge_key());
  std::unique_ptr<GtkHost> host(new GtkHost(context, std::move(options), std::move(key)));
  host->m_html_policy = html_content_security_policy(context.config, *context.assets);

  host->m_web_context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(host->m_web_context, std::string(kPageScheme).c_str(),
                                         &GtkHostCallbacks::scheme_request, host.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(host->m_web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kPageScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kPageScheme).c_str());
  if (host->m_options.automation) {
    webkit_web_context_set_automation_allowed(host->m_web_context, TRUE);
    g_signal_connect(host->m_web_context, "automation-started", G_CALLBACK(&GtkHostCallbacks::automation_started),
                     host.get());
  }

  install_native_look();
  if (context.default_window_icon) {
    GdkPixbuf* icon = pixbuf_of(*context.default_window_icon);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }

  for (const WindowDefinition& definition : context.config.windows)
    if (definition.create_at_start) TRY(host->create_window(definition));

  host->m_tray = std::make_unique<StatusNotifierTray>(host->m_main, "kelpo");
  host->m_notifier = std::make_unique<DesktopNotifier>(context.config.product_name);
  host->m_global_keys = make_x11_global_keys();
  return host;
}

Result<void> GtkHost::create_window(const WindowDefinition& d) {
  const bool leading = m_windows.empty();
  auto w = std::make_unique<Window>();
  w->host = this;
  w->label = d.label;
  w->definition = &d;

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(widget);
  w->window = win;
  gtk_window_set_title(win, d.title.c_str());
  gtk_window_set_role(win, d.label.c_str());
  paint_as_page(win);
  gtk_window_set_default_size(win, static_cast<int>(d.size.width), static_cast<int>(d.size.height));
  GdkGeometry hints{};
  int hint_mask = 0;
  if (d.min_size) {
    hints.min_width = static_cast<int>(d.min_size->width);
    hints.min_height = static_cast<int>(d.min_size->height);
    hint_mask |= GDK_HINT_MIN_SIZE;
  }
  if (d.max_size) {
    hints.max_width = static_cast<int>(d.max_size->width);
    hints.max_height = static_cast<int>(d.max_size->height);
    hint_mask |= GDK_HINT_MAX_SIZE;
  }
  if (!d.resizable) {
    // Held at its size by equal limits: GTK would size a window that it may not resize to the
    // web view's natural size, which follows the page's content.
    hints.min_width = hints.max_width = static_cast<int>(d.size.width);
    hints.min_height = hints.max_height = static_cast<int>(d.size.height);
    hint_mask |= GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
  }
  if (hint_mask) gtk_window_set_geometry_hints(win, nullptr, &hints, GdkWindowHints(hint_mask));
  gtk_window_set_decorated(win, d.decorations);
  gtk_window_set_keep_above(win, d.always_on_top);
  gtk_window_set_keep_below(win, d.always_below);
  gtk_window_set_skip_taskbar_hint(win, d.skip_taskbar);
  gtk_window_set_skip_pager_hint(win, d.skip_taskbar);
  gtk_window_set_accept_focus(win, d.focusable);
  gtk_window_set_focus_on_map(win, d.focus_when_shown);
  gtk_window_set_deletable(win, d.closable);
  if (d.centered) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  if (d.all_workspaces) gtk_window_stick(win);

  g_signal_connect(widget, "delete-event", G_CALLBACK(&GtkHostCallbacks::delete_event), w.get());
  g_signal_connect(widget, "destroy", G_CALLBACK(&GtkHostCallbacks::destroyed), w.get());
  g_signal_connect(widget, "configure-event", G_CALLBACK(&GtkHostCallbacks::configure_event), w.get());
  g_signal_connect(widget, "window-state-event", G_CALLBACK(&GtkHostCallbacks::window_state_event), w.get());
  g_signal_connect(widget, "map-event", G_CALLBACK(&GtkHostCallbacks::map_event), w.get());
  Window& created = *w;
  m_windows.emplace(d.label, std::move(w));
  if (leading) m_leading = d.label;
  // Before anything else: starting the web process is the longest step of all.
  if (leading || m_others_may_load) load_page(created);
  // Realised while hidden, so its position, size and monitor can be asked at once.
  gtk_widget_realize(widget);
  return {};
}

void GtkHost::make_view(Window& w) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, std::string(kMessageHandler).c_str(),
                                                                         nullptr);
  const std::string signal = "script-message-with-reply-received::" + std::string(kMessageHandler);
  g_signal_connect(content, signal.c_str(), G_CALLBACK(&GtkHostCallbacks::script_message), &w);
  const std::string init = bridge_init_script(w.label, m_key);
  const std::string bridge(bridge_script());
  for (const std::string* source : {&init, &bridge}) {
    WebKitUserScript* script = webkit_user_script_new(source->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, m_options.console_to_stdout);

  // Every later view is related to the first one, so that all pages share one web process: a
  // hidden panel with a process of its own would cost tens of megabytes for nothing.
  Window* first = find(m_leading);
  WebKitWebView* related = first && first != &w ? first->view : nullptr;
  // Every view of an automated run is one, so that each window is a WebDriver window.
  const gboolean automated = m_options.automation ? TRUE : FALSE;
  if (related)
    w.view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", content,
                                     "settings", settings, "is-controlled-by-automation", automated, nullptr));
  else
    w.view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_web_context, "user-content-manager",
                                     content, "settings", settings, "is-controlled-by-automation", automated, nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  // Before it shows anything: until its page paints, the view is drawn in the page's colour.
  paint_as_page(w.view);
  GtkWidget* view = GTK_WIDGET(w.view);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkHostCallbacks::decide_policy), &w);
  g_signal_connect(view, "create", G_CALLBACK(&GtkHostCallbacks::create_view), &w);
  g_signal_connect(view, "load-changed", G_CALLBACK(&GtkHostCallbacks::load_changed), &w);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&GtkHostCallbacks::process_terminated), &w);
  g_signal_connect(view, "script-dialog", G_CALLBACK(&GtkHostCallbacks::script_dialog), &w);
  // Dropped files never reach the page.
  gtk_drag_dest_unset(view);
  gtk_container_add(GTK_CONTAINER(w.window), view);
  gtk_widget_show(view);
}

// A view is made only when its page is due: a view related to the first one joins that web
// process as soon as it exists, and the process would be setting up a second page while it is
// still starting on the first.
void GtkHost::load_page(Window& w) {
  if (std::exchange(w.page_requested, true)) return;
  make_view(w);
  webkit_web_view_load_uri(w.view, page_address(*w.definition).c_str());
}

void GtkHost::load_waiting_pages() {
  if (m_waiting_pages_timer) g_source_remove(std::exchange(m_waiting_pages_timer, 0u));
  m_others_may_load = true;
  for (auto& [label, w] : m_windows) load_page(*w);
}

void GtkHost::leading_page_loaded() {
  if (!m_others_may_load && !m_waiting_pages_timer)
    m_waiting_pages_timer = g_timeout_add(kWaitingPagesDelayMs, &GtkHostCallbacks::waiting_pages_due, this);
}

GtkHost::~GtkHost() { close(); }

void GtkHost::close() {
  if (m_closed) return;
  m_closed = true;
  m_closing = true;
  if (m_waiting_pages_timer) g_source_remove(m_waiting_pages_timer);
  m_waiting_pages_timer = 0;
  m_main.close();
  // The tray and the notifier objects stay: other threads may still hold them.
  if (m_tray) m_tray->remove();
  for (auto& [label, w] : m_windows) {
    disconnect(*w);
    gtk_widget_destroy(GTK_WIDGET(w->window));
  }
  m_windows.clear();
  if (m_web_context) g_object_unref(m_web_context);
  m_web_context = nullptr;
}

int GtkHost::run() {
  if (!m_closing) {
    m_running = true;
    gtk_main();
    m_running = false;
  }
  return m_exit_code;
}

void GtkHost::request_exit(int code) {
  auto quit = [this, code] {
    m_exit_code = code;
    m_closing = true;
    if (m_running) gtk_main_quit();
  };
  if (m_main.is_current())
    quit();
  else
    m_main.post(quit);
}

void GtkHost::hand_over(std::vector<std::string> args) {
  if (m_second_instance_handler) {
    m_second_instance_handler(std::move(args));
    return;
  }
  // Until the application decides, a later launch brings the main window to the front.
  (void)show("main");
  (void)unminimize("main");
  (void)focus("main");
}

GtkHost::Window* GtkHost::find(std::string_view label) {
  const auto it = m_windows.find(label);
  return it == m_windows.end() ? nullptr : it->second.get();
}

template <class T, class F>
Result<T> GtkHost::with_window(std::string_view label, F f) {
  return m_main.call([this, label, &f]() -> Result<T> {
    Window* w = find(label);
    if (!w) return fail(with_name(kNoWindow, label));
    return f(*w);
  });
}

bool GtkHost::has_window(std::string_view label) {
  return with_window<bool>(label, [](Window&) -> Result<bool> { return true; }).value_or(false);
}

Result<void> GtkHost::show(std::string_view label) {
  return with_window<void>(label, [this](Window& w) -> Result<void> {
    // A window shown before its page was due loads it now.
    load_page(w);
    gtk_widget_show(GTK_WIDGET(w.window));
    return {};
  });
}

Result<void> GtkHost::hide(std::string_view label) {
  return with_window<void>(label, [](Window& w) -> Result<void> {
    gtk_widget_hide(GTK_WIDGET(w.window));
    return {};
  });
}

Result<void> GtkHost::unminimize(std::string_view label) {
  return with_window<void>(label, [](Window& w) -> Result<void> {
    gtk_window_deiconify(w.window);
    return {};
  });
}

Result<void> GtkHost::focus(std::string_view label) {
  return with_window<void>(label, [this](Window& w) -> Result<void> {
    load_page(w);  // presenting shows a hidden window
    gtk_window_present(w.window);
    return {};
  });
}

Result<bool> GtkHost::is_visible(std::string_view label) {
  return with_window<bool>(
      label, [](Window& w) -> Result<bool> { return gtk_widget_get_visible(GTK_WIDGET(w.window)) != FALSE; });
}

Result<bool> GtkHost::is_minimized(std::string_view label) {
  return with_window<bool>(label,
                           [](Window& w) -> Result<bool> { return (w.state & GDK_WINDOW_STATE_ICONIFIED) != 0; });
}

Result<bool> GtkHost::is_maximized(std::string_view label) {
  return with_window<bool>(label,
                           [](Window& w) -> Result<bool> { return (w.state & GDK_WINDOW_STATE_MAXIMIZED) != 0; });
}

Result<core::Point> GtkHost::outer_position(std::string_view label) {
  return with_window<core::Point>(label, [](Window& w) -> Result<core::Point> {
    const core::Rect r = outer_rect(w.window, w.scale());
    return core::Point{r.x, r.y};
  });
}

Result<core::Size> GtkHost::outer_size(std::string_view label) {
  return with_window<core::Size>(label, [](Window& w) -> Result<core::Size> {
    const core::Rect r = outer_rect(w.window, w.scale());
    return core::Size{r.width, r.height};
  });
}

Result<core::Size> GtkHost::inner_size(std::string_view label) {
  return with_window<core::Size>(label, [](Window& w) -> Result<core::Size> {
    int width = 0, height = 0;
    gtk_window_get_size(w.window, &width, &height);
    const int s = w.scale();
    return core::Size{static_cast<std::uint32_t>(std::max(0, width * s)),
                      static_cast<std::uint32_t>(std::max(0, height * s))};
  });
}

Result<void> GtkHost::set_outer_position(std::string_view label, core::Point position) {
  return with_window<void>(label, [position](Window& w) -> Result<void> {
    const int s = w.scale();
    gtk_window_move(w.window, position.x / s, position.y / s);
    w.center_when_framed = false;
    if (gtk_widget_get_mapped(GTK_WIDGET(w.window)))
      w.place_when_framed.reset();
    else
      w.place_when_framed = position;
    return {};
  });
}

Result<void> GtkHost::set_inner_size(std::string_view label, core::Size size) {
  return with_window<void>(label, [size](Window& w) -> Result<void> {
    const int s = w.scale();
    gtk_window_resize(w.window, std::max(1, static_cast<int>(size.width) / s),
                      std::max(1, static_cast<int>(size.height) / s));
    return {};
  });
}

Result<void> GtkHost::center(std::string_view label) {
  return with_window<void>(label, [this](Window& w) -> Result<void> {
    const core::Monitor monitor = TRY(current_monitor(w.label));
    const core::Rect outer = outer_rect(w.window, w.scale());
    const core::Point at = centered_in(monitor.work_area, {outer.width, outer.height});
    const int s = w.scale();
    gtk_window_move(w.window, at.x / s, at.y / s);
    w.place_when_framed.reset();
    w.center_when_framed = !gtk_widget_get_mapped(GTK_WIDGET(w.window));
    return {};
  });
}

Result<core::Monitor> GtkHost::current_monitor(std::string_view label) {
  return with_window<core::Monitor>(label, [](Window& w) -> Result<core::Monitor> {
    const std::vector<core::Monitor> list = all_monitors();
    const auto index = monitor_for(outer_rect(w.window, w.scale()), list);
    if (!index) return fail(std::string(kNoMonitor));
    return list[*index];
  });
}

Result<core::Monitor> GtkHost::primary_monitor() {
  return m_main.call([]() -> Result<core::Monitor> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return fail(std::string(kNoMonitor));
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    // X servers without a primary output: the first monitor stands in.
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    if (!m) return fail(std::string(kNoMonitor));
    return monitor_of(m);
  });
}

Result<std::vector<core::Monitor>> GtkHost::monitors() {
  return m_main.call([]() -> Result<std::vector<core::Monitor>> { return all_monitors(); });
}

Result<void> GtkHost::emit(std::string_view event, const json::Json& payload) {
  if (!is_valid_event_name(event)) return fail(std::string(kBadEvent));
  return m_main.call([this, event, &payload]() -> Result<void> {
    for (auto& [label, w] : m_windows)
      if (m_subscriptions.listens(label, event)) deliver(*w, event, payload);
    return {};
  });
}

Result<void> GtkHost::emit_to(std::string_view label, std::string_view event, const json::Json& payload) {
  if (!is_valid_event_name(event)) return fail(std::string(kBadEvent));
  return with_window<void>(label, [this, event, &payload](Window& w) -> Result<void> {
    if (m_subscriptions.listens(w.label, event))
      deliver(w, event, payload);
    else
      (void)m_subscriptions.hold(w.label, event, payload);
    return {};
  });
}

void GtkHost::deliver(Window& w, std::string_view event, const json::Json& payload) {
  if (!w.view) return;  // no page, so nobody listens
  // The payload travels as an argument, never as script text.
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  const std::string name(event);
  const std::string json = json::dump_compact(payload);
  g_variant_builder_add(&arguments, "{sv}", "event", g_variant_new_string(name.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(json.c_str()));
  webkit_web_view_call_async_javascript_function(w.view, kDeliverBody, -1, g_variant_builder_end(&arguments), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
}

void GtkHost::set_command_handler(core::CommandHandler handler) {
  (void)m_main.call([this, &handler]() -> Result<void> {
    m_routing.set_command_handler(std::move(handler));
    return {};
  });
}

void GtkHost::set_window_event_handler(core::WindowEventHandler handler) {
  (void)m_main.call([this, &handler]() -> Result<void> {
    m_window_event_handler = std::move(handler);
    return {};
  });
}

void GtkHost::set_second_instance_handler(core::SecondInstanceHandler handler) {
  (void)m_main.call([this, &handler]() -> Result<void> {
    m_second_instance_handler = std::move(handler);
    return {};
  });
}

core::Tray& GtkHost::tray() { return *m_tray; }

core::Notifier& GtkHost::notifier() { return *m_notifier; }

core::GlobalKeys& GtkHost::global_keys() { return *m_global_keys; }

void GtkHost::post_to_main(std::function<void()> task) { m_main.post(std::move(task)); }

bool GtkHost::hide_window(std::string_view label) {
  Window* w = find(label);
  if (w) gtk_widget_hide(GTK_WIDGET(w->window));
  return w != nullptr;
}

void GtkHost::deliver_event(std::string_view label, std::string_view event, const json::Json& payload) {
  if (Window* w = find(label)) deliver(*w, event, payload);
}

WebKitWebView* GtkHost::view_for_automation() {
  if (m_closing) return nullptr;
  for (const WindowDefinition& d : m_context.config.windows) {
    Window* w = find(d.label);
    if (!w || std::ranges::find(m_automated, d.label) != m_automated.end()) continue;
    load_page(*w);  // its view exists once its page is due
    m_automated.push_back(d.label);
    return w->view;
  }
  return nullptr;
}

bool GtkHost::window_event(Window& w, core::WindowEvent event) {
  if (!m_window_event_handler) return false;
  return m_window_event_handler(w.label, event);
}

void GtkHost::disconnect(Window& w) {
  g_signal_handlers_disconnect_by_data(w.window, &w);
  if (!w.view) return;
  g_signal_handlers_disconnect_by_data(w.view, &w);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(w.view), &w);
}

void GtkHost::window_closed(Window& w) {
  const std::string label = w.label;
  m_subscriptions.remove_window(label);
  if (m_closing) return;
  disconnect(w);
  m_windows.erase(label);
  // Without the main window nothing of the application is left to the user.
  if (label == "main") request_exit(0);
}

}  // namespace kelpo::shell
