/*
 * Reads, checks, saves and reports the storage settings, and tests a network share on request. A
 * save runs from JSON to StorageInput, through the checks that need no waiting, then waits for the
 * syncs when local storage is being changed, and writes the password and the settings together.
 * After that it lets go of the active job if the storage place changed, applies the hotkey and, in
 * network mode, opens the share. The password lives in the credential store and not in the
 * settings record, so the two are kept in step by hand through CredentialUndo and stale_server.
 */
#include "core/storage/storage_settings.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

#include <fmt/format.h>
#include <string.h>

#include "account/auth_state.hpp"
#include "account/companies.hpp"
#include "base/text.hpp"
#include "core/desktop/hotkey.hpp"
#include "core/seam/app.hpp"
#include "core/seam/command_args.hpp"
#include "places/drives.hpp"
#include "places/share.hpp"
#include "platform/share_deadline.hpp"
#include "sync/status.hpp"
#include "workspace/job_drive.hpp"
#include "workspace/resume.hpp"
#include "workspace/workspace.hpp"

namespace kelpo::core {
namespace {

using json::Json;
namespace fs = std::filesystem;

// The longest wait for the syncs, ten minutes, looked at every half second: about 1200 looks at
// most.
constexpr std::chrono::seconds kQuietWait{600};
constexpr std::chrono::milliseconds kQuietPoll{500};

// The order is part of the input format: the array form is read by position, and read_field
// switches on the same index. A new field needs its place here and its case there.
constexpr std::array<std::string_view, 7> kInputFields = {"storage",     "networkRoot", "networkUser", "password",
                                                          "driveLetter", "hotkey",      "openExplorer"};

std::string invalid_type(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_unexpected(v), expected);
}

// Accepts "network" as well as {"network": null}. With {"network": 1} the name is accepted and the
// value is refused as no unit variant.
Result<StorageMode, std::string> read_mode(const Json& v) {
  const std::string expected = "`tolvu` or `network`";
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    if (auto mode = sync::parse_storage_mode(s)) return *mode;
    return std::unexpected(fmt::format("unknown variant `{}`, expected {}", s, expected));
  }
  // The enum's other form: an object with one member named after the value, holding null.
  if (v.is_object() && v.size() == 1) {
    const auto member = v.begin();
    const std::string& name = member.key();
    const Json& inner = member.value();
    const auto mode = sync::parse_storage_mode(name);
    if (!mode) return std::unexpected(fmt::format("unknown variant `{}`, expected {}", name, expected));
    if (!inner.is_null()) return std::unexpected(invalid_type(inner, "unit variant"));
    return *mode;
  }
  return std::unexpected(invalid_type(v, "enum StorageMode"));
}

