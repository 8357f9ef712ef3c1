#include "platform/drives.hpp"

#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "base/fileio.hpp"
#include "base/json.hpp"

namespace kelpo::platform {
namespace {

using json::Json;
namespace fs = std::filesystem;

bool valid_letter(char letter) { return letter >= 'A' && letter <= 'Z'; }

class FileDriveTable final : public DriveTable {
 public:
  explicit FileDriveTable(fs::path folder) : m_folder(std::move(folder)) {}

  std::bitset<26> used_letters() override {
    std::bitset<26> used;
    used.set('C' - 'A');
    const Json doc = load();
    for (const auto& [key, value] : doc.items())
      if (key.size() == 1 && valid_letter(key[0])) used.set(static_cast<std::size_t>(key[0] - 'A'));
    return used;
  }

  std::optional<std::string> subst_target(char letter) override { return member(letter, "subst"); }
  std::optional<std::string> connection(char letter) override { return member(letter, "remote"); }

  bool subst(char letter, const fs::path& folder) override {
    std::error_code ec;
    if (!valid_letter(letter) || letter == 'C' || !fs::is_directory(folder, ec)) return false;
    return change([&](Json& doc) {
      const std::string key(1, letter);
      if (doc.contains(key)) return false;
      Json entry = Json::object();
      entry["subst"] = folder.string();
      doc[key] = entry;
      return relink(letter, folder);
    });
  }

  bool unsubst(char letter) override { return remove_entry(letter, "subst"); }

  bool connect(char letter, const std::string& remote, const fs::path& local) override {
    if (!valid_letter(letter) || letter == 'C') return false;
    return change([&](Json& doc) {
      const std::string key(1, letter);
      if (doc.contains(key)) return false;
      Json entry = Json::object();
      entry["remote"] = remote;
      entry["local"] = local.string();
      doc[key] = entry;
      return relink(letter, local);
    });
  }

  bool disconnect(char letter) override { return remove_entry(letter, "remote"); }

  fs::path letter_path(char letter) override { return m_folder / std::string(1, letter); }

 private:
  fs::path table_file() const { return m_folder / "drives.json"; }

  Json load() const {
    auto bytes = fileio::read_file(table_file());
    if (bytes)
      if (auto doc = json::parse_object(*bytes)) return *doc;
    return Json::object();
  }

  std::optional<std::string> member(char letter, const char* name) {
    const Json doc = load();
    auto it = doc.find(std::string(1, letter));
    if (it == doc.end() || !it->is_object()) return std::nullopt;
    auto v = it->find(name);
    if (v == it->end() || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
  }

  bool relink(char letter, const fs::path& target) {
    std::error_code ec;
    const fs::path link = letter_path(letter);
    fs::remove(link, ec);
    fs::create_directory_symlink(target, link, ec);
    return !ec;
  }

  bool remove_entry(char letter, const char* kind) {
    return change([&](Json& doc) {
      const std::string key(1, letter);
      auto it = doc.find(key);
      if (it == doc.end() || !it->is_object() || !it->contains(kind)) return false;
      doc.erase(key);
      std::error_code ec;
      fs::remove(letter_path(letter), ec);
      return true;
    });
  }

  // One locked read-modify-write of the table.
  template <class F>
  bool change(F&& edit) {
    std::error_code ec;
    fs::create_directories(m_folder, ec);
    const int fd = ::open((m_folder / "drives.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX) != 0) {
      ::close(fd);
      return false;
    }
    Json doc = load();
    bool ok = edit(doc);
    if (ok) ok = fileio::replace_file(table_file(), json::dump_pretty(doc), fileio::Flush::yes).has_value();
    ::close(fd);
    return ok;
  }

  fs::path m_folder;
};

class NoDriveTable final : public DriveTable {
 public:
  std::bitset<26> used_letters() override { return std::bitset<26>().set('C' - 'A'); }
  std::optional<std::string> subst_target(char) override { return std::nullopt; }
  std::optional<std::string> connection(char) override { return std::nullopt; }
  bool subst(char, const fs::path&) override { return false; }
  bool unsubst(char) override { return false; }
  bool connect(char, const std::string&, const fs::path&) override { return false; }
  bool disconnect(char) override { return false; }
  fs::path letter_path(char letter) override { return fs::path(std::string(1, letter) + ":"); }
};

}  // namespace

std::unique_ptr<DriveTable> make_file_drive_table(fs::path folder) {
  return std::make_unique<FileDriveTable>(std::move(folder));
}

std::optional<fs::path> user_drives_folder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg) / "kelpo-drives";
  if (const char* home = std::getenv("HOME"); home && *home)
    return fs::path(home) / ".local" / "share" / "kelpo-drives";
  return std::nullopt;
}

std::unique_ptr<DriveTable> make_user_drive_table() {
  if (auto folder = user_drives_folder()) return make_file_drive_table(*folder);
  return std::make_unique<NoDriveTable>();
}

}  // namespace kelpo::platform
