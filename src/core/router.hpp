#pragma once
// The one door through which the page reaches the native side: every command by its exact
// name, its arguments read and checked in order, synchronous bodies answered on the main
// thread and the others run as tasks.

#include <span>
#include <string_view>

#include "base/json.hpp"
#include "core/app.hpp"
#include "core/reply.hpp"

namespace kelpo::core {

inline constexpr std::string_view kNotYetAvailable = "Bu işlem henüz kullanılamıyor.";

// False when the name is none of the commands (the request is left to the caller).
bool dispatch_command(App& app, std::string_view command, const json::Json& args, Reply reply);

enum class ArgKind { text, optional_text, boolean, optional_bool, optional_u32, text_list, storage_mode, record };
enum class Mode { sync, async };

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
};

struct CommandInfo {
  std::string_view name;
  Mode mode;
  std::span<const ArgSpec> args;
  bool built;  // false: the body answers kNotYetAvailable
};

// The whole table, in the order of the page's command list.
std::span<const CommandInfo> command_table();

}  // namespace kelpo::core
