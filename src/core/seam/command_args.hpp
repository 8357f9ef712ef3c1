#pragma once
// Reading a command's page arguments from its JSON argument object. A failure is the English
// text the shell answers before any body runs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "sync/storage_mode.hpp"

namespace kelpo::core {

using sync::StorageMode;

// The request's payload: a JSON value, or raw bytes (which carry no members).
struct CommandPayload {
  json::Json value = json::Json::object();
  bool bytes = false;
};

class CommandArgs {
 public:
  CommandArgs(std::string_view command, const CommandPayload& payload) : m_command(command), m_payload(payload) {}

  Result<std::string, std::string> text(std::string_view key) const;
  Result<std::optional<std::string>, std::string> optional_text(std::string_view key) const;
  Result<bool, std::string> boolean(std::string_view key) const;
  Result<std::optional<bool>, std::string> optional_bool(std::string_view key) const;
  Result<std::optional<std::uint32_t>, std::string> optional_u32(std::string_view key) const;
  // A whole number that fits 64 signed bits (the ids of the shell's event listeners).
  Result<std::int64_t, std::string> integer(std::string_view key) const;
  Result<std::vector<std::string>, std::string> text_list(std::string_view key) const;
  Result<StorageMode, std::string> storage_mode(std::string_view key) const;
  // A record: the member's JSON object (or array of members), for the command's own reader.
  Result<json::Json, std::string> record(std::string_view key) const;

  // "invalid args `{key}` for command `{command}`: {reason}"
  std::string invalid(std::string_view key, std::string_view reason) const;

 private:
  // The member, or a failure for bytes payloads and (when required) absent members.
  Result<const json::Json*, std::string> member(std::string_view key, bool required) const;

  std::string m_command;
  const CommandPayload& m_payload;
};

// The JSON reader's description of a value of the wrong kind, e.g.
// "invalid type: floating point `2.0`, expected u32".
std::string describe_unexpected(const json::Json& value);

}  // namespace kelpo::core
