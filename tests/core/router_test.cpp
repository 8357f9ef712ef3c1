#include "core/router.hpp"

#include <set>

#include <gtest/gtest.h>

#include "core/app.hpp"
#include "core/settings.hpp"
#include "support/headless_app.hpp"

namespace kelpo::core {
namespace {

using json::Json;
using test::HeadlessApp;

// The commands whose bodies come with later work; each answers "Bu işlem henüz kullanılamıyor."
// Remove a name here when its body lands.
const std::set<std::string_view> kNotBuiltYet = {
    "quit_app",
    "panel_state",
    "panel_open_link",
    "panel_open_folder",
    "panel_select_job",
    "begin_login",
    "auth_status",
    "clear_login",
    "sign_out",
    "list_companies",
    "select_company",
    "read_records",
    "activate_job",
    "archive_open",
    "set_sync_paused",
    "retry_sync_errors",
    "delete_tolvu_files",
    "mount_drive",
    "unmount_drive",
    "background_sync_control",
    "background_sync_status",
    "sync_status",
    "storage_switch_check",
    "storage_switch",
    "get_storage_settings",
    "save_storage_settings",
    "test_network",
    "network_diagnostics",
    "downloads_list",
    "downloads_move",
};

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
  for (const auto& a : info.args) args[std::string(a.key)] = valid_value(a.kind);
  return args;
}

bool required(ArgKind k) {
  return k == ArgKind::text || k == ArgKind::boolean || k == ArgKind::text_list || k == ArgKind::storage_mode ||
         k == ArgKind::record;
}

TEST(Router, TheTableHoldsTheFortyFourCommandsOnce) {
  std::set<std::string_view> names;
  std::size_t sync = 0;
  for (const auto& c : command_table()) {
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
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
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_EQ(r.error(), "Command " + std::string(name) + " not found");
  }
  EXPECT_TRUE(app.call("open_jobs").has_value());
}

TEST(Router, EveryRequiredArgumentIsCheckedBeforeTheBody) {
  HeadlessApp app;
  for (const auto& c : command_table()) {
    for (const auto& a : c.args) {
      if (!required(a.kind)) continue;
      const std::string prefix =
          "invalid args `" + std::string(a.key) + "` for command `" + std::string(c.name) + "`: ";
      Json args = valid_args(c);
      args.erase(std::string(a.key));
      EXPECT_EQ(app.call(c.name, args).error(),
                prefix + "command " + std::string(c.name) + " missing required key " + std::string(a.key));
      args[std::string(a.key)] = nullptr;
      auto null_answer = app.call(c.name, args);
      ASSERT_FALSE(null_answer.has_value()) << c.name << " " << a.key;
      EXPECT_TRUE(null_answer.error().starts_with(prefix + "invalid type: null, expected")) << null_answer.error();
      args[std::string(a.key)] = 12;
      auto wrong = app.call(c.name, args);
      ASSERT_FALSE(wrong.has_value()) << c.name << " " << a.key;
      EXPECT_TRUE(wrong.error().starts_with(prefix + "invalid type: integer `12`, expected")) << wrong.error();
    }
  }
  // A payload that is not an object has no members.
  EXPECT_EQ(app.call("set_autostart", Json::array({true})).error(),
            "invalid args `enabled` for command `set_autostart`: command set_autostart missing required key enabled");
  EXPECT_FALSE(std::filesystem::exists(app.data_dir() / "settings.json"));
}

TEST(Router, IntegersAndStorageModes) {
  HeadlessApp app;
  const std::string prefix = "invalid args `customerPage` for command `read_records`: ";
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
    EXPECT_EQ(r.error(), c.error.empty() ? std::string(kNotYetAvailable) : c.error) << c.value.dump();
  }
  for (const char* mode : {"Tolvu", "NETWORK", "local", ""}) {
    EXPECT_EQ(app.call("storage_switch_check", Json{{"target", mode}}).error(),
              "invalid args `target` for command `storage_switch_check`: unknown variant `" + std::string(mode) +
                  "`, expected `tolvu` or `network`");
  }
  EXPECT_EQ(app.call("storage_switch_check", Json{{"target", "network"}}).error(), kNotYetAvailable);
}

TEST(Router, BodiesNotBuiltYetSaySo) {
  HeadlessApp app;
  for (const auto& c : command_table()) {
    auto r = app.call(c.name, valid_args(c));
    const bool not_yet = !r.has_value() && r.error() == kNotYetAvailable;
    EXPECT_EQ(not_yet, kNotBuiltYet.contains(c.name)) << c.name;
    EXPECT_EQ(c.built, !kNotBuiltYet.contains(c.name)) << c.name;
  }
}

}  // namespace
}  // namespace kelpo::core
