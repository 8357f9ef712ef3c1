/*
 * Checks when the automation switch counts as given, and that WebKit's two inspector variables
 * survive only with it. The argument list includes the program path as its first element, which is
 * never read as a switch.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/start.hpp"
#include "support/scoped_env.hpp"

namespace kelpo::shell {
namespace {

TEST(Automation, OnlyTheWholeSwitchAfterTheProgramPathTurnsItOn) {
  const struct {
    std::vector<std::string> args;
    bool on;
  } cases[] = {
      {{"kelpodesktop"}, false},
      {{"kelpodesktop", "--automation"}, true},
      {{"kelpodesktop", "--kelpo-autostart", "--automation"}, true},
      {{"--automation"}, false},  // the program's path is no switch
      {{"kelpodesktop", "--Automation"}, false},
      {{"kelpodesktop", "--automation=1"}, false},
      {{"kelpodesktop", "-automation"}, false},
      {{"kelpodesktop", "automation"}, false},
  };
  // The switch may stand at any later place but must match whole and in case, so "--automation=1"
  // does not count.
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(automation_requested(c.args), c.on) << line;
  }
}

TEST(Automation, WithoutTheSwitchWebKitIsAskedForNoInspectorPort) {
  test::ScopedEnv env;
  env.set("WEBKIT_INSPECTOR_SERVER", "127.0.0.1:4000").set("WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:4001");

  // Runs first and must leave both values alone; otherwise the removal checked below would prove
  // nothing.
  keep_automation_off_unless_requested(std::vector<std::string>{"kelpodesktop", "--automation"});
  EXPECT_STREQ(std::getenv("WEBKIT_INSPECTOR_SERVER"), "127.0.0.1:4000");
  EXPECT_STREQ(std::getenv("WEBKIT_INSPECTOR_HTTP_SERVER"), "127.0.0.1:4001");

  keep_automation_off_unless_requested(std::vector<std::string>{"kelpodesktop", "--kelpo-autostart"});
  // A null pointer means the variable is gone, not merely set to an empty text.
  EXPECT_EQ(std::getenv("WEBKIT_INSPECTOR_SERVER"), nullptr);
  EXPECT_EQ(std::getenv("WEBKIT_INSPECTOR_HTTP_SERVER"), nullptr);
}

}  // namespace
}  // namespace kelpo::shell
