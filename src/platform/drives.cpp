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

// The table file maps letters to {"subst": folder} or {"remote": name, "local": folder}; the
// link of a letter points at the folder. The table is the record: it is saved before a link is
// made or removed, and links that differ from it (a change cut short) are repaired from it.
class FileDriveTable final : public DriveTable {
 public:
  explicit FileDriveTable(fs::path folder) : m_folder(std::move(folder)) {}

  std::bitset<26> used_letters() override {
    std::bitset<26> used;
    used.set('C' - 'A');
    if (const auto doc = read())
      for (const auto& [key, value] : doc->items())
        if (key.size() == 1 && valid_letter(key[0])) used.set(static_cast<std::size_t>(key[0] - 'A'));
    return used;
  }

  std::optional<std::string> subst_target(char letter) override { return member(letter, "subst"); }
  std::optional<std::string> connection(char letter) override { return member(letter, "remote"); }

  bool subst(char letter, const fs::path& folder) override {
    std::error_code ec;
    if (!valid_letter(letter) || letter == 'C' || !fs::is_directory(folder, ec)) return false;
    return change(letter, [&](Json& doc) {
      const std::string key(1, letter);
      if (doc.contains(key)) return false;
      Json entry = Json::object();
      entry["subst"] = folder.string();
      doc[key] = entry;
      return true;
    });
  }

  bool unsubst(char letter) override { return remove_entry(letter, "subst"); }

  bool connect(char letter, const std::string& remote, const fs::path& local) override {
    if (!valid_letter(letter) || letter == 'C') return false;
    return change(letter, [&](Json& doc) {
      const std::string key(1, letter);
      if (doc.contains(key)) return false;
      Json entry = Json::object();
      entry["remote"] = remote;
      entry["local"] = local.string();
      doc[key] = entry;
      return true;
    });
  }

  bool disconnect(char letter) override { return remove_entry(letter, "remote"); }

  fs::path letter_path(char letter) override { return m_folder / std::string(1, letter); }

 private:
  // Holds the exclusive lock of the table across processes while it lives.
  class Lock {
   public:
    explicit Lock(const fs::path& folder) {
      std::error_code ec;
      fs::create_directories(folder, ec);
      m_fd = ::open((folder / "drives.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
        ::close(m_fd);
        m_fd = -1;
      }
    }
    ~Lock() {
      if (m_fd >= 0) ::close(m_fd);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool held() const { return m_fd >= 0; }

   private:
    int m_fd = -1;
  };

  fs::path table_file() const { return m_folder / "drives.json"; }

  // A missing file is an empty table. A file that cannot be read or has another shape is none,
  // and no change is made over it.
  std::optional<Json> load() const {
    auto bytes = fileio::read_file_if_exists(table_file());
    if (!bytes) return std::nullopt;
    if (!*bytes) return Json::object();
    auto doc = json::parse_object(**bytes);
    if (!doc) return std::nullopt;
    for (const auto& [key, entry] : doc->items()) {
      if (!entry.is_object()) return std::nullopt;
      for (const char* name : {"subst", "remote", "local"})
        if (const auto v = entry.find(name); v != entry.end() && !v->is_string()) return std::nullopt;
    }
    return std::move(*doc);
  }

  bool save(const Json& doc) {
    return fileio::replace_file(table_file(), json::dump_pretty(doc), fileio::Flush::yes).has_value();
  }

  // The table as it stands, its links repaired.
  std::optional<Json> read() {
    Lock lock(m_folder);
    if (!lock.held()) return std::nullopt;
    auto doc = load();
    if (doc) repair_links(*doc);
    return doc;
  }

  std::optional<std::string> member(char letter, const char* name) {
    const auto doc = read();
    if (!doc) return std::nullopt;
    auto it = doc->find(std::string(1, letter));
    if (it == doc->end()) return std::nullopt;
    auto v = it->find(name);
    if (v == it->end()) return std::nullopt;
    return v->get<std::string>();
  }

  // The folder the table says the letter's link points at; none for a letter not in it.
  static std::optional<fs::path> link_target(const Json& doc, char letter) {
    const auto entry = doc.find(std::string(1, letter));
    if (entry == doc.end()) return std::nullopt;
    for (const char* name : {"subst", "local"})
      if (const auto v = entry->find(name); v != entry->end()) return fs::path(v->get<std::string>());
    return std::nullopt;
  }

  // Makes the letter's link what the table says: pointing at its folder, or gone. Only links
  // are removed; anything else in the link's place is left alone and the link counts as wrong.
  bool sync_link(const Json& doc, char letter) {
    std::error_code ec;
    const fs::path link = letter_path(letter);
    const auto target = link_target(doc, letter);
    const auto status = fs::symlink_status(link, ec);
    const bool exists = fs::exists(status);
    const bool is_link = fs::is_symlink(status);
    if (target && is_link && fs::read_symlink(link, ec) == *target && !ec) return true;
    if (exists && !is_link) return false;
    if (is_link && !fs::remove(link, ec)) return false;
    if (!target) return true;
    fs::create_directory_symlink(*target, link, ec);
    return !ec;
  }

  void repair_links(const Json& doc) {
    for (char letter = 'A'; letter <= 'Z'; ++letter)
      if (letter != 'C') sync_link(doc, letter);
  }

  bool remove_entry(char letter, const char* kind) {
    return change(letter, [&](Json& doc) {
      const std::string key(1, letter);
      auto it = doc.find(key);
      if (it == doc.end() || !it->contains(kind)) return false;
      doc.erase(key);
      return true;
    });
  }

  // One locked change of the letter's entry: the table is saved first and the link follows it.
  // When the link cannot follow, the old table is put back.
  template <class F>
  bool change(char letter, F&& edit) {
    Lock lock(m_folder);
    if (!lock.held()) return false;
    const auto before = load();
    if (!before) return false;
    repair_links(*before);
    Json doc = *before;
    if (!edit(doc) || !save(doc)) return false;
    if (sync_link(doc, letter)) return true;
    if (save(*before)) sync_link(*before, letter);
    return false;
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
