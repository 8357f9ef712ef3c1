/*
 * Follows a command from the lookup of its name, through the check of its arguments, to its body
 * and the text a failure answers. Most tests go through `HeadlessApp::call`; those that loop over
 * the command table build a payload from `valid_args` and, where arguments are tested, spoil one
 * of them at a time. The failure tests bind small bodies of their own, so each error type is seen
 * without a real command. The last test pins the JSON form of the table, where positions and
 * member order count.
 */
#include "core/commands/router.hpp"

#include <set>

#include <gtest/gtest.h>

#include "account/session.hpp"
#include "core/seam/app.hpp"
#include "core/settings/settings.hpp"
#include "support/headless_app.hpp"
#include "sync/sync_error.hpp"

namespace kelpo::core {
namespace {

using json::Json;
using test::HeadlessApp;

// The commands whose bodies come with later work; each answers "Bu işlem henüz kullanılamıyor."
// Remove a name here when its body lands.
const std::set<std::string_view> kNotBuiltYet = {};

// Gives each kind a simple value that passes the argument check, so whatever fails afterwards
// comes from the body. The switch has no default, which lets a compiler warn about a kind not
// handled here; the return after it covers values outside the enum.
Json valid_value(ArgKind kind) {
  switch (kind) {
    case ArgKind::text:
      return "x";
    case ArgKind::optional_text:
      return nullptr;
    case ArgKind::boolean:
      return false;
    case ArgKind::optional_bool:
      return nullptr;
    case ArgKind::optional_u32:
      return nullptr;
    case ArgKind::text_list:
      return Json::array();
    case ArgKind::storage_mode:
      return "tolvu";
    case ArgKind::record:
      return Json::object();
  }
  return nullptr;
}

Json valid_args(const CommandInfo& info) {
  Json args = Json::object();
  // Optional arguments are sent as explicit nulls rather than left out.
  for (const auto& a : info.args) args[std::string(a.key)] = valid_value(a.kind);
  return args;
}

// The kinds for which a missing or null value is an error. A new required kind must be added here,
// or the argument test below skips it without a word.
bool required(ArgKind k) {
  return k == ArgKind::text || k == ArgKind::boolean || k == ArgKind::text_list || k == ArgKind::storage_mode ||
         k == ArgKind::record;
}

TEST(Router, TheTableHoldsTheFortyFourCommandsOnce) {
  std::set<std::string_view> names;
  std::size_t sync = 0;
  for (const auto& c : command_table()) {
    // `insert` reports false for a name already there, so a duplicate fails with its name and not
    // just as a wrong total.
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    // The comparison adds 0 or 1. Adding or removing a command, or changing its mode, means
    // changing the totals below.
    sync += c.mode == Mode::sync;
  }
  EXPECT_EQ(names.size(), 44u);
  EXPECT_EQ(sync, 11u);
  for (auto name : kNotBuiltYet) EXPECT_TRUE(names.contains(name)) << name;
}

TEST(Router, NamesMatchExactly) {
  HeadlessApp app;
  for (const char* name : {"Open_jobs", "open_jobs ", "open", "", "OPEN_JOBS"}) {
    auto r = app.call(name);
    // Must stop the test: there is no error to read on the next line when the call succeeded.
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_EQ(r.error(), "Command " + std::string(name) + " not found");
  }
  // Shows that the refusals above come from the spelling, since the exact name is found.
  EXPECT_TRUE(app.call("open_jobs").has_value());
}

TEST(Router, EveryRequiredArgumentIsCheckedBeforeTheBody) {
  HeadlessApp app;
  for (const auto& c : command_table()) {
    for (const auto& a : c.args) {
      if (!required(a.kind)) continue;
      const std::string prefix =
          "invalid args `" + std::string(a.key) + "` for command `" + std::string(c.name) + "`: ";
      // Built afresh for each argument, so the one under test is the only one that is wrong.
      Json args = valid_args(c);
      args.erase(std::string(a.key));
      EXPECT_EQ(app.call(c.name, args).error(),
                prefix + "command " + std::string(c.name) + " missing required key " + std::string(a.key));
      // A null for a required argument is a wrong type, not a missing key, so it has a message of
      // its own.
      args[std::string(a.key)] = nullptr;
      auto null_answer = app.call(c.name, args);
      ASSERT_FALSE(null_answer.has_value()) << c.name << " " << a.key;
      EXPECT_TRUE(null_answer.error().starts_with(prefix + "invalid type: null, expected")) << null_answer.error();
      // No required kind takes a number, so 12 is wrong for all of them. A required numeric kind
      // would need another value here.
      args[std::string(a.key)] = 12;
      auto wrong = app.call(c.name, args);
      ASSERT_FALSE(wrong.has_value()) << c.name << " " << a.key;
      EXPECT_TRUE(wrong.error().starts_with(prefix + "invalid type: integer `12`, expected")) << wrong.error();
    }
  }
  // A payload that is not an object has no members.
  EXPECT_EQ(app.call("set_autostart", Json::array({true})).error(),
            "invalid args `enabled` for command `set_autostart`: command set_autostart missing required key enabled");
  // No settings file exists after all these refusals, so no refused `set_autostart` reached its
  // body and saved.
  EXPECT_FALSE(std::filesystem::exists(app.data_dir() / "settings.json"));
}

TEST(Router, IntegersAndStorageModes) {
  HeadlessApp app;
  const std::string prefix = "invalid args `customerPage` for command `read_records`: ";
  // The limit is 2^32 - 1 = 4294967295; one more, or -1, is an integer out of range and reported
  // as a value error. A number written with a point or exponent is a type error even when it is
  // whole, as 2.0 and 1e3 are, and the latter is printed as 1000.0. Those two are parsed from text
  // to keep them floating point.
  const struct {
    Json value;
    std::string error;  // empty: accepted (the body then runs)
  } cases[] = {
      {0, ""},
      {4294967295ull, ""},
      {nullptr, ""},
      {4294967296ull, prefix + "invalid value: integer `4294967296`, expected u32"},
      {-1, prefix + "invalid value: integer `-1`, expected u32"},
      {json::parse_strict("2.0").value(), prefix + "invalid type: floating point `2.0`, expected u32"},
      {json::parse_strict("1e3").value(), prefix + "invalid type: floating point `1000.0`, expected u32"},
      {1.5, prefix + "invalid type: floating point `1.5`, expected u32"},
  };
  for (const auto& c : cases) {
    auto r = app.call("read_records", Json{{"tenantId", "t"}, {"customerPage", c.value}});
    ASSERT_FALSE(r.has_value());
    // Nobody is signed in, so an accepted page number shows itself by the body's own refusal;
    // every case fails, and the text tells which stage failed it.
    EXPECT_EQ(r.error(), c.error.empty() ? std::string("Önce giriş yapın.") : c.error) << c.value.dump();
  }
  // Modes match in lower case only, and the empty text is an unknown mode rather than a missing
  // one.
  for (const char* mode : {"Tolvu", "NETWORK", "local", ""}) {
    EXPECT_EQ(app.call("storage_switch_check", Json{{"target", mode}}).error(),
              "invalid args `target` for command `storage_switch_check`: unknown variant `" + std::string(mode) +
                  "`, expected `tolvu` or `network`");
  }
  // A valid mode reaches the body, which wants the set-up done first.
  EXPECT_EQ(app.call("storage_switch_check", Json{{"target", "network"}}).error(),
            "Önce giriş, firma, ayar ve aktif iş adımlarını tamamlayın.");
}

TEST(Router, BodiesNotBuiltYetSaySo) {
  HeadlessApp app;
  for (const auto& c : command_table()) {
    auto r = app.call(c.name, valid_args(c));
    // Other failures are expected here, such as a body that wants a sign-in first; just this one
    // text means the body is not there.
    const bool not_yet = !r.has_value() && r.error() == kNotYetAvailable;
    EXPECT_EQ(not_yet, kNotBuiltYet.contains(c.name)) << c.name;
    // The table's own flag has to agree with the list as well, so neither can change alone.
    EXPECT_EQ(c.built, !kNotBuiltYet.contains(c.name)) << c.name;
  }
}

// Every failure type a body may return becomes its page text; its cause goes to standard error
// only.
Result<void> fails_with_error(App&) { return fail("Ayar kaydedilemedi.", "rename settings.json: Is a directory"); }
// The kind decides the text the page gets; the request and status given beside it are the cause
// and go to the log.
sync::SyncResult<json::Json> fails_with_sync_error(App&) {
  return std::unexpected(sync::SyncError(sync::SyncErrorKind::NotFound, "GET /object: 404"));
}
account::SessionResult<void> fails_with_session(App&) {
  return std::unexpected(account::SessionFailure{account::SessionFailure::Kind::no_reply, "ulaşılamadı"});
}
// Takes an argument, so the case using it also shows a checked value arriving in the body: "metin"
// goes in as text and comes back as the answer.
Result<bool, std::string> fails_with_text(App&, const std::string& text) { return std::unexpected(text); }

TEST(Router, FailuresAnswerTheirTextAndLogTheirCause) {
  HeadlessApp app;
  // A logged line reads program, command, page text, cause. The last two bodies return a text
  // without a separate cause, and for them nothing is logged.
  const struct {
    Command command;
    std::string answer;
    std::string log;
  } cases[] = {
      {bind<fails_with_error>("a", Mode::sync), "Ayar kaydedilemedi.",
       "kelpodesktop: a: Ayar kaydedilemedi.: rename settings.json: Is a directory\n"},
      {bind<fails_with_sync_error>("b", Mode::async),
       sync::sync_error_message(sync::SyncError(sync::SyncErrorKind::NotFound)),
       "kelpodesktop: b: " + sync::sync_error_message(sync::SyncError(sync::SyncErrorKind::NotFound)) +
           ": GET /object: 404\n"},
      {bind<fails_with_session>("c", Mode::async), "ulaşılamadı", ""},
      {bind<fails_with_text>("d", Mode::sync, arg::text("text")), "metin", ""},
  };
  for (const auto& c : cases) {
    // Capturing ends before the first `ASSERT`, so a failing case cannot leave standard error
    // redirected.
    testing::internal::CaptureStderr();
    const Answer answer = c.command.run(app.app(), c.command.info, CommandPayload{Json{{"text", "metin"}}, false});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log) << c.command.info.name;
    ASSERT_FALSE(answer.has_value()) << c.command.info.name;
    EXPECT_EQ(answer.error(), c.answer);
  }
}

TEST(Router, ABodyFailureThroughTheRouterKeepsItsCauseOffThePage) {
  HeadlessApp app;
  // A folder where the settings file goes: the rename of the new record fails.
  std::filesystem::create_directories(app.data_dir() / "settings.json");
  testing::internal::CaptureStderr();
  const auto r = app.call("set_autostart", Json{{"enabled", false}});
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.error(), "Ayar kaydedilemedi.");
  // The start and the file name are checked apart, because the words between them come from the
  // system and may differ.
  EXPECT_TRUE(log.starts_with("kelpodesktop: set_autostart: Ayar kaydedilemedi.: ")) << log;
  EXPECT_NE(log.find("settings.json"), std::string::npos) << log;
}

