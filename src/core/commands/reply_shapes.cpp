/*
 * Builds two tables from small shape helpers, each made once and not changed afterwards: one maps
 * a command's name to the shape of its reply, the other lists events with their window and
 * payload. Values that occur in several replies, such as a job reference or the state of a drive,
 * have one helper, so a change to it reaches each reply that uses it. The lookups hand out
 * pointers into these tables, or null for an unknown name. Nothing here compares a reply with its
 * shape; the router writes the shapes out as JSON.
 */
#include "core/commands/reply_shapes.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "account/order_info.hpp"
#include "core/commands/small_commands.hpp"
#include "core/desktop/windows.hpp"
#include "core/settings/setup_state.hpp"
#include "core/storage/storage_switch.hpp"
#include "sync/status.hpp"
#include "sync/storage_mode.hpp"

namespace kelpo::core {
namespace {

using json::Shape;

// These short names let the tables below read like the JSON they describe. Each call makes a new
// Shape, so one can be moved into a larger shape without affecting another use.
Shape text() { return Shape::text(); }
Shape number() { return Shape::number(); }
Shape boolean() { return Shape::boolean(); }
Shape null() { return Shape::null(); }
Shape text_or_null() { return Shape::nullable(Shape::text()); }
Shape text_list() { return Shape::list(Shape::text()); }
Shape or_null(Shape s) { return Shape::nullable(std::move(s)); }
Shape list(Shape s) { return Shape::list(std::move(s)); }
Shape object(std::vector<Shape::Member> members) { return Shape::object(std::move(members)); }

// One of the words a range of texts gives.
template <typename Range, typename ToText>
Shape words_of(const Range& range, ToText to_text) {
  // The words come from the program's own list and its own text function, so a value added to that
  // list enters the shape without a change here. They are copied into strings, so the shape does
  // not depend on the lifetime of the range.
  std::vector<std::string> words;
  for (const auto& item : range) words.emplace_back(to_text(item));
  return Shape::words(std::move(words));
}
Shape words_of(std::span<const std::string_view> texts) {
  // For lists that already hold texts: the function passed on gives back its argument, and having
  // two arguments the call picks the template above instead of this overload again.
  return words_of(texts, [](std::string_view t) { return t; });
}

Shape phase() { return words_of(sync::kPhases, sync::phase_text); }
Shape storage_mode() { return words_of(sync::kStorageModes, sync::storage_mode_text); }
Shape section_id() {
  // Taken from all_sections, not from the list shell_sections builds out of the data folder, so
  // the allowed ids do not vary with what that folder holds.
  return words_of(all_sections(), [](const ShellSection& s) { return s.id; });
}

Shape company() { return object({{"tenantId", text()}, {"tenantName", text()}}); }

// A job as the page passes it around, and as the resume record remembers it.
Shape job_ref() { return object({{"id", text()}, {"orderNumber", text()}, {"customerName", text()}}); }

Shape section() { return object({{"id", section_id()}, {"label", text()}}); }

Shape update_info() { return object({{"version", text()}, {"notes", text_or_null()}}); }

// Used by activate_job and by panel_state. letter and problem can be null independently, so a
// letter may come together with a problem.
Shape drive_status() {
  return object({{"letter", text_or_null()}, {"matches", boolean()}, {"problem", text_or_null()}});
}

// Appears twice in panel_state: inside the job, where it is required, and beside the job, where it
// may be null. A member added here therefore has to be written in both places. customerBalance may
// be null whatever financeHidden says, since the shape does not tie the two together.
Shape order_info() {
  return object({
      {"id", text()},
      {"orderNumber", text()},
      {"customerName", text()},
      {"customerCode", text_or_null()},
      {"orderYear", or_null(number())},
      {"itemSummary", text_or_null()},
      {"status", text_or_null()},
      {"plannedDeliveryDate", text_or_null()},
      {"responsible", text_or_null()},
      {"customerBalance", or_null(number())},
      {"currency", text_or_null()},
      {"financeHidden", boolean()},
      {"cancelled", boolean()},
      {"links", object({{"orderDetail", text_or_null()},
                        {"statusChange", text_or_null()},
                        {"newOrder", text_or_null()},
                        {"collection", text_or_null()},
                        {"archive", text_or_null()}})},
      {"previousCustomerCodes", text_list()},
      {"previousOrderNumbers", text_list()},
      {"source", words_of(account::order_source::all)},
  });
}

// Only the inner status, not the whole reply of the command with the same name: that reply wraps
// it under "status" next to the job's ids, folder and mode. background_sync_status carries it once
// per entry, so a change here alters both replies.
Shape sync_status() {
  return object({
      {"phase", phase()},
      {"scanning", boolean()},
      {"watching", boolean()},
      {"drained", boolean()},
      {"requestedScan", number()},
      {"completedScan", number()},
      {"downloadTotal", number()},
      {"downloadDone", number()},
      {"currentFile", text_or_null()},
      {"currentBytes", number()},
      {"transferredBytes", number()},
      {"uploading", text_or_null()},
      {"pending", text_list()},
      {"conflicts", list(object({{"path", text()}, {"copy", text()}, {"at", text()}}))},
      {"errors", list(object({{"path", text()}, {"message", text()}}))},
      {"localDeleted", text_list()},
      {"remoteDeleted", text_list()},
      {"localCount", number()},
      {"remoteCount", number()},
      {"matched", number()},
      {"lastSync", text_or_null()},
      {"problem", text_or_null()},
  });
}

// Customers and orders each have their own HasMore flag, so one list can be complete while the
// other is cut short. An order refers to its customer by customerId and also carries the name; the
// shape does not demand that the customer is in the list.
Shape records() {
  return object({
      {"tenantId", text()},
      {"customers", list(object({{"id", text()}, {"accountCode", text()}, {"displayName", text()}}))},
      {"orders", list(object({{"id", text()},
                              {"customerId", text()},
                              {"orderNumber", text()},
                              {"customerName", text()},
                              // The service's own word, passed on as it comes: the page labels
                              // the words it knows and shows any other as it is.
                              {"status", text()},
                              {"plannedDeliveryDate", text_or_null()},
                              {"createdAtUtc", text_or_null()},
                              {"createdByCurrentUser", boolean()},
                              {"isNew", boolean()}}))},
      {"customersHasMore", boolean()},
      {"ordersHasMore", boolean()},
  });
}

// resumeJob and resumeDrive reflect the two parts of the resume record and are separate here, so a
// remembered job without a letter is a valid reply.
Shape auth_status() {
  return object({
      {"selectedCompany", or_null(company())},
      {"authenticated", boolean()},
      {"pending", boolean()},
      {"resuming", boolean()},
      {"email", text_or_null()},
      {"notice", text_or_null()},
      {"resumeJob", or_null(job_ref())},
      {"resumeDrive", text_or_null()},
  });
}

// job and remembered have the same shape but are separate members, each with its own null, so the
// page can be told of a remembered job while none is active.
Shape setup_state() {
  return object({
      {"stage", words_of(kSetupStages)},
      {"company", or_null(company())},
      {"job", or_null(job_ref())},
      {"unavailable", text_or_null()},
      {"remembered", or_null(job_ref())},
      {"shareProblem", text_or_null()},
  });
}

// storageMode stands beside the job's own mode, and the two may differ. problem admits nothing but
// null: a writer that puts a text there breaks the contract, while unavailable and the drive's own
// problem can carry one.
Shape panel_state() {
  return object({
      {"companyName", text_or_null()},
      {"storageMode", storage_mode()},
      {"networkRoot", text()},
      {"job", or_null(object({{"tenantId", text()},
                              {"jobId", text()},
                              {"orderNumber", text()},
                              {"customerName", text()},
                              {"mode", storage_mode()},
                              {"folder", text()},
                              {"notice", text_or_null()},
                              {"info", order_info()}}))},
      {"info", or_null(order_info())},
      {"drive", drive_status()},
      {"problem", null()},
      {"tenantId", text_or_null()},
      {"unavailable", text_or_null()},
      {"offline", boolean()},
      {"openPicker", boolean()},
  });
}

// Answers both reading and saving, so the page gets the full settings back after a save. For the
// password there is only passwordSaved; the shape has no member for its text.
Shape storage_settings_view() {
  return object({
      {"storage", storage_mode()},
      {"networkRoot", text()},
      {"networkUser", text()},
      {"passwordSaved", boolean()},
      {"driveLetter", text()},
      {"driveWarning", text_or_null()},
      {"hotkey", boolean()},
      {"openExplorer", boolean()},
      {"hotkeyProblem", text_or_null()},
      {"info", text_or_null()},
  });
}

// An array of exactly two texts, as in ["a", "b"], told apart by position and not by member names.
Shape pair_of_texts() { return Shape::tuple({text(), text()}); }

const std::map<std::string, Shape, std::less<>>& replies() {
  // Filled on the first call and never changed after that, which keeps the pointers given out by
  // reply_shape valid. std::less<> lets find take a string_view without building a string first.
  static const std::map<std::string, Shape, std::less<>> table = [] {
    std::map<std::string, Shape, std::less<>> t;
    // Commands that have nothing to tell on success; null is declared for them so that they too
    // have a shape. A failure is not described here, as the table covers only successful replies.
    // emplace keeps the first entry of a name, so a name listed here and again below would stay
    // null.
    for (const char* name :
         {"open_jobs", "open_settings", "panel_hide", "focus_main", "cancel_quit", "startup_needs_main",
          "set_autostart", "install_update", "panel_open_link", "panel_open_folder", "panel_select_job", "clear_login",
          "sign_out", "set_sync_paused", "retry_sync_errors", "delete_tolvu_files", "unmount_drive",
          "background_sync_control", "storage_switch"})
      t.emplace(name, null());
    t.emplace("shell_sections", list(section()));
    t.emplace("shell_resolve", section());
    t.emplace("get_autostart", boolean());
    // Null means that there is no update, both here and for check_update.
    t.emplace("pending_update", or_null(update_info()));
    t.emplace("check_update", or_null(update_info()));
    t.emplace("quit_app", number());
    t.emplace("setup_state", setup_state());
    t.emplace("panel_state", panel_state());
    t.emplace("begin_login", object({{"displayCode", text()}}));
    t.emplace("auth_status", auth_status());
    t.emplace("list_companies", list(company()));
    t.emplace("select_company", company());
    t.emplace("read_records", records());
    // These members are the ones activate_job_locked writes: the drive's state, and the place that
    // was opened or null.
    t.emplace("activate_job", object({{"drive", drive_status()}, {"opened", text_or_null()}}));
    t.emplace("archive_open", object({{"folder", text()}, {"downloaded", number()}, {"note", text_or_null()}}));
    t.emplace(
        "mount_drive",
        object(
            {{"mounted", boolean()}, {"letter", text_or_null()}, {"suggestion", text_or_null()}, {"message", text()}}));
    t.emplace("background_sync_status", list(object({{"tenantId", text()},
                                                     {"jobId", text()},
                                                     {"orderNumber", text()},
                                                     {"paused", boolean()},
                                                     {"status", sync_status()}})));
    t.emplace("sync_status", or_null(object({{"tenantId", text()},
                                             {"jobId", text()},
                                             {"folder", text()},
                                             {"notice", text_or_null()},
                                             {"mode", storage_mode()},
                                             {"drive", text_or_null()},
                                             {"status", sync_status()},
                                             {"paused", boolean()}})));
    t.emplace("storage_switch_check", object({{"status", words_of(SwitchCheck::kStatus)},
                                              {"message", text_or_null()},
                                              {"unsent", number()},
                                              {"sentence", text()}}));
    t.emplace("get_storage_settings", storage_settings_view());
    t.emplace("save_storage_settings", storage_settings_view());
    // writeOk has a third state, null, beside true and false, so a reader must not take null for a
    // failed write.
    t.emplace("test_network", object({{"reachable", boolean()},
                                      {"customersFolder", boolean()},
                                      {"writeOk", or_null(boolean())},
                                      {"message", text()}}));
    // The two speeds can be null separately, while the access time and the byte count are required
    // numbers.
    t.emplace("network_diagnostics", object({{"accessMs", number()},
                                             {"writeBytesPerSecond", or_null(number())},
                                             {"readBytesPerSecond", or_null(number())},
                                             {"bytes", number()},
                                             {"checkedAt", text()}}));
    t.emplace("downloads_list",
              object({{"folder", text()},
                      {"target", text()},
                      {"items", list(object({{"name", text()}, {"isDir", boolean()}, {"size", number()}}))}}));
    // Both lists hold pairs, so a single call can report some names as moved and others as failed.
    t.emplace("downloads_move", object({{"moved", list(pair_of_texts())}, {"failed", list(pair_of_texts())}}));
    return t;
  }();
  return table;
}

}  // namespace

const json::Shape* reply_shape(std::string_view command) {
  const auto& table = replies();
  const auto it = table.find(command);
  // The address points into the static map, so a caller may keep it. Null means the name has no
  // entry, and the router then writes a null reply into its JSON.
  return it == table.end() ? nullptr : &it->second;
}

std::span<const EventShape> event_shapes() {
  // An empty window stands for every window, so the last four events are not tied to main or
  // panel. The payload is what the sender must pass: archive_open, for instance, sends done, total
  // and file with archive-progress.
  static const std::vector<EventShape> events = {
      {"open-section", "main", section_id()},
      {"select-job", "main", job_ref()},
      {"job-cleared", "main", null()},
      {"panel-open", "panel", words_of(panel_view::all)},
      {"panel-refresh", "panel", null()},
      {"archive-progress", "panel", object({{"done", number()}, {"total", number()}, {"file", text()}})},
      {"tray-login", "", null()},
      {"tray-signout", "", null()},
      {"tray-quit", "", number()},
      {"update-available", "", update_info()},
  };
  return events;
}

const json::Shape* event_shape(std::string_view event) {
  const auto events = event_shapes();
  // A plain search by name that stops at the first match. The span is local, but its elements live
  // in the static vector, so the returned payload pointer stays valid.
  const auto it = std::ranges::find_if(events, [&](const EventShape& e) { return e.name == event; });
  return it == events.end() ? nullptr : &it->payload;
}

}  // namespace kelpo::core
