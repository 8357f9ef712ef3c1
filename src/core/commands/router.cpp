/*
 * Joins the four groups of commands into one table, describes that table as JSON and runs a
 * command by its name. The table is built on first use and not changed afterwards; a spawned task
 * relies on this when it keeps a reference to its entry. The JSON joins commands and reply shapes
 * by name and adds the events and the failure prefixes.
 */
#include "core/commands/router.hpp"

#include <algorithm>
#include <vector>

#include "core/commands/commands.hpp"
#include "core/commands/reply_shapes.hpp"
#include "core/storage/storage_switch.hpp"
#include "workspace/folder_search.hpp"

namespace kelpo::core {

using json::Json;

std::span<const Command> commands() {
  static const std::vector<Command> table = [] {
    std::vector<Command> all;
    // Order matters only for a name that occurs twice: dispatch_command takes the first match, so
    // the earlier group would win.
    for (const auto* group : {&core_commands(), &account_commands(), &workspace_commands(), &sync_commands()})
      all.insert(all.end(), group->begin(), group->end());
    return all;
  }();
  return table;
}

std::span<const CommandInfo> command_table() {
  static const std::vector<CommandInfo> infos = [] {
    std::vector<CommandInfo> out;
    for (const auto& c : commands()) out.push_back(c.info);
    return out;
  }();
  return infos;
}

std::string command_table_json() {
  Json commands = Json::array();
  for (const auto& c : command_table()) {
    Json args = Json::array();
    for (const auto& a : c.args) args.push_back(Json{{"key", a.key}, {"kind", arg_kind_name(a.kind)}});
    const json::Shape* reply = reply_shape(c.name);
    commands.push_back(Json{{"name", c.name},
                            {"mode", mode_name(c.mode)},
                            {"built", c.built},
                            {"args", std::move(args)},
                            {"reply", reply ? reply->to_json() : Json(nullptr)}});
  }
  Json events = Json::array();
  for (const auto& e : event_shapes())
    events.push_back(Json{{"name", e.name}, {"window", e.window}, {"payload", e.payload.to_json()}});
  // The failures that carry a signal to the page begin with these.
  Json prefixes = Json{{"confirm", workspace::kConfirmPrefix}, {"settings", kSettingsPrefix}};
  return json::dump_pretty(Json{
             {"commands", std::move(commands)}, {"events", std::move(events)}, {"prefixes", std::move(prefixes)}}) +
         "\n";
}

bool dispatch_command(App& app, std::string_view command, const Json& args, Reply reply) {
  const auto table = commands();
  const auto it = std::find_if(table.begin(), table.end(), [&](const Command& c) { return c.info.name == command; });
  if (it == table.end()) return false;
  const Command& entry = *it;
  if (entry.info.mode == Mode::sync) {
    // The reply is given before this returns. True means only that the name was found; a failure
    // of the command travels in the answer.
    reply.answer(entry.run(app, entry.info, CommandPayload{args, false}));
    return true;
  }
  // The arguments are copied and the reply is moved into the task, as the caller's own may be gone
  // when it runs.
  app.tasks.spawn([&app, &entry, payload = CommandPayload{args, false}, reply = std::move(reply)] {
    reply.answer(entry.run(app, entry.info, payload));
  });
  return true;
}

}  // namespace kelpo::core
