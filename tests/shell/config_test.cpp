/*
 * Pins down what build_context() puts together: identity, windows, content security policy,
 * updater settings, permissions and icon. Most expected values are written out here, so a
 * deliberate change of the configuration needs the same change in these tests. The tests build
 * their own contexts and share no state. The icon tests go on to decode and scale the embedded
 * pictures, and the last one installs and removes an icon file below a temporary home folder.
 */
#include "shell/config.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "shell/tray.hpp"
#include "support/desktop.hpp"
#include "support/temp_dir.hpp"

namespace kelpo::shell {
// Declared outside the unnamed namespace below, since a function declared in there could not be
// linked to a definition in another source.
const AssetTable& test_fixture_page();
}

namespace kelpo::shell {
namespace {

TEST(ShellConfig, IdentityAndPackage) {
  const ShellContext c = build_context();
  EXPECT_EQ(c.config.product_name, "Kelpo Desktop");
  EXPECT_EQ(c.config.product_name.size(), 13u);
  EXPECT_EQ(c.config.version, "0.1.7");
  EXPECT_EQ(c.config.identifier, "com.kelpo.desktop");
  EXPECT_EQ(c.package.name, "Kelpo Desktop");
  EXPECT_EQ(c.package.version, "0.1.7");
  EXPECT_EQ(c.package.executable, "kelpodesktop");
  EXPECT_EQ(c.page_script_mode, PageScriptMode::plain);
  EXPECT_EQ(c.assets, nullptr);  // added by the start-up code
}

TEST(ShellConfig, TheTwoWindows) {
  // The config is kept by value because the context is a temporary; main and panel below refer
  // into this copy.
  const ShellConfig config = build_context().config;
  ASSERT_EQ(config.windows.size(), 2u);
  const WindowDefinition& main = config.windows[0];
  const WindowDefinition& panel = config.windows[1];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(panel.label, "panel");
  // Pointers are compared: window() returns the element of the list itself, not a copy, and null
  // for a label that isn't there.
  EXPECT_EQ(config.window("panel"), &panel);
  EXPECT_EQ(config.window("other"), nullptr);

  EXPECT_EQ(main.title, "Kelpo Desktop");
  EXPECT_EQ(panel.title, "Aktif İş Kontrolü");
  EXPECT_EQ(main.size, (core::Size{1100, 720}));
  EXPECT_EQ(panel.size, (core::Size{470, 690}));
  EXPECT_EQ(main.min_size, (core::Size{900, 600}));
  EXPECT_FALSE(panel.min_size);
  EXPECT_FALSE(main.max_size);
  EXPECT_FALSE(panel.max_size);

  // Each row names a flag, its expected value for main and for panel, and the member that holds
  // it, so one loop checks both windows. A new flag needs only a new row.
  const struct {
    const char* what;
    bool main, panel;
    bool WindowDefinition::*field;
  } flags[] = {
      {"centred", true, false, &WindowDefinition::centered},
      {"resizable", true, false, &WindowDefinition::resizable},
      {"decorations", true, false, &WindowDefinition::decorations},
      {"always on top", false, true, &WindowDefinition::always_on_top},
      {"out of the taskbar", false, true, &WindowDefinition::skip_taskbar},
      {"visible when created", false, false, &WindowDefinition::visible},
      {"created at start", true, true, &WindowDefinition::create_at_start},
      {"focus when shown", true, true, &WindowDefinition::focus_when_shown},
      {"file drops taken by the shell", true, true, &WindowDefinition::shell_takes_file_drops},
      {"zoom by keyboard", false, false, &WindowDefinition::zoom_hotkeys},
      {"private browsing", false, false, &WindowDefinition::private_browsing},
      {"always below", false, false, &WindowDefinition::always_below},
  };
  for (const auto& f : flags) {
    EXPECT_EQ(main.*f.field, f.main) << "main: " << f.what;
    EXPECT_EQ(panel.*f.field, f.panel) << "panel: " << f.what;
  }
  EXPECT_EQ(main.page, "index.html");
  EXPECT_EQ(panel.page, "index.html");
}

TEST(ShellConfig, ContentSecurityPolicy) {
  const ShellConfig config = build_context().config;
  EXPECT_EQ(config.content_security_policy,
            "default-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' asset: http://asset.localhost; connect-src ipc: http://ipc.localhost");
  EXPECT_EQ(config.content_security_policy.size(), 137u);

  const AssetTable& assets = test_fixture_page();
  const std::string html = html_content_security_policy(config, assets);
  // The configured policy has no script-src, and browsers then apply default-src to scripts. The
  // page's version appends its own directive with the hash taken from the assets, so it follows
  // the page when its script changes.
  EXPECT_EQ(html, config.content_security_policy + "; script-src 'self' " + std::string(assets.script_hash));
  // 137 characters of configured policy, 20 of joining text and 53 of hash give 210.
  EXPECT_EQ(html.size(), 137u + std::string("; script-src 'self' ").size() + 53u);
  // No other script allowance.
  EXPECT_EQ(html.find("unsafe-eval"), std::string::npos);
  // The first and the last place being the same means one script-src. Browsers ignore a repeated
  // directive, so a second one would have no effect. Both searches would also agree if there were
  // none, but the comparison above rules that out.
  EXPECT_EQ(html.find("script-src"), html.rfind("script-src"));
}

TEST(ShellConfig, UpdaterSettings) {
  const ShellConfig config = build_context().config;
  ASSERT_EQ(config.updater.endpoints.size(), 1u);
  // Built from the same base address as the program uses, so the test holds whichever service the
  // build is set to.
  EXPECT_EQ(config.updater.endpoints[0], std::string(KELPO_SERVICE_BASE_URL) + "/desktop/updates/latest.json");
  EXPECT_EQ(config.updater.install_mode, "passive");
  // The plugin settings are the same values as JSON: endpoints stays a list even with one entry,
  // and install_mode becomes installMode inside the windows object.
  const json::Json plugins = config.plugin_settings();
  ASSERT_TRUE(plugins.contains("updater"));
  EXPECT_EQ(plugins["updater"]["endpoints"], json::Json::array({config.updater.endpoints[0]}));
  EXPECT_EQ(plugins["updater"]["pubkey"], config.updater.pubkey);
  EXPECT_EQ(plugins["updater"]["windows"], (json::Json{{"installMode", "passive"}}));
}

TEST(ShellConfig, PermissionTable) {
  const CommandPermissions p = build_context().permissions;
  // The whole table is counted, so a grant added or removed anywhere shows up here even if no case
  // below names it.
  EXPECT_EQ(p.size(), 93u);
  // A grant needs the right window, the exact command and a call from the page. The last rows take
  // a granted command and change one thing: from_page is false, a blank follows, a letter is a
  // capital, or the prefix is missing.
  const struct {
    const char* label;
    const char* command;
    bool from_page;
    bool allowed;
  } cases[] = {
      {"panel", "plugin:window|hide", true, true},
      {"main", "plugin:window|hide", true, true},
      {"main", "plugin:app|version", true, true},
      {"panel", "plugin:event|listen", true, true},
      {"panel", "plugin:event|unlisten", true, true},
      {"main", "plugin:menu|set_as_windows_menu_for_nsapp", true, true},
      {"main", "plugin:window|title", true, true},
      {"panel", "plugin:window|set_size", true, false},
      {"main", "plugin:window|show", true, false},
      {"main", "plugin:window|close", true, false},
      {"main", "plugin:notification|notify", true, false},
      {"main", "plugin:notification|request_permission", true, false},
      {"main", "plugin:notification|is_permission_granted", true, false},
      {"panel", "plugin:updater|check", true, false},
      {"panel", "plugin:updater|download", true, false},
      {"panel", "plugin:updater|install", true, false},
      {"main", "plugin:updater|download_and_install", true, false},
      {"main", "plugin:shell|open", true, false},
      {"other", "plugin:window|hide", true, false},
      {"", "plugin:app|version", true, false},
      {"main", "plugin:window|hide", false, false},
      {"main", "plugin:window|hide ", true, false},
      {"main", "plugin:Window|hide", true, false},
      {"main", "window|hide", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(p.allows(c.label, c.command, c.from_page), c.allowed)
        << c.label << " " << c.command << " from page " << c.from_page;

  // Nothing of the notification or updater facilities, whatever the command.
  for (const std::string& command : p.commands()) {
    // The trailing bar in the two prefixes below limits them to the facility of exactly that name.
    EXPECT_TRUE(command.starts_with("plugin:")) << command;
    EXPECT_FALSE(command.starts_with("plugin:notification|")) << command;
    EXPECT_FALSE(command.starts_with("plugin:updater|")) << command;
  }
}

TEST(ShellConfig, DefaultWindowIconFromTheEmbeddedPicture) {
  const auto icon = build_context().default_window_icon;
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 128u);
  EXPECT_EQ(icon->height, 128u);
  ASSERT_EQ(icon->rgba.size(), 128u * 128u * 4u);
  // Pixels lie row by row with four bytes each, alpha last. For the middle, (64 * 128 + 64) * 4 +
  // 3 is byte 33027.
  const auto alpha = [&](std::uint32_t x, std::uint32_t y) { return icon->rgba[(y * 128 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);      // a rounded corner is transparent
  EXPECT_EQ(alpha(64, 64), 255);  // the middle is opaque
}

// The tray draws its picture at its own size: each size is the icon scaled down, its corner
// transparent and its middle opaque as the large one's.
TEST(ShellConfig, TheIconAtEveryTraySize) {
  for (const std::uint32_t side : kTrayIconSizes) {
    // Size 32 has an embedded picture of its own; the other sizes are scaled from the large one.
    const auto icon = side == 32 ? load_icon("/32x32.png") : load_icon_at("/128x128.png", side);
    ASSERT_TRUE(icon) << side;
    EXPECT_EQ(icon->width, side);
    EXPECT_EQ(icon->height, side);
    ASSERT_EQ(icon->rgba.size(), std::size_t{side} * side * 4);
    // The row length is now side, not 128: for side 32 the middle is (16 * 32 + 16) * 4 + 3, byte
    // 2115.
    const auto alpha = [&](std::uint32_t x, std::uint32_t y) { return icon->rgba[(y * side + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0) << side;
    EXPECT_EQ(alpha(side / 2, side / 2), 255) << side;
  }
}

// The icon the autostart entry names lies in the user's icon theme, the large picture as it is;
// a file of that name that is not the program's is neither replaced nor removed.
TEST(ShellConfig, TheApplicationIconInTheUsersTheme) {
  test::TempDir dir;
  // The desktop folders lie below the temporary folder, so the theme of the user running the tests
  // is not touched.
  const platform::DesktopFolders desktop = test::desktop_under(dir.path() / "home");
  const auto file = application_icon_file(desktop);
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, desktop.data / "icons" / "hicolor" / "128x128" / "apps" / "com.kelpo.desktop.png");
  // The embedded bytes are the reference: the installed file has to equal them exactly, without
  // being decoded and written anew.
  const std::optional<std::string> png = get_asset(embedded_icons(), "/128x128.png");
  ASSERT_TRUE(png);

  install_application_icon(desktop);
  EXPECT_EQ(test::read_text(*file), *png);
  install_application_icon(desktop);  // again: nothing changes
  EXPECT_EQ(test::read_text(*file), *png);
  remove_application_icon(desktop);
  EXPECT_FALSE(std::filesystem::exists(*file));

  // The name is free again after the removal above, so this file stands there before the program
  // installs anything.
  test::write_text(*file, "the user's own picture");
  install_application_icon(desktop);
  remove_application_icon(desktop);
  EXPECT_EQ(test::read_text(*file), "the user's own picture");

  install_application_icon(std::nullopt);  // no desktop: nothing to do, nothing fails
  remove_application_icon(std::nullopt);
}

}  // namespace
}  // namespace kelpo::shell
