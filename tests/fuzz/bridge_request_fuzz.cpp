// A page's request as the shell reads it, and the command arguments read from it. The input
// reaches the argument readers both inside a request with the run's key and as a bare value.

#include "core/seam/command_args.hpp"
#include "fuzz.hpp"
#include "shell/bridge_protocol.hpp"

using namespace kelpo;

namespace {

// The run's key the corpus's requests carry.
const std::string kKey(64, 'a');

void read_every_kind(const core::CommandPayload& payload) {
  const core::CommandArgs args("fuzz_command", payload);
  for (std::string_view key : {"a", "tenantId", "enabled", "names", "target", "input", "customerPage", "job"}) {
    (void)args.text(key);
    (void)args.optional_text(key);
    (void)args.boolean(key);
    (void)args.optional_bool(key);
    (void)args.optional_u32(key);
    (void)args.text_list(key);
    (void)args.storage_mode(key);
    (void)args.record(key);
  }
  if (payload.value.is_object())
    for (const auto& [key, member] : payload.value.items()) (void)core::describe_unexpected(member);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view message = fuzz::text(data, size);
  if (auto request = shell::parse_bridge_request(message, kKey)) {
    read_every_kind(core::CommandPayload{request->args, false});
  } else {
    FUZZ_CHECK(request.error().text.starts_with("invalid request: "));
  }
  if (auto value = json::parse_strict(message)) read_every_kind(core::CommandPayload{std::move(*value), false});
  read_every_kind(core::CommandPayload{json::Json::object(), true});
  return 0;
}
