/*
 * Builds the start-up configuration from constants, build-time macros and two window definitions,
 * and answers the later questions about it. build_context() fills everything except the asset
 * table pointer, which stays null until the start-up code sets it. The granted commands are kept
 * as one flat list of full names: granted() joins them from a table by facility and sorts them,
 * and allows() depends on that order for its binary search. The JSON and policy functions only
 * read the finished configuration and change nothing in it.
 */
#include "shell/config.hpp"

#include <algorithm>
#include <array>

#include "base/fileio.hpp"
#include "base/text.hpp"

namespace kelpo::shell {

namespace {

constexpr std::string_view kProductName = "Kelpo Desktop";
constexpr std::string_view kVersion = KELPO_VERSION;
constexpr std::string_view kIdentifier = "com.kelpo.desktop";
constexpr std::string_view kExecutable = "kelpodesktop";

// The page may load nothing from elsewhere. The asset and IPC protocol origins are named in
// their non-secure form; this shell uses neither (pictures come from the page's own origin,
// commands travel through the script message handler).
constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' asset: http://asset.localhost; connect-src ipc: http://ipc.localhost";

// Compared exactly with the calling window's label. A window added to build_context() can call
// none of the granted commands until its label is listed here too.
constexpr std::array<std::string_view, 2> kPermittedLabels = {"main", "panel"};

// The default permission sets of the shell's core facilities, and hiding a window.
struct Facility {
  std::string_view name;
  // Views of string literals, which live as long as the program, so a Facility can be copied
  // without owning any text.
  std::vector<std::string_view> commands;
};

// Listing a command only permits the call; the routing's own table decides whether something
// answers it. "plugin:window|title" is permitted here but has no body there, so it is answered as
// not found, while a name missing from this table is answered as not allowed.
std::vector<Facility> granted_facilities() {
  return {
      {"app",
       {"version", "name", "identifier", "bundle_type", "register_listener", "remove_listener",
        "supports_multiple_windows", "shell_version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",
        "available_monitors",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "hide",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "scene_identifier",
        "theme",
        "title"}},
  };
}

// The built-in key; a development build without one may take the dev service's key of its run.
std::string update_public_key() {
  std::string key = KELPO_UPDATE_PUBKEY;
#ifdef KELPO_UPDATE_PUBKEY_FILE
  // The file is read when the program runs, so a key changed between two runs is picked up at the
  // next start. A key that was built in wins over the file, and a failed read leaves the key blank
  // without reporting an error.
  if (text::is_blank(key)) {
    if (auto file = fileio::read_file(KELPO_UPDATE_PUBKEY_FILE)) key = std::string(text::trim_unicode_space(*file));
  }
#endif
  return key;
}

// Fields not set here keep the defaults of WindowDefinition. With create_at_start true the host
// makes the window at start, but it stays hidden until something shows it.
WindowDefinition main_window() {
  WindowDefinition w;
  w.label = "main";
  w.page = "index.html";
  w.title = std::string(kProductName);
  w.size = {1100, 720};
  w.min_size = core::Size{900, 600};
  w.centered = true;
  return w;
}

WindowDefinition panel_window() {
  WindowDefinition w;
  w.label = "panel";
  w.page = "index.html";
  w.title = "Aktif İş Kontrolü";
  w.size = {470, 690};
  // The host holds such a window in place by setting its smallest and largest size to the size
  // above, so changing 470 × 690 moves both limits along with it.
  w.resizable = false;
  w.decorations = false;
  w.always_on_top = true;
  w.skip_taskbar = true;
  return w;
}

}  // namespace

json::Json UpdaterSettings::to_json() const {
  // Made an array explicitly, so that an empty endpoint list is written as [] and not as null.
  json::Json endpoint_list = json::Json::array();
  for (const std::string& e : endpoints) endpoint_list.push_back(e);
  json::Json j = json::Json::object();
  j["endpoints"] = std::move(endpoint_list);
  j["pubkey"] = pubkey;
  j["windows"] = json::Json{{"installMode", install_mode}};
  return j;
}

json::Json ShellConfig::plugin_settings() const {
  json::Json j = json::Json::object();
  j["updater"] = updater.to_json();
  return j;
}

// The pointer leads into `windows`, so it holds only while the configuration lives and that vector
// is left alone. It is null for an unknown label.
const WindowDefinition* ShellConfig::window(std::string_view label) const {
  for (const WindowDefinition& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

CommandPermissions CommandPermissions::granted() {
  CommandPermissions p;
  for (const Facility& facility : granted_facilities())
    for (std::string_view command : facility.commands)
      p.m_commands.push_back("plugin:" + std::string(facility.name) + "|" + std::string(command));
  // Sorting has to come first: std::unique drops only neighbouring duplicates, and the search in
  // allows() finds nothing reliably in an unsorted list.
  std::sort(p.m_commands.begin(), p.m_commands.end());
  p.m_commands.erase(std::unique(p.m_commands.begin(), p.m_commands.end()), p.m_commands.end());
  return p;
}

bool CommandPermissions::allows(std::string_view label, std::string_view command, bool from_embedded_page) const {
  if (!from_embedded_page) return false;
  if (std::find(kPermittedLabels.begin(), kPermittedLabels.end(), label) == kPermittedLabels.end()) return false;
  // Comparing views spares building a std::string for each check. The order must stay the one used
  // by the sort in granted(); both compare the characters from left to right.
  return std::binary_search(m_commands.begin(), m_commands.end(), command,
                            [](std::string_view a, std::string_view b) { return a < b; });
}

std::string html_content_security_policy(const ShellConfig& config, const AssetTable& assets) {
  std::string policy = config.content_security_policy;
  // The leading semicolon ends the last directive of the configured policy. A script-src replaces
  // default-src for scripts instead of adding to it, so 'self' has to be repeated or the page's
  // own script files would be blocked; the hash then admits the one inline script.
  policy += "; script-src 'self' ";
  policy += assets.script_hash;
  return policy;
}

ShellContext build_context() {
  ShellContext context;
  ShellConfig& c = context.config;
  c.product_name = std::string(kProductName);
  c.version = std::string(kVersion);
  c.identifier = std::string(kIdentifier);
  c.page_dist = "../dist";
  // The order matters: the host creates the windows in this order and takes the first as the
  // leading one, whose page loads at once and whose web process the later views join.
  c.windows = {main_window(), panel_window()};
  c.content_security_policy = std::string(kContentSecurityPolicy);
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png"};
  // The path begins with a slash, so the base URL must not end in one, or the address would
  // contain two in a row.
  c.updater.endpoints = {std::string(KELPO_SERVICE_BASE_URL) + std::string(kUpdateManifestPath)};
  c.updater.pubkey = update_public_key();
  c.updater.install_mode = "passive";

  context.package = {std::string(kProductName), std::string(kVersion), std::string(kExecutable)};
  context.permissions = CommandPermissions::granted();
  context.default_window_icon = load_window_icon();
  return context;
}

}  // namespace kelpo::shell
