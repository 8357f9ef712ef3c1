/*
 * Writes and removes one submenu for three file managers: a shell script per entry, one service
 * menu holding all entries, and one action file per entry. planned_files derives the paths that
 * both public functions walk, and render makes the exact bytes for each. Ownership is read from a
 * file's bytes alone: candidate_program extracts a program path, the file is rendered again with
 * it, and the two are compared. The writers and candidate_program therefore have to change
 * together.
 */
#include "platform/folder_menus.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/desktop_entry.hpp"

namespace kelpo::platform {
namespace {

namespace fs = std::filesystem;

enum class Kind { script, service_menu, action };

// Changes ASCII letters only, whatever the locale, so the bytes of other UTF-8 characters stay
// intact.
std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A script's name is what GNOME Files shows; a '/' cannot be in a file name, so the division
// slash, which looks the same, stands in for it.
std::string script_name(const std::string& label) {
  std::string name;
  for (const char c : label) {
    if (c == '/')
      name += "\u2215";
    else
      name.push_back(c);
  }
  return name;
}

fs::path scripts_folder(const DesktopFolders& folders, const FolderMenu& menu) {
  return folders.nautilus_scripts() / menu.name;
}

fs::path service_menu_file(const DesktopFolders& folders, const FolderMenu& menu) {
  return folders.dolphin_service_menus() / (lower_ascii(menu.name) + ".desktop");
}

// Built from the key, not the label: menu "Tools" with key "open" gives "tools-open.nemo_action".
// Two entries with one key would share a file.
fs::path action_file(const DesktopFolders& folders, const FolderMenu& menu, const FolderMenuEntry& entry) {
  return folders.nemo_actions() / (lower_ascii(menu.name) + "-" + entry.key + ".nemo_action");
}

// The argument goes in unquoted, which holds only for the characters FolderMenuEntry allows; the
// program path may need quoting.
std::string script(const std::string& program, const FolderMenuEntry& entry) {
  return "#!/bin/sh\nexec " + shell_word(program) + " " + entry.argument + "\n";
}

std::string service_menu(const std::string& program, const FolderMenu& menu) {
  std::string actions;
  for (const auto& e : menu.entries) actions += e.key + ";";
  std::string out =
      "[Desktop Entry]\nType=Service\nMimeType=inode/directory;\n"
      "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\nX-KDE-Submenu=" +
      entry_value(menu.name) + "\nActions=" + actions + "\n";
  // Two layers: the program is quoted for the command line first, then the whole value is escaped
  // for the entry file. candidate_program undoes them in reverse order.
  for (const auto& e : menu.entries)
    out += "\n[Desktop Action " + e.key + "]\nName=" + entry_value(e.label) +
           "\nExec=" + entry_value(exec_argument(program) + " " + e.argument) + "\n";
  return out;
}

std::string action(const std::string& program, const FolderMenuEntry& entry) {
  return "[Nemo Action]\nName=" + entry_value(entry.label) +
         "\nExec=" + entry_value(nemo_exec_argument(program) + " " + entry.argument) +
         "\nSelection=None\nExtensions=any;\n";
}

// The value of the first "Exec=" line.
std::optional<std::string_view> first_exec(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    // A last line without a newline ends at the size; `at` then becomes size + 1 and the loop
    // stops.
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view line = bytes.substr(at, end - at);
    if (line.starts_with("Exec=")) return line.substr(5);
    at = end + 1;
  }
  return std::nullopt;
}

// The program named by a command line of the menu: its first word, when a second follows.
std::optional<std::string> program_of(const std::optional<std::vector<std::string>>& words) {
  if (!words || words->size() != 2) return std::nullopt;
  return (*words)[0];
}

// Yields only a candidate: the argument and the rest of the file go unchecked here, and the
// comparison in own_content settles them.
std::optional<std::string> candidate_program(Kind kind, std::string_view bytes) {
  if (kind == Kind::script) {
    constexpr std::string_view head = "#!/bin/sh\nexec ";
    if (!bytes.starts_with(head) || !bytes.ends_with('\n')) return std::nullopt;
    // Cannot underflow: the 15-byte head ends in a space, so the final newline is a further byte
    // and the size is at least 16.
    const std::string_view line = bytes.substr(head.size(), bytes.size() - head.size() - 1);
    return program_of(command_words(line));
  }
  const auto exec = first_exec(bytes);
  if (!exec) return std::nullopt;
  const auto text = entry_value_text(*exec);
  if (!text) return std::nullopt;
  return program_of(kind == Kind::service_menu ? exec_arguments(*text) : command_words(*text));
}

// `entry` points into the menu's entries, so the menu must outlive the plan and stay unmodified.
struct Planned {
  Kind kind;
  fs::path path;
  const FolderMenuEntry* entry = nullptr;  // none for the service menu
};

// Three entries give seven files: three scripts, the service menu, three actions.
std::vector<Planned> planned_files(const DesktopFolders& folders, const FolderMenu& menu) {
  std::vector<Planned> files;
  for (const auto& e : menu.entries)
    files.push_back({Kind::script, scripts_folder(folders, menu) / script_name(e.label), &e});
  files.push_back({Kind::service_menu, service_menu_file(folders, menu), nullptr});
  for (const auto& e : menu.entries) files.push_back({Kind::action, action_file(folders, menu, e), &e});
  return files;
}

std::string render(const Planned& file, const FolderMenu& menu, const std::string& program) {
  switch (file.kind) {
    case Kind::script:
      return script(program, *file.entry);
    case Kind::service_menu:
      return service_menu(program, menu);
    case Kind::action:
      return action(program, *file.entry);
  }
  return {};
}

// The scripts and the service menu are run only when executable (Dolphin loads a service menu
// from the user's folder only then).
mode_t mode_of(Kind kind) { return kind == Kind::action ? 0644 : 0755; }

// The returned function holds references to both parameters, so it must not outlive them.
IsOwnContent own_content(const Planned& file, const FolderMenu& menu) {
  return [&file, &menu](std::string_view bytes) {
    const auto program = candidate_program(file.kind, bytes);
    return program && render(file, menu, *program) == bytes;
  };
}

}  // namespace

Result<void> write_folder_menus(const DesktopFolders& folders, const FolderMenu& menu, const std::string& program) {
  for (const Planned& f : planned_files(folders, menu))
    TRY(write_own_file(f.path, render(f, menu, program), mode_of(f.kind), own_content(f, menu)));
  return {};
}

void remove_folder_menus(const DesktopFolders& folders, const FolderMenu& menu) {
  // The scripts go first, since rmdir fails on a folder that still has entries.
  for (const Planned& f : planned_files(folders, menu)) (void)remove_own_file(f.path, own_content(f, menu));
  // The folder goes only when empty: rmdir never removes anything else.
  (void)::rmdir(scripts_folder(folders, menu).c_str());
}

}  // namespace kelpo::platform
