// The storage form's input as the page sends it to be saved: whatever it holds, it is read or
// refused with the reader's message, and what the checks let through is a usable letter, a
// trimmed user name without control characters, a share root that reads back as itself and a
// password only beside a root and a user. Saved, the settings file holds exactly the checked
// input, and a new password is kept, under its server's one spelling, with the user it came with.

#include <map>

#include "base/json.hpp"
#include "base/text.hpp"
#include "core/settings.hpp"
#include "core/storage_settings.hpp"
#include "fuzz.hpp"
#include "sync/drives.hpp"

using namespace kelpo;

namespace {

class MapCredentials final : public platform::CredentialStore {
 public:
  Result<std::optional<platform::Credential>> read(std::string_view target) override {
    const auto it = m_items.find(std::string(target));
    if (it == m_items.end()) return std::optional<platform::Credential>();
    return std::optional<platform::Credential>(it->second);
  }
  Result<void> write(std::string_view target, std::string_view user, const Secret& secret) override {
    m_items.insert_or_assign(std::string(target), platform::Credential{std::string(user), secret});
    return {};
  }
  Result<bool> remove(std::string_view target) override { return m_items.erase(std::string(target)) > 0; }
  std::size_t size() const { return m_items.size(); }

 private:
  std::map<std::string, platform::Credential> m_items;
};

bool has_control_character(std::string_view text, std::size_t& chars) {
  chars = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = text::next_code_point(text, pos);
    ++chars;
    if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value = json::parse_strict(fuzz::text(data, size));
  if (!value) return 0;
  auto input = core::read_storage_input(*value);
  if (!input) {
    FUZZ_CHECK(!input.error().empty());
    return 0;
  }
  const auto checked = core::check_storage_input(*input);
  if (!checked) {
    FUZZ_CHECK(!checked.error().text.empty());
    return 0;
  }
  FUZZ_CHECK(sync::parse_drive_letter(std::string(1, checked->letter)) == checked->letter);
  FUZZ_CHECK(checked->user == text::trim_unicode_space(checked->user));
  std::size_t chars = 0;
  FUZZ_CHECK(!has_control_character(checked->user, chars) && chars <= 256);
  if (checked->root) {
    const auto again = sync::normalize_network_root(checked->root->root);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->root == checked->root->root && again->server == checked->root->server);
  } else {
    FUZZ_CHECK(input->storage == sync::StorageMode::tolvu);
  }
  if (input->password) FUZZ_CHECK(checked->root && !checked->user.empty() && !input->password->reveal().empty());

  // Saved into an empty data folder: the file holds the checked input, the password its server's.
  fuzz::empty_scratch();
  MapCredentials credentials;
  const std::optional<std::string> password =
      input->password ? std::optional<std::string>(std::string(input->password->reveal())) : std::nullopt;
  const sync::StorageMode storage = input->storage;
  const bool hotkey = input->hotkey;
  const bool open_explorer = input->open_explorer;
  auto saved = core::validate_storage_input(fuzz::scratch(), credentials, std::move(*input));
  FUZZ_CHECK(saved.has_value());
  const core::Settings settings = core::load_settings(fuzz::scratch());
  FUZZ_CHECK(settings == saved->settings);
  FUZZ_CHECK(settings.storage == storage && settings.hotkey == hotkey && settings.open_explorer == open_explorer);
  FUZZ_CHECK(settings.storage_chosen == true);
  FUZZ_CHECK(settings.drive_letter == std::string(1, checked->letter));
  FUZZ_CHECK(settings.network_user == checked->user);
  FUZZ_CHECK(settings.network_root == (checked->root ? checked->root->root : std::string()));
  FUZZ_CHECK(!saved->stale_server);
  if (password) {
    FUZZ_CHECK(credentials.size() == 1);
    const auto stored = sync::read_network_password(credentials, checked->root->server);
    FUZZ_CHECK(stored.has_value() && stored->has_value());
    FUZZ_CHECK((*stored)->user == checked->user && (*stored)->password.reveal() == *password);
  } else {
    FUZZ_CHECK(credentials.size() == 0);
  }
  return 0;
}
