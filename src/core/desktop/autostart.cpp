#include "core/desktop/autostart.hpp"

#include <fmt/format.h>

#include "base/fileio.hpp"
#include "base/text.hpp"
#include "core/settings/settings.hpp"
#include "platform/desktop_entry.hpp"

namespace kelpo::core {
namespace {

std::optional<std::filesystem::path> entry_file(const std::optional<platform::DesktopFolders>& desktop) {
  if (!desktop) return std::nullopt;
  return desktop->autostart() / kAutostartEntryName;
}

bool is_own_entry(std::string_view bytes) { return autostart_entry_program(bytes).has_value(); }

// Bytes of the path that are no text become U+FFFD: the entry holds text only.
std::string program_text(const std::filesystem::path& executable) { return text::to_utf8_lossy(executable.string()); }

constexpr std::string_view kEntryHead = "[Desktop Entry]\nType=Application\nName=Kelpo Desktop\n";
// What a desktop's list of start-up programs shows beside the name: the words of the box that
// switches the entry on, and the program's icon.
constexpr std::string_view kEntryComment = "Oturum açılışında başlat (tepside, panel açılmadan)";

std::string entry_head(bool with_look) {
  std::string head(kEntryHead);
  if (with_look) head += fmt::format("Comment={}\nIcon={}\n", kEntryComment, kApplicationIconName);
  return head + "Exec=";
}

std::string entry_for(const std::string& program, bool with_look) {
  return entry_head(with_look) +
         platform::entry_value(platform::exec_argument(program) + " " + std::string(kAutostartSwitch)) +
         "\nTerminal=false\n";
}

}  // namespace

std::string autostart_entry(const std::string& program) { return entry_for(program, true); }

std::optional<std::string> autostart_entry_program(std::string_view bytes) {
  // Earlier versions wrote the entry without its comment and icon: it is the program's own too,
  // and is brought up to date at the next start.
  for (const bool with_look : {true, false}) {
    const std::string head = entry_head(with_look);
    if (!bytes.starts_with(head)) continue;
    const std::string_view rest = bytes.substr(head.size());
    const auto text = platform::entry_value_text(rest.substr(0, rest.find('\n')));
    const auto words = text ? platform::exec_arguments(*text) : std::nullopt;
    if (!words || words->size() != 2 || (*words)[1] != kAutostartSwitch) return std::nullopt;
    if (entry_for((*words)[0], with_look) != bytes) return std::nullopt;
    return (*words)[0];
  }
  return std::nullopt;
}

void remove_autostart_entry(const std::optional<platform::DesktopFolders>& desktop) {
  if (const auto file = entry_file(desktop)) (void)platform::remove_own_file(*file, is_own_entry);
}

void apply_autostart(const std::optional<platform::DesktopFolders>& desktop, const platform::DataFolder& data,
                     const std::optional<std::filesystem::path>& executable) {
  const auto file = entry_file(desktop);
  if (!data.root() || !file || !executable) return;
  if (read_settings(data).autostart == false) {
    remove_autostart_entry(desktop);
    return;
  }
  (void)platform::write_own_file(*file, autostart_entry(program_text(*executable)), 0644, is_own_entry);
}

bool autostart_active(const std::optional<platform::DesktopFolders>& desktop,
                      const std::optional<std::filesystem::path>& executable) {
  const auto file = entry_file(desktop);
  if (!file || !executable) return false;
  const auto bytes = fileio::read_file(*file);
  if (!bytes) return false;
  const auto program = autostart_entry_program(*bytes);
  return program && *program == program_text(*executable);
}

}  // namespace kelpo::core
