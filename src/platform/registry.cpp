/*
 * Keeps text values under key paths in one JSON document. A writer normalises its key, takes the
 * lock, loads the whole document, changes it in memory and replaces the file; the lock has to come
 * before the load, or two processes could each write back a copy without the other's change.
 * Readers take no lock and load the file anew on each call. Keys lie side by side in one flat
 * object under their full paths, so parents and sub-keys are told apart only by comparing names.
 */
#include "platform/registry.hpp"

#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "base/fileio.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

namespace kelpo::platform {
namespace {

using json::Json;

// Key paths are stored as written the first time; look-ups ignore ASCII case and stray
// backslashes at either end.
std::string normalise_key(std::string_view key) {
  while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
  while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  return std::string(key);
}

// The character after the root must be a backslash: "Software\App" lies below "Software", but
// "SoftwareX" does not.
bool is_same_or_below(std::string_view key, std::string_view root) {
  if (key.size() < root.size() || !text::iequals_ascii(key.substr(0, root.size()), root)) return false;
  return key.size() == root.size() || key[root.size()] == '\\';
}

// Holds an exclusive flock on the registry's lock file for one read-modify-write.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    // The lock has a file of its own because store() replaces the data file: a lock on that would
    // stay with the old one while the next writer locked the new.
    auto lock_path = file;
    lock_path += ".lock";
    // Close-on-exec, since a started program that inherited the descriptor would keep the lock
    // held after it is closed here.
    m_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
      ::close(m_fd);
      // A lock that was not obtained reads as not held, and the writers then return false without
      // touching the file.
      m_fd = -1;
    }
  }
  ~FileLock() {
    if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
  }
  bool held() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

// The file holds {"keys": {"<path>": {"<name>": "<text>", ...}, ...}}; the default value has
// the empty name. A missing file is an empty registry. A file that cannot be read or does not
// have that shape is none: writers then fail and leave it as it is, so no value in it is lost.
std::optional<Json> load(const std::filesystem::path& file) {
  // Two levels of result: an empty outer one is a failed read, an empty inner one a file that does
  // not exist. Only the second may start a new registry.
  auto bytes = fileio::read_file_if_exists(file);
  if (!bytes) return std::nullopt;
  if (!*bytes) {
    Json doc = Json::object();
    doc["keys"] = Json::object();
    return doc;
  }
  auto doc = json::parse_object(**bytes);
  if (!doc) return std::nullopt;
  const auto keys = doc->find("keys");
  if (keys == doc->end() || !keys->is_object()) return std::nullopt;
  // Checked down to each value, so that callers may index and iterate without testing types again.
  for (const auto& [path, values] : keys->items()) {
    if (!values.is_object()) return std::nullopt;
    for (const auto& [name, data] : values.items())
      if (!data.is_string()) return std::nullopt;
  }
  return std::move(*doc);
}

bool store(const std::filesystem::path& file, const Json& doc) {
  return fileio::replace_file(file, json::dump_pretty(doc), fileio::Flush::yes).has_value();
}

// A linear scan, because a stored path may differ from the asked one in letter case, which a
// direct look-up would miss.
Json::iterator find_key(Json& keys, std::string_view key) {
  for (auto it = keys.begin(); it != keys.end(); ++it)
    if (text::iequals_ascii(it.key(), key)) return it;
  return keys.end();
}

}  // namespace

FileRegistry::FileRegistry(std::filesystem::path file) : m_file(std::move(file)) {}

bool FileRegistry::set_value(std::string_view key_in, std::optional<std::string_view> name, std::string_view data) {
  const std::string key = normalise_key(key_in);
  // JSON text is UTF-8, so data in other bytes is refused before the lock is taken.
  if (key.empty() || !text::is_valid_utf8(data)) return false;
  FileLock lock(m_file);
  if (!lock.held()) return false;
  auto loaded = load(m_file);
  if (!loaded) return false;
  Json& doc = *loaded;
  Json& keys = doc["keys"];
  bool changed = false;
  // Create every key on the path, as the original creates missing parents.
  for (std::size_t pos = key.find('\\');; pos = key.find('\\', pos + 1)) {
    // For "Software\App\Run" the turns give "Software", "Software\App" and, once no backslash is
    // left, the whole key. The last turn therefore makes the key itself, which the look-up after
    // the loop relies on.
    const std::string prefix = key.substr(0, pos);
    if (find_key(keys, prefix) == keys.end()) {
      keys[prefix] = Json::object();
      changed = true;
    }
    if (pos == std::string::npos) break;
  }
  // A new name is added here as null, which is not a string, so it never counts as unchanged
  // below.
  Json& value = (*find_key(keys, key))[std::string(name.value_or(""))];
  // Stored only when it changes: a value written at every start (the autostart value) would cost a
  // flushed write to disk each time, while the first window waits.
  if (!changed && value.is_string() && value.get_ref<const std::string&>() == data) return true;
  value = std::string(data);
  return store(m_file, doc);
}