TEST(Router, TheEmittedTableNamesEveryArgumentWithItsKindAndTheReply) {
  const auto emitted = json::parse_strict(command_table_json()).value();
  const auto& table = emitted["commands"];
  ASSERT_EQ(table.size(), command_table().size());
  // Pinned by position and byte for byte: a command placed before `shell_resolve`, or another
  // member order, changes this line. `events[0]` below is pinned in the same way.
  EXPECT_EQ(json::dump_compact(table[7]),
            R"({"name":"shell_resolve","mode":"sync","built":true,"args":[{"key":"requested","kind":"text"}],)"
            R"("reply":{"object":{"id":{"words":["jobs","customers","sync","settings","account","about"]},)"
            R"("label":"text"}}})");
  for (const auto& c : table) EXPECT_FALSE(c["reply"].is_null()) << c["name"] << " has no declared reply";
  const auto& events = emitted["events"];
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(json::dump_compact(events[0]), R"({"name":"open-section","window":"main","payload":{"words":)"
                                           R"(["jobs","customers","sync","settings","account","about"]}})");
  EXPECT_EQ(json::dump_compact(emitted["prefixes"]), R"({"confirm":"ONAY_GEREKLI:","settings":"AYAR_GEREKLI:"})");
  // Looked up by name, so its place in the table is free. It shows several arguments in their
  // declared order, with optional kinds among them.
  const auto& read_records =
      *std::find_if(table.begin(), table.end(), [](const Json& c) { return c["name"] == "read_records"; });
  EXPECT_EQ(json::dump_compact(read_records["args"]),
            R"([{"key":"tenantId","kind":"text"},{"key":"customerPage","kind":"optional_u32"},)"
            R"({"key":"orderPage","kind":"optional_u32"}])");
}

}  // namespace
}  // namespace kelpo::core
