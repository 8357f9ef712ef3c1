#pragma once
// The file manager's background submenu and the shell actions it starts. Each entry launches
// the program with "--kelpo-action=<name>"; the single-instance guard hands that to the running
// instance, which carries the action out, or keeps it until set-up is complete.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/guarded.hpp"
#include "platform/desktop_files.hpp"
#include "platform/folder_menus.hpp"
#include "runtime/clock.hpp"

namespace kelpo::core {

struct App;

enum class ShellAction : std::uint8_t { open_drive = 0, select_job = 1, toggle_pause = 2, move_downloads = 3 };

inline constexpr std::string_view kShellActionPrefix = "--kelpo-action=";
// The label of the Downloads mover, in the file manager's submenu and in the tray's menu.
inline constexpr std::string_view kMoveDownloadsLabel = "İndirilenleri aktif işe taşı";
// An action that waited for set-up longer than this is dropped.
inline constexpr std::chrono::seconds kPendingActionLife{120};

// The action's name, as on the command line.
std::string_view shell_action_name(ShellAction action);

// The first argument after the program path that begins with the prefix decides: its rest must
// be one of the four names exactly; otherwise, and without such an argument, none.
std::optional<ShellAction> parse_shell_action(std::span<const std::string> args);

// The action that arrived while set-up was incomplete, with the monotonic time it was stored.
// A newer one replaces it; the tray refresh task takes it out.
class PendingShellAction {
 public:
  void store(ShellAction action, runtime::TimePoint at);
  std::optional<std::pair<ShellAction, runtime::TimePoint>> take();

 private:
  Guarded<std::optional<std::pair<ShellAction, runtime::TimePoint>>> m_slot;
};

// The submenu "Kelpo" of the file managers: its four entries in order, each with its label and
// the action's argument.
platform::FolderMenu explorer_menu();

// Writes the submenu into the file managers' folders, each entry starting `executable` with its
// action. Nothing is written (and nothing removed) without a desktop or a path; after a failed
// write every file of the submenu that is the program's own is removed again. Nothing is
// reported.
void write_explorer_menu(const std::optional<platform::DesktopFolders>& desktop,
                         const std::optional<std::filesystem::path>& executable);
// Removes the submenu's files that are the program's own; nothing there is no failure.
void delete_explorer_menu(const std::optional<platform::DesktopFolders>& desktop);

// No action: opens the panel (or "main" while set-up is incomplete). An action: starts the
// shell action task, which carries it out when set-up is complete and otherwise stores it as
// pending and shows "main".
void dispatch_shell_action(App& app, std::optional<ShellAction> action);
// Carries the action out; nothing is reported.
void perform_shell_action(App& app, ShellAction action);
// A later launch's whole argument list (program path first).
void on_second_instance(App& app, std::span<const std::string> args);
// The start action of this process: its arguments after the program path. An action is
// dispatched; without one nothing happens (the start-up window rule decides what shows).
void run_start_action(App& app, std::span<const std::string> arguments);

}  // namespace kelpo::core