bool FileRegistry::delete_value(std::string_view key_in, std::string_view name) {
  const std::string key = normalise_key(key_in);
  FileLock lock(m_file);
  if (!lock.held()) return false;
  auto loaded = load(m_file);
  if (!loaded) return false;
  Json& doc = *loaded;
  Json& keys = doc["keys"];
  auto it = find_key(keys, key);
  // Names are matched exactly, unlike key paths. The key itself stays when its last value goes.
  if (it == keys.end() || !it->contains(name)) return false;
  it->erase(std::string(name));
  return store(m_file, doc);
}

bool FileRegistry::delete_key(std::string_view key_in) {
  const std::string key = normalise_key(key_in);
  if (key.empty()) return false;
  FileLock lock(m_file);
  if (!lock.held()) return false;
  auto loaded = load(m_file);
  if (!loaded) return false;
  Json& doc = *loaded;
  Json& keys = doc["keys"];
  auto it = find_key(keys, key);
  if (it == keys.end()) return false;
  // Only longer paths count, as the key would otherwise match itself; one sub-key is enough to
  // refuse.
  for (auto& [k, v] : keys.items())
    if (k.size() > key.size() && is_same_or_below(k, key)) return false;
  keys.erase(it);
  return store(m_file, doc);
}

bool FileRegistry::delete_tree(std::string_view key_in) {
  const std::string key = normalise_key(key_in);
  if (key.empty()) return false;
  FileLock lock(m_file);
  if (!lock.held()) return false;
  auto loaded = load(m_file);
  if (!loaded) return false;
  Json& doc = *loaded;
  // The remaining keys are gathered in a new object, so nothing is erased from the one being
  // iterated.
  Json kept = Json::object();
  bool found = false;
  for (auto& [k, v] : doc["keys"].items()) {
    if (is_same_or_below(k, key))
      found = true;
    else
      kept[k] = v;
  }
  // Without a match the file is not rewritten.
  if (!found) return false;
  doc["keys"] = std::move(kept);
  return store(m_file, doc);
}

std::optional<std::string> FileRegistry::read_value(std::string_view key_in, std::optional<std::string_view> name) {
  auto doc = load(m_file);
  if (!doc) return std::nullopt;
  Json& keys = (*doc)["keys"];
  auto it = find_key(keys, normalise_key(key_in));
  if (it == keys.end()) return std::nullopt;
  // No name reads the entry with the empty name, the same one set_value writes for it.
  auto v = it->find(std::string(name.value_or("")));
  if (v == it->end() || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// A file that cannot be loaded answers false, just as a missing key does.
bool FileRegistry::key_exists(std::string_view key_in) {
  auto doc = load(m_file);
  if (!doc) return false;
  Json& keys = (*doc)["keys"];
  return find_key(keys, normalise_key(key_in)) != keys.end();
}

std::optional<std::filesystem::path> user_registry_file() {
  std::filesystem::path base;
  // A variable that is set but empty counts as unset; otherwise the path would be relative to the
  // working directory.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = std::filesystem::path(home) / ".config";
  else
    return std::nullopt;
  return base / "kelpo-registry" / "hkcu.json";
}

namespace {
// Stands in when no file location is known, so that make_user_registry always returns an object
// and callers need no null check.
class NoRegistry final : public Registry {
 public:
  bool set_value(std::string_view, std::optional<std::string_view>, std::string_view) override { return false; }
  bool delete_value(std::string_view, std::string_view) override { return false; }
  bool delete_key(std::string_view) override { return false; }
  bool delete_tree(std::string_view) override { return false; }
  std::optional<std::string> read_value(std::string_view, std::optional<std::string_view>) override {
    return std::nullopt;
  }
  bool key_exists(std::string_view) override { return false; }
};
}  // namespace

std::unique_ptr<Registry> make_user_registry() {
  if (auto file = user_registry_file()) return std::make_unique<FileRegistry>(*file);
  return std::make_unique<NoRegistry>();
}

}  // namespace kelpo::platform
