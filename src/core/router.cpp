/*
 * Maps each page command name to a body function and runs it with checked arguments.
 * dispatch_command finds the row in a static table and calls run, either at once or inside a
 * pooled task; run reads the arguments through read_args and hands them to the body, whose Answer
 * goes to the Reply. A body sees its arguments only by position and variant type, so a row's
 * argument list and its body must be changed together.
 */
#include "core/router.hpp"

#include <array>
#include <variant>
#include <vector>

#include "core/command_args.hpp"
#include "core/setup_state.hpp"
#include "core/small_commands.hpp"
#include "core/windows.hpp"

namespace kelpo::core {
namespace {

using json::Json;
using ArgValue = std::variant<std::string, std::optional<std::string>, bool, std::optional<bool>,
                              std::optional<std::uint32_t>, std::vector<std::string>, StorageMode, Json>;
using Args = std::vector<ArgValue>;
using Body = Answer (*)(App&, const Args&);
// A body that answers through the reply itself, or never: the installation ends the process.
using ReplyBody = void (*)(App&, const Args&, const Reply&);

constexpr std::span<const ArgSpec> no_args() { return {}; }

// The list is static inside the lambda, so the returned span stays valid for the whole run; a span
// over a temporary list would dangle once the row is built. ARGS({"tenantId", K::text}, {"jobId",
// K::text}) gives a span of two, read in that order.
#define ARGS(...)                                    \
  [] {                                               \
    static constexpr ArgSpec list[] = {__VA_ARGS__}; \
    return std::span<const ArgSpec>(list);           \
  }()

Answer ok_null() { return Json(nullptr); }

Answer from(Result<void> r) {
  if (!r) return std::unexpected(r.error().text);
  return Json(nullptr);
}

// run has read the arguments by the time this answers, so a malformed request gets the argument's
// error instead of this text.
Answer not_yet(App&, const Args&) { return std::unexpected(std::string(kNotYetAvailable)); }

// --- bodies ------------------------------------------------------------------------------

Answer open_jobs(App& app, const Args&) {
  open_section(app, "jobs");
  return ok_null();
}
Answer open_settings(App& app, const Args&) {
  open_section(app, "settings");
  return ok_null();
}
Answer panel_hide(App& app, const Args&) {
  hide_panel(app.host);
  return ok_null();
}
Answer focus_main(App& app, const Args&) {
  show_main_window(app.host);
  return ok_null();
}
Answer cancel_quit(App&, const Args&) {
  // Counts up instead of setting a flag, so two cancels leave the count two higher.
  flags().quit_cancel_count.fetch_add(1);
  return ok_null();
}
Answer startup_needs_main_body(App& app, const Args&) {
  startup_needs_main(app);
  return ok_null();
}
Answer shell_sections(App&, const Args&) {
  Json list = Json::array();
  for (const auto& s : shell_section_list()) list.push_back(section_json(s));
  return list;
}
// The index and the variant type rely on this command's row, which declares one K::text argument;
// std::get throws on another type, and the index is not checked.
Answer shell_resolve(App&, const Args& a) { return section_json(resolve_section(std::get<std::string>(a[0]))); }
Answer get_autostart_body(App&, const Args&) { return Json(get_autostart()); }
Answer set_autostart_body(App&, const Args& a) { return from(set_autostart(std::get<bool>(a[0]))); }
Answer pending_update(App& app, const Args&) {
  const auto release = app.pending.get();
  return release ? updates::update_info_json(*release) : Json(nullptr);
}
Answer setup_state(App& app, const Args&) { return setup_state_view(app.auth, app.workspace); }
Answer check_update(App& app, const Args&) {
  auto found = updates::check_for_update(app);
  if (!found) return std::unexpected(std::move(found).error());
  // Two layers are unwrapped here: the outer result was tested above, and the inner value is empty
  // when the check worked but found no update, which answers null.
  return *found ? updates::update_info_json(**found) : Json(nullptr);
}
// Only a failure is answered here; after a success this body leaves `reply` untouched.
void install_update(App& app, const Args&, const Reply& reply) {
  if (auto installed = updates::install_update(app); !installed) reply.fail(std::move(installed).error());
}

struct Entry {
  CommandInfo info;
  // Null in a row that has a reply_body, as for install_update, which is why run tests reply_body
  // first. A row needs one of the two.
  Body body;
  ReplyBody reply_body = nullptr;
};

const std::vector<Entry>& entries() {
  using K = ArgKind;
  // Built on the first call and constant afterwards, so references to rows stay valid; the tasks
  // of dispatch_command depend on that. The last value of a row's info is `built`, which is false
  // exactly where the body is not_yet.
  static const std::vector<Entry> table = {
      {{"open_jobs", Mode::sync, no_args(), true}, open_jobs},
      {{"open_settings", Mode::sync, no_args(), true}, open_settings},
      {{"panel_hide", Mode::sync, no_args(), true}, panel_hide},
      {{"focus_main", Mode::sync, no_args(), true}, focus_main},
      {{"cancel_quit", Mode::sync, no_args(), true}, cancel_quit},
      {{"startup_needs_main", Mode::sync, no_args(), true}, startup_needs_main_body},
      {{"shell_sections", Mode::sync, no_args(), true}, shell_sections},
      {{"shell_resolve", Mode::sync, ARGS({"requested", K::text}), true}, shell_resolve},
      {{"get_autostart", Mode::sync, no_args(), true}, get_autostart_body},
      {{"set_autostart", Mode::sync, ARGS({"enabled", K::boolean}), true}, set_autostart_body},
      {{"pending_update", Mode::sync, no_args(), true}, pending_update},
      {{"check_update", Mode::async, no_args(), true}, check_update},
      {{"install_update", Mode::async, no_args(), true}, nullptr, install_update},
      {{"quit_app", Mode::async, ARGS({"wait", K::boolean}), false}, not_yet},
      {{"setup_state", Mode::async, no_args(), true}, setup_state},
      {{"panel_state", Mode::async, no_args(), false}, not_yet},
      {{"panel_open_link", Mode::async, ARGS({"kind", K::text}), false}, not_yet},
      {{"panel_open_folder", Mode::async, no_args(), false}, not_yet},
      {{"panel_select_job", Mode::async, ARGS({"job", K::record}), false}, not_yet},
      {{"begin_login", Mode::async, ARGS({"differentAccount", K::optional_bool}), false}, not_yet},
      {{"auth_status", Mode::async, no_args(), false}, not_yet},
      {{"clear_login", Mode::async, no_args(), false}, not_yet},
      {{"sign_out", Mode::async, ARGS({"deleteFiles", K::boolean}), false}, not_yet},
      {{"list_companies", Mode::async, no_args(), false}, not_yet},
      {{"select_company", Mode::async, ARGS({"tenantId", K::text}), false}, not_yet},
      {{"read_records", Mode::async,
        ARGS({"tenantId", K::text}, {"customerPage", K::optional_u32}, {"orderPage", K::optional_u32}), false},
       not_yet},
      {{"activate_job", Mode::async,
        ARGS({"tenantId", K::text}, {"jobId", K::text}, {"orderNumber", K::optional_text},
             {"customerName", K::optional_text}, {"confirmFolder", K::optional_text}, {"openExplorer", K::boolean},
             {"resume", K::boolean}),
        false},
       not_yet},
      {{"archive_open", Mode::async,
        ARGS({"tenantId", K::text}, {"jobId", K::text}, {"confirmFolder", K::optional_text}), false},
       not_yet},
      {{"set_sync_paused", Mode::async, ARGS({"paused", K::boolean}, {"jobId", K::optional_text}), false}, not_yet},
      {{"retry_sync_errors", Mode::async, ARGS({"jobId", K::optional_text}), false}, not_yet},
      {{"delete_tolvu_files", Mode::async, ARGS({"jobId", K::text}, {"paths", K::text_list}), false}, not_yet},
      {{"mount_drive", Mode::async, ARGS({"letter", K::text}, {"orderNumber", K::text}), false}, not_yet},
      {{"unmount_drive", Mode::async, no_args(), false}, not_yet},
      {{"background_sync_control", Mode::async,
        ARGS({"tenantId", K::text}, {"jobId", K::text}, {"paused", K::optional_bool}, {"retry", K::boolean}), false},
       not_yet},
      {{"background_sync_status", Mode::async, no_args(), false}, not_yet},
      {{"sync_status", Mode::async, no_args(), false}, not_yet},
      {{"storage_switch_check", Mode::async, ARGS({"target", K::storage_mode}), false}, not_yet},
      {{"storage_switch", Mode::async, ARGS({"target", K::storage_mode}, {"wait", K::boolean}), false}, not_yet},
      {{"get_storage_settings", Mode::async, no_args(), false}, not_yet},
      {{"save_storage_settings", Mode::async, ARGS({"input", K::record}), false}, not_yet},
      {{"test_network", Mode::async,
        ARGS({"root", K::text}, {"user", K::text}, {"password", K::optional_text}, {"write", K::boolean}), false},
       not_yet},
      {{"network_diagnostics", Mode::async, ARGS({"tenantId", K::text}, {"jobId", K::text}, {"write", K::boolean}),
        false},
       not_yet},
      {{"downloads_list", Mode::async, no_args(), false}, not_yet},
      {{"downloads_move", Mode::async, ARGS({"names", K::text_list}), false}, not_yet},
  };
  return table;
}

// The type that a reader returns picks the variant alternative, so it must be the one the body
// asks for with std::get: K::boolean yields bool, while K::optional_bool yields
// std::optional<bool>.
Result<ArgValue, std::string> read_arg(const CommandArgs& args, const ArgSpec& arg) {
  switch (arg.kind) {
    case ArgKind::text:
      return TRY(args.text(arg.key));
    case ArgKind::optional_text:
      return TRY(args.optional_text(arg.key));
    case ArgKind::boolean:
      return TRY(args.boolean(arg.key));
    case ArgKind::optional_bool:
      return TRY(args.optional_bool(arg.key));
    case ArgKind::optional_u32:
      return TRY(args.optional_u32(arg.key));
    case ArgKind::text_list:
      return TRY(args.text_list(arg.key));
    case ArgKind::storage_mode:
      return TRY(args.storage_mode(arg.key));
    case ArgKind::record:
      return TRY(args.record(arg.key));
  }
  // Reached only by a value outside the enumerators, since the switch handles all eight.
  return std::unexpected(std::string("unknown argument kind"));
}

// Reads the arguments in table order; the first failing argument answers.
Result<Args, std::string> read_args(const Entry& entry, const CommandPayload& payload) {
  const CommandArgs reader(entry.info.name, payload);
  Args values;
  values.reserve(entry.info.args.size());
  for (const ArgSpec& arg : entry.info.args) {
    auto value = read_arg(reader, arg);
    // Stopping here means a body gets its full list or is not run at all, so it can index up to
    // its row's argument count.
    if (!value) return std::unexpected(std::move(value).error());
    values.push_back(std::move(*value));
  }
  return values;
}

void run(App& app, const Entry& entry, const CommandPayload& payload, const Reply& reply) {
  auto values = read_args(entry, payload);
  if (!values) {
    reply.fail(std::move(values).error());
    return;
  }
  if (entry.reply_body)
    entry.reply_body(app, *values, reply);
  else
    reply.answer(entry.body(app, *values));
}

}  // namespace

std::span<const CommandInfo> command_table() {
  // Copies only the info of each row, once. The static vector keeps the returned span valid, and
  // the copied `args` spans still point to the static lists made by ARGS.
  static const std::vector<CommandInfo> infos = [] {
    std::vector<CommandInfo> out;
    for (const auto& e : entries()) out.push_back(e.info);
    return out;
  }();
  return infos;
}

bool dispatch_command(App& app, std::string_view command, const Json& args, Reply reply) {
  const auto& table = entries();
  const auto it = std::find_if(table.begin(), table.end(), [&](const Entry& e) { return e.info.name == command; });
  // The reply is not answered for an unknown name, so the caller still has to deal with the
  // request.
  if (it == table.end()) return false;
  const Entry& entry = *it;
  if (entry.info.mode == Mode::sync) {
    // Runs on the calling thread, so the body has returned before true is.
    run(app, entry, CommandPayload{args, false}, reply);
    return true;
  }
  // app and entry are captured by reference: the row lives in the static table, but `app` must
  // outlive the task. Here true means that the command was handed over, not that it has finished.
  app.tasks.spawn([&app, &entry, payload = CommandPayload{args, false}, reply = std::move(reply)] {
    run(app, entry, payload, reply);
  });
  return true;
}

}  // namespace kelpo::core