Result<std::string, std::string> read_text(const Json& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Result<bool, std::string> read_bool(const Json& v) {
  if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

// Fills one member of the input from its JSON value.
Result<void, std::string> read_field(StorageInput& in, std::size_t index, const Json& v) {
  switch (index) {
    case 0:
      in.storage = TRY(read_mode(v));
      break;
    case 1:
      in.network_root = TRY(read_text(v));
      break;
    case 2:
      in.network_user = TRY(read_text(v));
      break;
    case 3:
      // Null and "" both leave the password unset, which later means that the stored one is kept
      // and not that it is erased.
      if (v.is_null()) break;
      if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
      if (!v.get_ref<const std::string&>().empty()) in.password = Secret(v.get<std::string>());
      break;
    case 4:
      in.drive_letter = TRY(read_text(v));
      break;
    case 5:
      in.hotkey = TRY(read_bool(v));
      break;
    default:
      in.open_explorer = TRY(read_bool(v));
      break;
  }
  return {};
}

// A setting that is missing or does not parse as a drive letter gives 'Y', so two records can
// differ in text and still mean the same letter.
char effective_letter(const std::optional<std::string>& setting) {
  return places::parse_drive_letter(setting.value_or("")).value_or('Y');
}

Json json_opt(const std::optional<std::string>& t) { return t ? Json(*t) : Json(nullptr); }

// Whole components compared in order, letter case counting.
bool path_begins_with(const fs::path& path, const fs::path& prefix) {
  // Normalizing first takes out "." and ".." parts, so that a path such as "C:\cache\..\other"
  // does not pass as lying within "C:\cache".
  const fs::path p = path.lexically_normal();
  const fs::path q = prefix.lexically_normal();
  auto pi = p.begin();
  for (auto qi = q.begin(); qi != q.end(); ++qi, ++pi) {
    // A prefix "C:\cache\" ends in an empty part. Without this break it would be compared with the
    // next real part of the path, and "C:\cache\job" would be refused.
    if (qi->empty() && std::next(qi) == q.end()) break;  // the trailing separator's empty part
    if (pi == p.end() || *pi != *qi) return false;
  }
  return true;
}

// Compares what was typed, before the root is normalized, with what is saved. Another spelling of
// the same root therefore counts as a difference, which costs a wait for the syncs but does not by
// itself drop the job; settings_differ decides that on the saved records. The hotkey and Explorer
// switches are left out of both.
bool input_differs(const StorageInput& input, const Settings& old) {
  if (input.storage != old.storage) return true;
  if (text::trim_unicode_space(input.network_root) != old.network_root) return true;
  if (text::trim_unicode_space(input.network_user) != old.network_user) return true;
  const auto letter = places::parse_drive_letter(input.drive_letter);
  return !letter || *letter != effective_letter(old.drive_letter);
}

bool settings_differ(const Settings& a, const Settings& b) {
  return a.storage != b.storage || a.network_root != b.network_root || a.network_user != b.network_user ||
         effective_letter(a.drive_letter) != effective_letter(b.drive_letter);
}

Result<void> require_signed_in(App& app) {
  if (!account::is_signed_in(app.auth)) return fail(std::string(account::kSignInFirst));
  return {};
}

// Opens the share and finds or makes its customers folder, after the settings are saved.
Result<bool> check_share_after_save(platform::NetworkShares& shares, const places::NetworkRoot& root,
                                    const std::string& user, const std::optional<Secret>& password) {
  const std::filesystem::path local = TRY(places::open_network_root(shares, root, user, password));
  return places::ensure_customers_folder(root, local);
}

// The password stored for the server, none when none is stored.
Result<std::optional<Secret>> stored_password(platform::CredentialStore& credentials, std::string_view server) {
  auto stored = TRY(places::read_network_password(credentials, server));
  // No stored password is a success holding none; a failed read has already returned as a failure
  // above.
  if (!stored) return std::optional<Secret>();
  return std::optional<Secret>(std::move(stored->password));
}

}  // namespace

// Takes an object, or an array of exactly seven values in the order of kInputFields. The first bad
// field ends the reading with its error text; object members with other names are ignored.
Result<StorageInput, std::string> read_storage_input(const Json& value) {
  StorageInput in;
  if (value.is_array()) {
    if (value.size() != kInputFields.size())
      return std::unexpected(fmt::format("invalid length {}, expected struct StorageInput with {} elements",
                                         value.size(), kInputFields.size()));
    for (std::size_t i = 0; i < kInputFields.size(); ++i) TRY(read_field(in, i, value[i]));
    return in;
  }
  if (!value.is_object()) return std::unexpected(invalid_type(value, "struct StorageInput"));
  for (std::size_t i = 0; i < kInputFields.size(); ++i) {
    const auto it = value.find(kInputFields[i]);
    if (it == value.end()) {
      // The password alone may be left out of an object. In the array form its place must still be
      // filled, with null if need be.
      if (kInputFields[i] == "password") continue;
      return std::unexpected(fmt::format("missing field `{}`", kInputFields[i]));
    }
    TRY(read_field(in, i, *it));
  }
  return in;
}

// Changes nothing, so the save can call it early to refuse bad input before a long wait and again
// when it validates. The letter is checked first, then the user, the root and the password, and
// the first failure is the one reported.
Result<CheckedInput> check_storage_input(const StorageInput& input) {
  CheckedInput out;
  const auto letter = places::parse_drive_letter(input.drive_letter);
  if (!letter) return fail(std::string(places::kDriveLetterInvalid));
  out.letter = *letter;
  out.user = TRY(places::check_share_user(input.network_user));
  // A root that is filled in must be valid even in `tolvu` mode, because it is saved there too. A
  // blank one is refused in network mode only.
  if (!text::trim_unicode_space(input.network_root).empty())
    out.root = TRY(places::normalize_network_root(input.network_root));
  else if (input.storage == StorageMode::network)
    return fail(std::string(kNetworkRootMissing));
  // A password is stored under the root's server together with the user name, so it cannot be kept
  // without both.
  if (input.password) {
    if (!out.root) return fail(std::string(kPasswordNeedsRoot));
    if (out.user.empty()) return fail(std::string(kPasswordNeedsUser));
  }
  return out;
}

void undo_credential(platform::CredentialStore& credentials, const CredentialUndo& undo) {
  // An empty server means that no password was stored, so there is nothing to take back.
  if (undo.server.empty()) return;
  if (undo.previous)
    (void)places::store_network_password(credentials, undo.server, undo.previous->user, undo.previous->secret);
  else
    (void)places::delete_network_password(credentials, undo.server);
}

Result<ValidatedInput> validate_storage_input(App& app, StorageInput input) {
  const CheckedInput checked = TRY(check_storage_input(input));
  ValidatedInput out;
  // The password is stored inside the change, under the settings lock and before the record is
  // written. A failure to store it therefore leaves the settings file untouched.
  auto saved = change_settings(app, [&](Settings& settings) -> Result<void> {
    const auto old_root = places::normalize_network_root(settings.network_root);
    if (input.password) {
      const std::string& server = checked.root->server;
      // What the store replaces, so that a save that fails afterwards can put it back.
      auto previous = places::read_network_password(app.credentials, server);
      TRY(places::store_network_password(app.credentials, server, checked.user, *input.password));
      // Set only after the store has succeeded: a failed store leaves the undo empty and
      // undo_credential then does nothing.
      out.undo.server = server;
      if (previous && *previous)
        out.undo.previous = platform::Credential{std::move((*previous)->user), std::move((*previous)->password)};
      input.password->wipe();
    }
    // The same server typed in other letters is the same server: its password stays.
    if (old_root && (!checked.root || !places::same_server(checked.root->server, old_root->server)))
      out.stale_server = old_root->server;

    settings.network_root = checked.root ? checked.root->root : std::string();
    settings.network_user = checked.user;
    settings.drive_letter = std::string(1, checked.letter);
    settings.storage = input.storage;
    settings.hotkey = input.hotkey;
    settings.open_explorer = input.open_explorer;
    settings.storage_chosen = true;
    return {};
  });
  // Covers a failed change as well as a failed write; after a failed write the new password is
  // already in the store and has to be taken back.
  if (!saved) {
    undo_credential(app.credentials, out.undo);
    return std::unexpected(saved.error());
  }
  out.settings = std::move(*saved);
  return out;
}

Json storage_view_json(const StorageSettingsView& v) {
  Json o = Json::object();
  o["storage"] = storage_mode_text(v.storage);
  o["networkRoot"] = v.network_root;
  o["networkUser"] = v.network_user;
  o["passwordSaved"] = v.password_saved;
  o["driveLetter"] = v.drive_letter;
  o["driveWarning"] = json_opt(v.drive_warning);
  o["hotkey"] = v.hotkey;
  o["openExplorer"] = v.open_explorer;
  o["hotkeyProblem"] = json_opt(v.hotkey_problem);
  o["info"] = json_opt(v.info);
  return o;
}

StorageSettingsView build_storage_view(const Settings& settings, std::optional<std::string> hotkey_problem,
                                       const runtime::UserPlatform& computer) {
  StorageSettingsView view;
  view.storage = settings.storage;
  view.network_root = settings.network_root;
  view.network_user = settings.network_user;
  // An empty or invalid root names no server, so the store is not asked. A failed read is shown as
  // no saved password.
  if (const auto root = places::normalize_network_root(settings.network_root)) {
    const auto stored = places::read_network_password(computer.credentials, root->server);
    view.password_saved = stored && stored->has_value();
  }
  const char letter = effective_letter(settings.drive_letter);
  view.drive_letter = std::string(1, letter);

  // The letter is ours when it points into the cache folder or is connected to a place within the
  // saved network root. A letter in use that is neither gets the warning; a free letter gets none.
  bool ours = false;
  const auto target = places::drive_target(computer.drives, letter);
  const auto cache = places::cache_dir(computer.data);
  if (target && cache) ours = path_begins_with(fs::path(*target), *cache);
  if (!target || !ours) {
    // A share connection is ours when it lies within the root, compared part by part, so that a
    // root "\\srv\share" never claims a letter of "\\srv\share2".
    const auto remote = places::drive_connection(computer.drives, letter);
    if (remote && !settings.network_root.empty() && places::path_within(*remote, settings.network_root)) ours = true;
  }
  if (!ours && places::is_drive_letter_used(computer.drives, letter))
    view.drive_warning = places::letter_taken_text(computer.drives, letter);
  // An unset switch is shown as on.
  view.hotkey = settings.hotkey != false;
  view.open_explorer = settings.open_explorer != false;
  view.hotkey_problem = std::move(hotkey_problem);
  return view;
}

Result<void> wait_syncs_quiet(App& app) {
  // Paused syncs are resumed and sleeping ones woken first, as otherwise they might not become
  // quiet before the deadline.
  workspace::resume_all_syncs(app.workspace);
  workspace::wake_all_syncs(app.workspace);
  const auto deadline = app.clock.now() + kQuietWait;
  for (;;) {
    const std::vector<sync::SyncStatus> statuses = workspace::collect_sync_statuses(app.workspace);
    // Checked before trouble and deadline, so work that finished during the last pause still
    // counts. With no syncs at all the wait ends here at once.
    if (std::all_of(statuses.begin(), statuses.end(), sync::is_sync_quiet)) return {};
    // Each error counts one and a status with a problem adds one: three errors and a problem give
    // 4. While any sync is scanning the count is not acted on, and the loop looks again.
    std::uint64_t trouble = 0;
    bool scanning = false;
    for (const auto& s : statuses) {
      trouble += s.errors.size() + (s.problem ? 1 : 0);
      scanning = scanning || s.scanning;
    }
    if (trouble > 0 && !scanning)
      return fail(fmt::format("{} eşitleme sorunu var; geçiş yapılmadı. Dosyalar yerel önbellekte duruyor.", trouble));
    if (app.clock.now() >= deadline) return fail(std::string(kUploadsNotFinished));
    // A sleep that reports false ends the wait early with the same refusal as the deadline.
    if (!app.clock.sleep_for(kQuietPoll, app.ending)) return fail(std::string(kUploadsNotFinished));
  }
}

Json get_storage_settings(App& app) {
  return storage_view_json(build_storage_view(read_settings(app.data), read_hotkey_problem(app.hotkey), app));
}

Result<Json> save_storage_settings(App& app, const Json& input_json) {
  auto read = read_storage_input(input_json);
  if (!read) return fail("invalid args `input` for command `save_storage_settings`: " + read.error());
  StorageInput input = std::move(*read);

  // Held to the end of the save, the wait for the syncs included.
  std::lock_guard operation(app.workspace.operation_lock);
  // The release of the old letter and the check of the share share one limit.
  const platform::ShareDeadline share_work;
  TRY(require_signed_in(app));
  // Read before anything is written: it is the measure for what changed and the record put back if
  // the drive cannot be released.
  const Settings old = read_settings(app.data);
  // A mistyped letter or root is refused before any wait, not after it.
  TRY(check_storage_input(input));
  // Waits only when leaving or altering local storage, so that files still in the local cache are
  // uploaded first. A change that starts from network storage goes straight on.
  if (input_differs(input, old) && old.storage == StorageMode::tolvu) TRY(wait_syncs_quiet(app));
  const ValidatedInput validated = TRY(validate_storage_input(app, std::move(input)));
  const Settings& now = validated.settings;

  // The job goes only if the saved storage place really changed; switching the hotkey alone keeps
  // it.
  if (settings_differ(now, old) && workspace::active_job_snapshot(app.workspace)) {
    // Comes before the jobs are stopped and the resume record is cleared, so a refused release
    // leaves both as they were.
    if (auto released = workspace::release_network_drive(app.workspace, app); !released) {
      // The settings and the password of the share still in use stay as they were.
      const auto back = change_settings(app, [&old](Settings& settings) { settings = old; });
      undo_credential(app.credentials, validated.undo);
      // If putting the settings back fails too, that failure is reported in place of the
      // release's.
      return std::unexpected(back ? released.error() : back.error());
    }
    workspace::stop_all_jobs(app.workspace, app);
    // Clears the remembered job and drive as well, as both belong to the storage place just left.
    workspace::change_resume(app.data, [](account::Resume& resume) {
      resume.job = std::nullopt;
      resume.drive = std::nullopt;
    });
    // To "main", the only page that follows it, as every "job-cleared": an event to one window
    // is held until its page listens, one to every window is not.
    (void)app.host.emit_to("main", "job-cleared", nullptr);
  }
  // The settings the last activation failed with are gone: the next activation tells anew.
  app.workspace.set_share_problem(std::nullopt);
  // Only now is the old server's password no longer needed.
  if (validated.stale_server) (void)places::delete_network_password(app.credentials, *validated.stale_server);

  // Applied before the view is built, so that the view carries the hotkey problem of the new
  // setting and not of the old one.
  apply_hotkey(app);
  StorageSettingsView view = build_storage_view(now, read_hotkey_problem(app.hotkey), app);
  if (now.storage == StorageMode::tolvu) return storage_view_json(view);

  // From here on the settings are saved and stay saved. A share that cannot be opened gives a
  // failure whose text says so, and nothing is rolled back.
  const places::NetworkRoot root = TRY(places::normalize_network_root(now.network_root));
  // Read back from the store, because the input's copy was wiped; this also finds a password saved
  // earlier when none was typed now.
  const std::optional<Secret> password = TRY(stored_password(app.credentials, root.server));
  Result<bool> checked;
  try {
    checked = check_share_after_save(app.shares, root, now.network_user, password);
  } catch (const std::exception& ex) {
    return fail(std::string(kShareNotChecked), ex.what());
  }
  if (!checked) return fail("Ayarlar kaydedildi, ancak " + checked.error().text);
  if (*checked) view.info = std::string(places::kCustomersFolderCreated);
  return storage_view_json(view);
}

Result<Json> test_network(App& app, const std::string& root_text, const std::string& user_text,
                          std::optional<std::string> password_text, bool write) {
  // The page's copy of the password goes into a wiped buffer at once.
  std::optional<Secret> given;
  // The copy must be made before the text is overwritten below. That happens ahead of the sign-in
  // check, so an early return leaves no readable text in this parameter.
  if (password_text && !password_text->empty()) given = Secret(*password_text);
  if (password_text) {
    // Unlike a plain memset, explicit_bzero is not optimized away when the buffer is not read
    // again.
    explicit_bzero(password_text->data(), password_text->size());
    password_text.reset();
  }
  TRY(require_signed_in(app));
  const places::NetworkRoot root = TRY(places::normalize_network_root(root_text));
  // The user name is taken as the save takes it: one the save would refuse is not tried.
  const std::string user = TRY(places::check_share_user(user_text));
  std::optional<Secret> password = std::move(given);
  // With no password typed, the test uses the one stored for the server, so saved settings can be
  // tested without typing it again.
  if (!password) password = TRY(stored_password(app.credentials, root.server));
  places::NetworkTestResult result;
  const platform::ShareDeadline share_work;
  try {
    result = places::network_write_test(app.shares, root, user, password, write);
  } catch (const std::exception& ex) {
    return fail(std::string(kShareTestIncomplete), ex.what());
  }
  Json o = Json::object();
  o["reachable"] = result.reachable;
  o["customersFolder"] = result.customers_folder;
  // Null when the test gave no answer about writing, which the page can tell apart from false.
  o["writeOk"] = result.write_ok ? Json(*result.write_ok) : Json(nullptr);
  o["message"] = result.message;
  return o;
}

}  // namespace kelpo::core
