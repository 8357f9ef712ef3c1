#pragma once
// The fixed configuration the shell starts from: identity, the two windows, the content
// security policy, the updater's settings, the shell commands the page may call and the
// default window icon. Built once, never changed.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "core/seam/host.hpp"
#include "platform/desktop_files.hpp"
#include "shell/assets.hpp"

namespace kelpo::shell {

// Where the service offers its updates, after its base URL.
inline constexpr std::string_view kUpdateManifestPath = "/desktop/updates/latest.json";

struct WindowDefinition {
  std::string label;
  std::string page;  // the embedded file the window loads
  std::string title;
  core::Size size;  // logical pixels
  std::optional<core::Size> min_size;
  std::optional<core::Size> max_size;
  bool centered = false;
  bool resizable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool visible = false;
  bool create_at_start = true;
  bool focus_when_shown = true;
  bool focusable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool shadow = true;
  bool maximized = false;
  bool fullscreen = false;
  bool transparent = false;
  bool always_below = false;
  bool all_workspaces = false;
  bool content_protected = false;
  bool shell_takes_file_drops = true;  // the page never receives dropped files
  bool zoom_hotkeys = false;
  bool private_browsing = false;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string install_mode;  // "passive"

  json::Json to_json() const;
};

struct ShellConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string page_dist;                  // the page project's build output, as the configuration names it
  std::vector<WindowDefinition> windows;  // "main", then "panel"
  std::string content_security_policy;
  std::vector<std::string> bundle_icons;
  UpdaterSettings updater;

  // The plugin settings as JSON: {"updater": {...}}.
  json::Json plugin_settings() const;
  const WindowDefinition* window(std::string_view label) const;
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::string executable;
};

// The shell's own commands ("plugin:<facility>|<command>") that the page may call.
class CommandPermissions {
 public:
  static CommandPermissions granted();

  // Only a listed command, from the window "main" or "panel", from the embedded page.
  bool allows(std::string_view label, std::string_view command, bool from_embedded_page) const;
  std::size_t size() const { return m_commands.size(); }
  const std::vector<std::string>& commands() const { return m_commands; }

 private:
  std::vector<std::string> m_commands;  // sorted
};

enum class PageScriptMode {
  plain,  // the page talks to the shell directly, with no isolating frame
};

struct ShellContext {
  ShellConfig config;
  PackageInfo package;
  CommandPermissions permissions;
  std::optional<core::Image> default_window_icon;
  const AssetTable* assets = nullptr;  // added by the start-up code
  PageScriptMode page_script_mode = PageScriptMode::plain;
};

ShellContext build_context();

// The application's icon decoded from the embedded PNG; none when it cannot be decoded.
std::optional<core::Image> load_window_icon();
// The embedded icon of that name (e.g. "/32x32.png") decoded to RGBA; none when it cannot be.
std::optional<core::Image> load_icon(std::string_view name);
// The embedded icon of that name scaled to `side` × `side` pixels.
std::optional<core::Image> load_icon_at(std::string_view name, std::uint32_t side);

// The application's icon in the user's icon theme, which the autostart entry names: put there
// (unless a file of someone else's holds its name) and taken away again by the uninstall
// clean-up. Failures are ignored; nothing happens without the desktop's folders.
std::optional<std::filesystem::path> application_icon_file(const std::optional<platform::DesktopFolders>& desktop);
void install_application_icon(const std::optional<platform::DesktopFolders>& desktop);
void remove_application_icon(const std::optional<platform::DesktopFolders>& desktop);

// The policy on an HTML answer: the configured policy and the script allowance of the shell's
// own inline script.
std::string html_content_security_policy(const ShellConfig& config, const AssetTable& assets);

// The embedded application icons (PNG files named by size, e.g. "/32x32.png").
const AssetTable& embedded_icons();

}  // namespace kelpo::shell
