// The declared replies and event payloads (core/commands/reply_shapes.hpp), which the page's command table
// is checked against, against what the JSON writers and the commands really produce. Every other
// test that calls a command through HeadlessApp or sees an event checks it the same way.
#include "core/commands/reply_shapes.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "account/auth.hpp"
#include "account/order_summary.hpp"
#include "account/records.hpp"
#include "core/commands/router.hpp"
#include "core/updates/updates.hpp"
#include "support/headless_app.hpp"
#include "sync/status.hpp"
#include "workspace/job_drive.hpp"

namespace kelpo::core {
namespace {

using json::Json;
using test::HeadlessApp;

// The lines where `value` departs from the shape at `path` of the command's reply.
std::vector<std::string> departures(std::string_view command, std::string_view path, const Json& value) {
  // An unknown command or path comes back as a line of text, so a mistyped case fails with a
  // readable message instead of passing as a match. An empty list means the value fits. The path
  // "" stands for the whole reply, and dots step into members, as in "job.info".
  const json::Shape* reply = reply_shape(command);
  if (!reply) return {"no reply declared for " + std::string(command)};
  const json::Shape* shape = reply->at(path);
  if (!shape) return {"no member " + std::string(path) + " in the reply of " + std::string(command)};
  return shape->mismatches(value);
}

// Fills the optional members and the lists, so the writer has a value to put in each of them; the
// default-built `OrderInfo` in the cases below is its opposite.
account::OrderInfo full_order_info() {
  account::OrderInfo info;
  info.id = "o1";
  info.order_number = "1042";
  info.customer_name = "Yılmaz";
  info.customer_code = "K1";
  info.order_year = 2026;
  info.item_summary = "Dolap";
  info.status = "Üretimde";
  info.planned_delivery_date = "2026-11-05";
  info.responsible = "Ayşe";
  info.customer_balance = 1234.5;
  info.currency = "TRY";
  info.links = {"https://a", "https://b", "https://c", "https://d", "https://e"};
  info.previous_customer_codes = {"K0"};
  info.previous_order_numbers = {"1041"};
  return info;
}

// Each list holds one entry because an empty list would leave the shape of its elements unchecked.
sync::SyncStatus full_sync_status() {
  sync::SyncStatus s;
  s.phase = sync::Phase::syncing;
  s.current_file = "a/b.pdf";
  s.uploading = "c.dwg";
  s.pending = {"d.txt"};
  s.conflicts = {{"e.txt", "e (çakışma).txt", "2026-03-04 17-05-09"}};
  s.errors = {{"f.txt", "Yüklenemedi."}};
  s.local_deleted = {"g.txt"};
  s.remote_deleted = {"h.txt"};
  s.last_sync = "2026-03-04T17:05:09+03:00";
  s.problem = "Bağlantı yok.";
  return s;
}

TEST(ReplyShapes, EveryCommandDeclaresItsReply) {
  // A new command without a declared reply fails here, under its own name.
  for (const auto& c : command_table()) EXPECT_NE(reply_shape(c.name), nullptr) << c.name;
  // Stops the test on a null pointer, which the next line would dereference.
  ASSERT_NE(reply_shape("open_jobs"), nullptr);
  // A declared null reply is a shape of its own kind, unlike the null pointer that means nothing
  // is declared.
  EXPECT_EQ(reply_shape("open_jobs")->kind(), json::Shape::Kind::null);
  // The lookup is exact: neither a trailing space nor another letter case finds the command.
  EXPECT_EQ(reply_shape("open_jobs "), nullptr);
  EXPECT_EQ(reply_shape("Open_jobs"), nullptr);
}

// Each writer with every optional member present and with every one absent: each must have the
// members declared, with null only where it is declared.
TEST(ReplyShapes, TheWritersProduceTheDeclaredMembers) {
  // o1 carries both dates and o2 neither, so one value covers the present and the absent form of
  // each.
  account::Records records{"t1",
                           {{"c1", "K1", "Ada"}},
                           {{"o1", "c1", "1042", "Ada", "Processing", "2026-11-05", "2026-03-01T10:00:00Z", true, true},
                            {"o2", "c1", "1043", "Ada", "Completed", std::nullopt, std::nullopt, false, false}},
                           true,
                           false};
  const account::AuthStatusView signed_in{
      account::Company{"t1", "Ada"},           true, false, false, "ayse@example.com", "Kayıtlı oturum okunamadı.",
      account::ResumeJob{"o1", "1042", "Ada"}, "Y"};
  // `drive_status` adds its `drive` member to an object that already exists, so the cases below
  // pass that member and not the whole object.
  Json drive_set = Json::object();
  workspace::drive_status(drive_set, {"Y", true, "Sürücü bağlanamadı."});
  Json drive_none = Json::object();
  workspace::drive_status(drive_none, {});

  const struct {
    const char* name;
    std::string_view command;
    std::string_view path;
    Json value;
  } cases[] = {
      {"order data, full", "panel_state", "info", account::order_info_json(full_order_info())},
      {"order data, empty", "panel_state", "job.info", account::order_info_json({})},
      {"sync status, full", "sync_status", "status", sync::sync_status_json(full_sync_status())},
      {"sync status, empty", "background_sync_status", "status", sync::sync_status_json({})},
      {"records", "read_records", "", account::records_json(records)},
      {"signed in", "auth_status", "", account::auth_status_json(signed_in)},
      {"signed out", "auth_status", "", account::auth_status_json({})},
      {"company", "select_company", "", account::company_json(account::Company{"t1", "Ada"})},
      {"mounted", "mount_drive", "", workspace::mount_result_json({true, "Y", std::nullopt, "Y: sürücüsü bağlandı."})},
      {"not mounted", "mount_drive", "",
       workspace::mount_result_json(
           {false, std::nullopt, "Z", "Y: sürücüsü kullanımda. Z: harfini deneyebilirsiniz."})},
      {"drive letter", "activate_job", "drive", drive_set["drive"]},
      {"no drive letter", "panel_state", "drive", drive_none["drive"]},
      {"update with notes", "check_update", "", updates::update_info_json(updates::UpdateInfo{"0.2.0", "Yenilikler"})},
      {"update without notes", "pending_update", "", updates::update_info_json(updates::UpdateInfo{"0.2.0", {}})},
  };
  // Comparing with an empty list, rather than asking whether it is empty, makes a failure print
  // each departing line. A writer shared by several replies, such as the sync status, is checked
  // at more than one command.
  for (const auto& c : cases) EXPECT_EQ(departures(c.command, c.path, c.value), std::vector<std::string>{}) << c.name;
}

TEST(ReplyShapes, CommandsAnsweredWithoutTheServiceHaveTheirDeclaredShape) {
  HeadlessApp app;
  // With a release waiting, `pending_update` has a version and notes to answer.
  app.app().pending.set(updates::Release{"0.2.0", "Yenilikler", "https://x", "sig"});
  // HeadlessApp checks each reply against its declared shape; here each must also succeed.
  for (const char* command : {"shell_sections", "get_autostart", "pending_update", "setup_state", "sync_status"})
    EXPECT_TRUE(app.call(command).has_value()) << command;
  EXPECT_TRUE(app.call("shell_resolve", Json{{"requested", "sync"}}).has_value());
  // `setup_state` was already called above without a session; asking again after sign-in and a
  // chosen company checks its shape in a second state.
  app.sign_in();
  app.select_company("t1", "Ada");
  EXPECT_TRUE(app.call("setup_state").has_value());
}

TEST(ReplyShapes, ATestFailsOnAReplyOrEventOutsideItsShape) {
  // Tests the checker itself: the macro passes when the statement raises exactly one non-fatal
  // failure containing the given text. If the checks went silent, every other test relying on them
  // would still pass, and this one would fail.
  EXPECT_NONFATAL_FAILURE(test::expect_declared_reply("select_company", Json{{"tenantId", "t1"}}),
                          "tenantName: missing");
  // The digit is right but sent as text, and a number is declared, so the kind of value is
  // compared and not how it reads.
  EXPECT_NONFATAL_FAILURE(test::expect_declared_reply("quit_app", Json("3")), "expected a number");
  HeadlessApp app;
  // The cast drops the result of `emit`; what matters is the failure raised on the way.
  EXPECT_NONFATAL_FAILURE((void)app.host().emit("tray-quit", Json(nullptr)), "tray-quit payload");
  // The event exists and is sent to the wrong window, which counts as a departure as much as a
  // wrong payload.
  EXPECT_NONFATAL_FAILURE((void)app.host().emit_to("main", "panel-open", Json("jobs")), "declared for \"panel\"");
  // One letter away from the declared `open-section`, with a window and payload that would fit it,
  // so the name alone is at fault.
  EXPECT_NONFATAL_FAILURE((void)app.host().emit_to("main", "open-sections", Json("jobs")),
                          "not in the declared events");
}

}  // namespace
}  // namespace kelpo::core
