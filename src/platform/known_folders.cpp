#include "platform/known_folders.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

namespace kelpo::platform {
namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// The value of one `KEY="value"` line, with backslash escapes undone; none when the line does
// not have that form.
std::optional<std::string> quoted_value(std::string_view rest) {
  if (rest.empty() || rest.front() != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '"') return out;
    if (c == '\\' && i + 1 < rest.size()) {
      out += rest[++i];
      continue;
    }
    out += c;
  }
  return std::nullopt;  // no closing quote
}

}  // namespace

std::optional<std::filesystem::path> xdg_download_dir(std::string_view user_dirs, const std::string& home) {
  constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=";
  std::optional<std::filesystem::path> found;
  std::size_t start = 0;
  while (start <= user_dirs.size()) {
    const std::size_t end = std::min(user_dirs.find('\n', start), user_dirs.size());
    std::string_view line = user_dirs.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with(kKey)) continue;
    const auto value = quoted_value(line.substr(kKey.size()));
    if (!value) continue;
    if (*value == "$HOME") {
      found = std::filesystem::path(home);
    } else if (value->starts_with("$HOME/")) {
      found = std::filesystem::path(home) / value->substr(6);
    } else if (value->starts_with("/")) {
      found = std::filesystem::path(*value);
    }
    // Anything else is no path the folder can be found at; an earlier setting stays.
  }
  return found;
}

KnownFolders KnownFolders::from_environment() { return from_variables(variable("HOME"), variable("XDG_CONFIG_HOME")); }

KnownFolders KnownFolders::from_variables(std::optional<std::string> home, std::optional<std::string> config_home) {
  return KnownFolders(std::move(home), std::move(config_home));
}

std::optional<KnownFolders::Path> KnownFolders::downloads() const {
  // An empty HOME would name a folder relative to wherever the program was started.
  if (!m_home || m_home->empty()) return std::nullopt;
  const Path config =
      m_config_home && Path(*m_config_home).is_absolute() ? Path(*m_config_home) : Path(*m_home) / ".config";
  std::ifstream file(config / "user-dirs.dirs", std::ios::binary);
  if (file) {
    std::ostringstream text;
    text << file.rdbuf();
    if (auto dir = xdg_download_dir(text.str(), *m_home)) return dir;
  }
  return Path(*m_home) / "Downloads";
}

}  // namespace kelpo::platform
