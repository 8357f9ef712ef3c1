/*
 * Turns command-line arguments into actions on the running program, and writes the file manager
 * submenu whose entries carry those same arguments. One function names the actions for both sides,
 * so what the menu launches is what the parser accepts. Parsed actions go through
 * dispatch_shell_action to a task, which performs them or parks them in the pending slot,
 * depending on the set-up state.
 */
#include "core/desktop/shell_actions.hpp"

#include <array>

#include "base/text.hpp"
#include "core/desktop/tray.hpp"
#include "core/desktop/windows.hpp"
#include "core/seam/app.hpp"
#include "core/settings/setup_state.hpp"
#include "platform/folder_menus.hpp"

namespace kelpo::core {
namespace {

struct Entry {
  int position;
  ShellAction action;
  std::string_view label;
};

// In the order the file manager shows them; the position in front of the key name orders them.
constexpr std::array<Entry, 4> kEntries{{
    {1, ShellAction::open_drive, "Aktif işi aç (Y:)"},
    {2, ShellAction::select_job, "İş seç"},
    {3, ShellAction::move_downloads, kMoveDownloadsLabel},
    {4, ShellAction::toggle_pause, "Eşitlemeyi duraklat/devam et"},
}};

// The values the parser tries; an action left out of this list could be named in the menu but
// would not be recognised on the command line. The order has no effect, as the names differ.
constexpr std::array<ShellAction, 4> kAll{ShellAction::open_drive, ShellAction::select_job, ShellAction::toggle_pause,
                                          ShellAction::move_downloads};

}  // namespace

std::string_view shell_action_name(ShellAction action) {
  switch (action) {
    case ShellAction::open_drive:
      return "open-drive";
    case ShellAction::select_job:
      return "select-job";
    case ShellAction::toggle_pause:
      return "toggle-pause";
    case ShellAction::move_downloads:
      return "move-downloads";
  }
  return {};
}

// The scan starts at 1 because index 0 holds the program path. For {path, "--x",
// "--kelpo-action=select-job"} it skips "--x", strips the prefix and finds select_job; a bare
// prefix or a name in other letter case gives none.
std::optional<ShellAction> parse_shell_action(std::span<const std::string> args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (!arg.starts_with(kShellActionPrefix)) continue;
    const std::string_view name = arg.substr(kShellActionPrefix.size());
    for (ShellAction action : kAll)
      if (name == shell_action_name(action)) return action;
    return std::nullopt;  // the first such argument alone decides
  }
  return std::nullopt;
}

void PendingShellAction::store(ShellAction action, runtime::TimePoint at) { *m_slot.lock() = std::pair{action, at}; }

// Reads and empties the slot under one lock, so two callers cannot both receive the same action.
std::optional<std::pair<ShellAction, runtime::TimePoint>> PendingShellAction::take() {
  auto slot = m_slot.lock();
  return std::exchange(*slot, std::nullopt);
}

// The position is joined to the name without a separator: the first entry gets the key
// "1open-drive" and the argument "--kelpo-action=open-drive". Writing and removal both build their
// menu here, so they work on the same keys.
platform::FolderMenu explorer_menu() {
  platform::FolderMenu menu{"Kelpo", {}};
  for (const Entry& e : kEntries) {
    const std::string name(shell_action_name(e.action));
    menu.entries.push_back(
        {std::to_string(e.position) + name, std::string(e.label), std::string(kShellActionPrefix) + name});
  }
  return menu;
}

void write_explorer_menu(const std::optional<platform::DesktopFolders>& desktop,
                         const std::optional<std::filesystem::path>& executable) {
  if (!desktop || !executable) return;
  // A folder name that is not UTF-8 keeps the menu: its bad bytes become U+FFFD, as a path that
  // cannot be written exactly is written anywhere else.
  const std::string path = text::to_utf8_lossy(executable->string());
  if (path.empty()) return;
  // No half-written submenu stays behind.
  if (!platform::write_folder_menus(*desktop, explorer_menu(), path)) delete_explorer_menu(desktop);
}

void delete_explorer_menu(const std::optional<platform::DesktopFolders>& desktop) {
  if (desktop) platform::remove_folder_menus(*desktop, explorer_menu());
}

void perform_shell_action(App& app, ShellAction action) {
  switch (action) {
    case ShellAction::open_drive:
      // Without a mapped letter there is no drive to open, so the job list is shown instead.
      if (const auto letter = mapped_drive_letter(app.workspace))
        open_drive_in_explorer(app, *letter);
      else
        spawn_open_panel(app, panel_view::jobs);
      return;
    case ShellAction::select_job:
      spawn_open_panel(app, panel_view::jobs);
      return;
    case ShellAction::move_downloads:
      spawn_open_panel(app, panel_view::downloads);
      return;
    case ShellAction::toggle_pause:
      toggle_active_pause(app);
      return;
  }
}

void dispatch_shell_action(App& app, std::optional<ShellAction> action) {
  if (!action) {
    spawn_open_panel(app, panel_view::card);
    return;
  }
  // The action is copied into the task, because the parameter is gone once this function returns;
  // app is held by reference and must outlive the task. Set-up is read inside the task, so its
  // state at that moment decides.
  app.tasks.spawn([&app, a = *action] {
    if (read_setup_state(app.data, app.auth, app.workspace).complete()) {
      perform_shell_action(app, a);
      return;
    }
    app.shell_action.store(a, app.clock.now());
    show_main_window(app.host);
  });
}

void on_second_instance(App& app, std::span<const std::string> args) {
  dispatch_shell_action(app, parse_shell_action(args));
}

void run_start_action(App& app, std::span<const std::string> arguments) {
  // The empty string stands in for the program path, which the parser skips; without it a sole
  // action argument would sit at index 0 and be missed.
  std::vector<std::string> args{std::string()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  // Dispatching an empty action would open the panel, so a start without one stops here.
  if (const auto action = parse_shell_action(args)) dispatch_shell_action(app, action);
}

}  // namespace kelpo::core
