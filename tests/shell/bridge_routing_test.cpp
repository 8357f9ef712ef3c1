/*
 * Sends page requests through BridgeRouting and compares the answers, the effects on the windows
 * and the state of the subscriptions. RoutingRig joins a built context, the subscriptions and a
 * recording set of windows. Its call() routes one request and notes the answer in the same log as
 * the windows' effects, so a test can compare their order as well as their content. A request is
 * judged by page, window label and grant, and one that passes goes to a shell command or to the
 * handler set for the application's own commands.
 */
#include "shell/bridge_routing.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelpo::shell {
namespace {

using json::Json;

constexpr std::string_view kOurPage = "kelpo://localhost/index.html";

// The host's windows "main" and "panel", writing down what the shell's commands did to them.
struct RecordedWindows final : BridgeWindows {
  std::set<std::string, std::less<>> labels{"main", "panel"};
  // Both overrides write through this pointer without a check, so it has to be set before the
  // first request is routed.
  std::vector<std::string>* log = nullptr;

  // An unknown label gives false and leaves no log entry; the routing turns that false into the
  // failure "no window other".
  bool hide_window(std::string_view label) override {
    if (!labels.contains(label)) return false;
    log->push_back("hide " + std::string(label));
    return true;
  }
  // The payload is logged as compact JSON, so the string orders appears with its quotes.
  void deliver_event(std::string_view label, std::string_view event, const Json& payload) override {
    log->push_back("deliver " + std::string(label) + " " + std::string(event) + " " + json::dump_compact(payload));
  }
};

// Members are built in the order they are declared: routing takes context, subscriptions and
// windows and has to stay below them.
struct RoutingRig {
  ShellContext context = build_context();
  Subscriptions subscriptions;
  std::vector<std::string> log;  // what was done and answered, in order
  RecordedWindows windows;
  BridgeRouting routing{context, subscriptions, windows};

  RoutingRig() { windows.log = &log; }

