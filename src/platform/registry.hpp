#pragma once
// The current user's registry, as the program uses it: text values under key paths such as
// "Software\Microsoft\Windows\CurrentVersion\Run". On this system it is one JSON file per user
// (outside the data folder), replaced atomically and locked across processes. Key paths compare
// without regard to ASCII letter case, as on the original platform.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelpo::platform {

class Registry {
 public:
  virtual ~Registry() = default;
  // Writes a text value, creating the key path. A missing name writes the key's default value.
  virtual bool set_value(std::string_view key, std::optional<std::string_view> name, std::string_view data) = 0;
  // False when the value or key was missing or the store failed.
  virtual bool delete_value(std::string_view key, std::string_view name) = 0;
  // Deletes the key with its values; fails while it has sub-keys.
  virtual bool delete_key(std::string_view key) = 0;
  // Deletes the key with all its sub-keys and values.
  virtual bool delete_tree(std::string_view key) = 0;
  virtual std::optional<std::string> read_value(std::string_view key, std::optional<std::string_view> name) = 0;
  virtual bool key_exists(std::string_view key) = 0;
};

class FileRegistry final : public Registry {
 public:
  explicit FileRegistry(std::filesystem::path file);
  bool set_value(std::string_view key, std::optional<std::string_view> name, std::string_view data) override;
  bool delete_value(std::string_view key, std::string_view name) override;
  bool delete_key(std::string_view key) override;
  bool delete_tree(std::string_view key) override;
  std::optional<std::string> read_value(std::string_view key, std::optional<std::string_view> name) override;
  bool key_exists(std::string_view key) override;

  const std::filesystem::path& file() const { return m_file; }

 private:
  std::filesystem::path m_file;
};

// The registry file of the current user: $XDG_CONFIG_HOME (else $HOME/.config) /
// "kelpo-registry" / "hkcu.json"; none without either variable.
std::optional<std::filesystem::path> user_registry_file();

// The registry of the current user: FileRegistry on user_registry_file(); without such a file
// every call fails.
std::unique_ptr<Registry> make_user_registry();

}  // namespace kelpo::platform
