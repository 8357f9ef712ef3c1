#pragma once
// Where job folders live and how the job's drive letter and the hotkey behave: the storage
// input the settings form sends, its checks, the share password kept beside the settings, the
// view the form shows, the wait for quiet syncs before the storage changes, and the share test.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/secret.hpp"
#include "core/settings/settings.hpp"
#include "places/share_root.hpp"
#include "platform/credentials.hpp"
#include "runtime/user_platform.hpp"

namespace kelpo::core {

struct App;

using places::kUserInvalid;
inline constexpr std::string_view kNetworkRootMissing =
    "Ağ klasörü modu için kök yolu girin (ör. \\\\dosya-sunucu\\isler).";
inline constexpr std::string_view kPasswordNeedsRoot = "Şifreyi kaydetmek için önce ağ kök yolunu girin.";
inline constexpr std::string_view kPasswordNeedsUser = "Şifre için kullanıcı adı da girin.";
inline constexpr std::string_view kUploadsNotFinished =
    "Yüklemeler bitmedi; geçiş yapılmadı. Dosyalar bu bilgisayardaki önbellekte duruyor.";
inline constexpr std::string_view kShareNotChecked = "Ağ klasörü denetlenemedi.";
inline constexpr std::string_view kShareTestIncomplete = "Bağlantı testi tamamlanamadı.";

// What the settings form sends to be saved. The password stays in a wiped buffer.
struct StorageInput {
  StorageMode storage = StorageMode::tolvu;
  std::string network_root;
  std::string network_user;
  std::optional<Secret> password;  // none: no new password (absent, null or empty)
  std::string drive_letter;
  bool hotkey = true;
  bool open_explorer = true;
};

// Reads the input as an object (members by name; others ignored) or as an array of the seven
// members in order. The failure is the reader's English message.
Result<StorageInput, std::string> read_storage_input(const json::Json& value);

// The checks that need nothing but the input: the letter, the user name, the root and whether a
// given password can be kept. Answers the letter, the trimmed user and the normalised root
// (none for an empty root in local-cache mode).
struct CheckedInput {
  char letter = 'Y';
  std::string user;
  std::optional<places::NetworkRoot> root;
};
Result<CheckedInput> check_storage_input(const StorageInput& input);

// Puts the share credential of one server back as it was before a store, when what follows the
// store fails.
struct CredentialUndo {
  std::string server;                            // empty: nothing was stored
  std::optional<platform::Credential> previous;  // none: there was no credential
};
void undo_credential(platform::CredentialStore& credentials, const CredentialUndo& undo);

struct ValidatedInput {
  Settings settings;
  // The server whose credential is no longer used by the new settings; deleted by the caller once
  // the new settings stand.
  std::optional<std::string> stale_server;
  CredentialUndo undo;
};

// Checks the input, stores a new share password, writes the settings file (storage chosen) and
// answers the new settings. Nothing is deleted here; a failed write puts the credential back.
Result<ValidatedInput> validate_storage_input(App& app, StorageInput input);

// The view of the settings form.
struct StorageSettingsView {
  StorageMode storage = StorageMode::tolvu;
  std::string network_root;
  std::string network_user;
  bool password_saved = false;
  std::string drive_letter;
  std::optional<std::string> drive_warning;
  bool hotkey = true;
  bool open_explorer = true;
  std::optional<std::string> hotkey_problem;
  std::optional<std::string> info;
};
json::Json storage_view_json(const StorageSettingsView& view);

// Besides the settings, the view reads the stored password, the letter's mapping and the cache.
StorageSettingsView build_storage_view(const Settings& settings, std::optional<std::string> hotkey_problem,
                                       const runtime::UserPlatform& computer);

// Lifts every pause, asks every job for a scan and waits (up to 600 s, polling every 0.5 s)
// until every job is quiet; refuses at once when jobs report problems and none is scanning.
Result<void> wait_syncs_quiet(App& app);

// The commands.
json::Json get_storage_settings(App& app);
Result<json::Json> save_storage_settings(App& app, const json::Json& input);
Result<json::Json> test_network(App& app, const std::string& root, const std::string& user,
                                std::optional<std::string> password, bool write);

}  // namespace kelpo::core
