#include "shell/bridge_routing.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "core/seam/command_args.hpp"

namespace kelpo::shell {

namespace {

using core::CommandArgs;

// One call of a shell command: the calling window, its arguments and what the command reaches.
struct ShellCall {
  const ShellContext& context;
  Subscriptions& subscriptions;
  BridgeWindows& windows;
  std::string_view label;
  const CommandArgs& args;
  const core::Reply& reply;
};

// A body reads its arguments with the commands' own reader, first to last, so a wrong one is
// answered as a command's is ("invalid args `{}` for command `{}`: {}") and nothing is done. It
// answers a success itself; a failure it returns is answered for it.
using ShellBody = Result<void, std::string> (*)(const ShellCall&);

Result<void, std::string> app_version(const ShellCall& call) {
  call.reply.ok(call.context.config.version);
  return {};
}

Result<void, std::string> event_listen(const ShellCall& call) {
  const std::string event = TRY(call.args.text("event"));
  const std::int64_t handler = TRY(call.args.integer("handler"));
  if (!is_valid_event_name(event)) return std::unexpected(std::string(kBadEvent));
  if (!call.subscriptions.add(call.label, event, handler)) return std::unexpected(std::string(kTooManyListeners));
  call.reply.ok(handler);
  // What was held for the window until its page listened follows the answer.
  if (auto held = call.subscriptions.take_held(call.label, event)) call.windows.deliver_event(call.label, event, *held);
  return {};
}

Result<void, std::string> event_unlisten(const ShellCall& call) {
  const std::string event = TRY(call.args.text("event"));
  const std::int64_t id = TRY(call.args.integer("eventId"));
  if (!is_valid_event_name(event)) return std::unexpected(std::string(kBadEvent));
  call.subscriptions.remove(call.label, event, id);
  call.reply.ok(nullptr);
  return {};
}

// The window named by `label`, or the calling one.
Result<void, std::string> window_hide(const ShellCall& call) {
  const std::string target = TRY(call.args.optional_text("label")).value_or(std::string(call.label));
  if (!call.windows.hide_window(target)) return std::unexpected(with_name(kNoWindow, target));
  call.reply.ok(nullptr);
  return {};
}

struct ShellCommand {
  std::string_view name;
  ShellBody body;
};

// The granted shell commands that do something; any other granted one is answered as unknown.
constexpr std::array kShellCommands{
    ShellCommand{"plugin:app|version", &app_version},
    ShellCommand{"plugin:event|listen", &event_listen},
    ShellCommand{"plugin:event|unlisten", &event_unlisten},
    ShellCommand{"plugin:window|hide", &window_hide},
};

}  // namespace

void BridgeRouting::route(std::string_view label, std::string_view page_uri, BridgeRequest request, core::Reply reply) {
  // Only our own page may call; navigation elsewhere is refused, so this holds unless the view
  // shows an error page.
  if (!is_page_uri(page_uri)) {
    reply.fail(with_name(kCommandNotAllowed, request.command));
    return;
  }
  if (request.command.starts_with("plugin:")) {
    shell_command(label, std::move(request), reply);
    return;
  }
  if (!m_command_handler || !m_command_handler(label, request.command, request.args, reply))
    reply.fail(with_name(kCommandNotFound, request.command));
}

void BridgeRouting::shell_command(std::string_view label, BridgeRequest request, const core::Reply& reply) {
  const std::string& command = request.command;
  if (!m_context.permissions.allows(label, command, /*from_embedded_page=*/true)) {
    reply.fail(with_name(kCommandNotAllowed, command));
    return;
  }
  const auto found = std::ranges::find(kShellCommands, command, &ShellCommand::name);
  if (found == kShellCommands.end()) {
    reply.fail(with_name(kCommandNotFound, command));
    return;
  }
  const core::CommandPayload payload{std::move(request.args)};
  const CommandArgs args(command, payload);
  auto done = found->body({m_context, m_subscriptions, m_windows, label, args, reply});
  if (!done) reply.fail(std::move(done).error());
}

}  // namespace kelpo::shell