  // Every call these tests make is answered before route() returns.
  core::Answer call(std::string_view label, std::string command, Json args, std::string_view page = kOurPage) {
    // The reply's callback writes to this local by reference, so an answer arriving after call()
    // has returned would write to a dead variable.
    std::optional<core::Answer> answer;
    routing.route(label, page, BridgeRequest{std::move(command), std::move(args)},
                  core::Reply(
                      [&](core::Answer a) {
                        // Logged at the moment of answering: an effect listed before this entry
                        // happened before the answer, one listed after it happened later.
                        log.push_back("answer");
                        answer = std::move(a);
                      },
                      "unanswered"));
    // "no answer" differs from the reply's own "unanswered": a dropped reply answers with the
    // latter, so the former shows that a copy of the reply outlived route().
    return answer.value_or(std::unexpected("no answer"));
  }
};

// A wrong argument of a shell command is answered as a command's is, and nothing is done.
TEST(BridgeRouting, AWrongShellArgumentIsAnsweredAsACommandsAndDoesNothing) {
  struct Case {
    const char* command;
    Json args;
    const char* failure;
  };
  // With an empty object both event and handler are missing and event is the one reported, so the
  // arguments are read in that order. An array counts as having no keys: its first element is not
  // taken as the event.
  const std::vector<Case> cases = {
      {"plugin:event|listen", Json::object(),
       "invalid args `event` for command `plugin:event|listen`: command plugin:event|listen missing required key "
       "event"},
      {"plugin:event|listen", Json::array({"e", 1}),
       "invalid args `event` for command `plugin:event|listen`: command plugin:event|listen missing required key "
       "event"},
      {"plugin:event|listen",
       {{"event", 5}, {"handler", 1}},
       "invalid args `event` for command `plugin:event|listen`: invalid type: integer `5`, expected a string"},
      {"plugin:event|listen",
       {{"event", "e"}},
       "invalid args `handler` for command `plugin:event|listen`: command plugin:event|listen missing required key "
       "handler"},
      {"plugin:event|listen",
       {{"event", "e"}, {"handler", nullptr}},
       "invalid args `handler` for command `plugin:event|listen`: invalid type: null, expected i64"},
      {"plugin:event|listen",
       {{"event", "e"}, {"handler", 1.5}},
       "invalid args `handler` for command `plugin:event|listen`: invalid type: floating point `1.5`, expected i64"},
      {"plugin:event|listen",
       {{"event", "e"}, {"handler", "1"}},
       "invalid args `handler` for command `plugin:event|listen`: invalid type: string \"1\", expected i64"},
      // Beyond 64 signed bits: read as it stands, it would become another, negative id.
      {"plugin:event|listen",
       {{"event", "e"}, {"handler", 18446744073709551615ull}},
       "invalid args `handler` for command `plugin:event|listen`: invalid value: integer `18446744073709551615`, "
       "expected i64"},
      {"plugin:event|unlisten",
       {{"event", "e"}, {"handler", 1}},
       "invalid args `eventId` for command `plugin:event|unlisten`: command plugin:event|unlisten missing required "
       "key eventId"},
      // Another window asked for in a wrong way: the calling one is not hidden in its place.
      {"plugin:window|hide",
       {{"label", 5}},
       "invalid args `label` for command `plugin:window|hide`: invalid type: integer `5`, expected a string"},
  };
  for (const Case& c : cases) {
    // A new rig for each case, so that the count and the log start empty and an effect can't come
    // from an earlier case.
    RoutingRig rig;
    const core::Answer answer = rig.call("panel", c.command, c.args);
    ASSERT_FALSE(answer.has_value()) << c.command << " " << c.args.dump();
    EXPECT_EQ(answer.error(), c.failure);
    EXPECT_EQ(rig.subscriptions.count("panel"), 0u) << c.args.dump();
    // One entry means that the failure was answered once and that no window was hidden or sent an
    // event.
    EXPECT_EQ(rig.log, std::vector<std::string>{"answer"}) << c.args.dump();
  }
}

// The page's bridge listens and stops listening with these calls; what was sent to the window
// before its page listened is delivered once the page has its answer.
TEST(BridgeRouting, ListenAnswersTheIdThenDeliversWhatWasHeld) {
  RoutingRig rig;
  ASSERT_TRUE(rig.subscriptions.hold("panel", "panel-open", Json("orders")));
  // The handler number the page passes in, 7, comes back as the id of the listener and is the
  // eventId that unlisten takes below.
  EXPECT_EQ(rig.call("panel", "plugin:event|listen", {{"event", "panel-open"}, {"handler", 7}}), Json(7));
  EXPECT_EQ(rig.log, (std::vector<std::string>{"answer", "deliver panel panel-open \"orders\""}));
  EXPECT_TRUE(rig.subscriptions.listens("panel", "panel-open"));

  // A blank in the event name passes the argument check, since it is a string, and is refused
  // afterwards with a text that names no argument.
  EXPECT_EQ(rig.call("panel", "plugin:event|listen", {{"event", "a b"}, {"handler", 8}}),
            core::Answer(std::unexpected("invalid event name")));
  EXPECT_EQ(rig.call("panel", "plugin:event|unlisten", {{"event", "panel-open"}, {"eventId", 7}}), Json(nullptr));
  EXPECT_FALSE(rig.subscriptions.listens("panel", "panel-open"));
}

TEST(BridgeRouting, HideTakesTheNamedWindowOrTheCallingOne) {
  RoutingRig rig;
  // A missing label and a null one both mean the calling window, here panel; a label that is given
  // wins over the caller, so panel can hide main.
  EXPECT_EQ(rig.call("panel", "plugin:window|hide", Json::object()), Json(nullptr));
  EXPECT_EQ(rig.call("panel", "plugin:window|hide", {{"label", nullptr}}), Json(nullptr));
  EXPECT_EQ(rig.call("panel", "plugin:window|hide", {{"label", "main"}}), Json(nullptr));
  EXPECT_EQ(rig.call("panel", "plugin:window|hide", {{"label", "other"}}),
            core::Answer(std::unexpected("no window other")));
  // Three hides come before their answers, and the seventh entry is the lone answer to the unknown
  // window.
  EXPECT_EQ(rig.log, (std::vector<std::string>{"hide panel", "answer", "hide panel", "answer", "hide main", "answer",
                                               "answer"}));
}

// Only our page in our windows reaches any command, and only the granted shell commands.
TEST(BridgeRouting, WhoMayCallWhat) {
  RoutingRig rig;
  std::vector<std::string> handled;
  // The handler returns false for a command it doesn't know and leaves its reply unused; the
  // routing then answers "not found" itself. After true the routing adds no answer of its own.
  rig.routing.set_command_handler(
      [&](std::string_view label, std::string_view command, const Json& args, core::Reply reply) {
        if (command != "open_jobs") return false;
        handled.push_back(std::string(label) + " " + args.dump());
        reply.ok(true);
        return true;
      });
  // "not allowed" comes from the check of page, window and grant; "not found" means that the
  // request passed this check but nothing carries the command out.
  const auto refused = [](std::string_view command) {
    return core::Answer(std::unexpected("Command " + std::string(command) + " not allowed"));
  };
  const auto unknown = [](std::string_view command) {
    return core::Answer(std::unexpected("Command " + std::string(command) + " not found"));
  };

  // A view that shows something else than our page (an error page).
  for (std::string_view page : {"", "about:blank", "kelpo://localhostx/index.html", "http://localhost/"}) {
    // Both commands would be answered for main on our page, so the page alone causes the refusal.
    // The address with localhostx begins like ours and would pass a comparison of prefixes.
    EXPECT_EQ(rig.call("main", "open_jobs", Json::object(), page), refused("open_jobs")) << page;
    EXPECT_EQ(rig.call("main", "plugin:app|version", Json::object(), page), refused("plugin:app|version")) << page;
  }
  EXPECT_TRUE(handled.empty());

  EXPECT_EQ(rig.call("main", "plugin:app|version", Json::object()), Json("0.1.7"));
  // The same command is refused for a window label without grants, although the page is ours.
  EXPECT_EQ(rig.call("other", "plugin:app|version", Json::object()), refused("plugin:app|version"));
  EXPECT_EQ(rig.call("panel", "plugin:window|set_size", Json::object()), refused("plugin:window|set_size"));
  // Granted, but nothing of the page needs it.
  EXPECT_EQ(rig.call("main", "plugin:window|title", Json::object()), unknown("plugin:window|title"));

  EXPECT_EQ(rig.call("panel", "open_jobs", {{"x", 1}}), Json(true));
  EXPECT_EQ(handled, std::vector<std::string>{"panel {\"x\":1}"});
  // Names are compared with their case: open_Jobs reaches the handler, which returns false for it.
  EXPECT_EQ(rig.call("panel", "open_Jobs", Json::object()), unknown("open_Jobs"));
  BridgeRouting without_handler(rig.context, rig.subscriptions, rig.windows);
  std::optional<core::Answer> answer;
  // Routed by hand because call() uses the rig's own routing, which has a handler. Without one, an
  // application command is answered as unknown.
  without_handler.route("main", kOurPage, BridgeRequest{"open_jobs", Json::object()},
                        core::Reply([&](core::Answer a) { answer = std::move(a); }, "unanswered"));
  EXPECT_EQ(answer, unknown("open_jobs"));
}

}  // namespace
}  // namespace kelpo::shell
