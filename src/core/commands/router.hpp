#pragma once
// The one door through which the page reaches the native side: every command by its exact
// name, its arguments read and checked in order, synchronous bodies answered on the main
// thread and the others run as tasks. The rows live in the commands_*.cpp files.

#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "core/seam/app.hpp"
#include "core/seam/command.hpp"
#include "core/seam/reply.hpp"

namespace kelpo::core {

// False when the name is none of the commands (the request is left to the caller).
bool dispatch_command(App& app, std::string_view command, const json::Json& args, Reply reply);

// The whole table, in the order of the page's command list.
std::span<const Command> commands();
// The rows without their bodies.
std::span<const CommandInfo> command_table();

// The table as JSON, for the page's test: {"commands": [{"name", "mode", "built", "args": [{"key",
// "kind"}], "reply"}], "events": [{"name", "window", "payload"}]}, commands in table order; "reply"
// and "payload" are shapes as `json::Shape::to_json` writes them (core/commands/reply_shapes.hpp).
std::string command_table_json();

}  // namespace kelpo::core
