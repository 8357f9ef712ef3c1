#pragma once
// The messages between the page's bridge and the shell: requests carrying the per-run key,
// reply envelopes, and the script that hands each window its label and key.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"
#include "core/seam/reply.hpp"

namespace kelpo::shell {

// The page's origin; requests and navigations are accepted only from and to it.
inline constexpr std::string_view kPageScheme = "kelpo";
inline constexpr std::string_view kPageOrigin = "kelpo://localhost";
inline constexpr std::string_view kMessageHandler = "kelpo";

// Failure texts of the bridge, in English like the router's own.
inline constexpr std::string_view kCommandNotFound = "Command {} not found";
inline constexpr std::string_view kCommandNotAllowed = "Command {} not allowed";
inline constexpr std::string_view kCommandUnanswered = "Command {} was not answered";
inline constexpr std::string_view kBadRequest = "invalid request: {}";

std::string with_name(std::string_view pattern, std::string_view name);

// The largest request message read; the page's requests are far smaller.
inline constexpr std::size_t kMaxBridgeMessage = std::size_t{4} << 20;

struct BridgeRequest {
  std::string command;
  json::Json args;  // as the page sent it; an object for every call of the page's client
};

// Reads one request: {"key": <the run's key>, "cmd": <name>, "args": <value>}. A missing or
// wrong key is refused, and so is a message longer than kMaxBridgeMessage, before it is read.
Result<BridgeRequest> parse_bridge_request(std::string_view message, std::string_view key);

// {"ok":true,"value":…} or {"ok":false,"error":"…"}.
std::string reply_envelope(const core::Answer& answer);

// A fresh random key for this run (64 hex digits from the system's random source).
Result<std::string> new_bridge_key();

// The script that runs just before the bridge in a window's page.
std::string bridge_init_script(std::string_view label, std::string_view key);

// Whether a web view's address is a page of ours.
bool is_page_uri(std::string_view uri);

// Event names as the pages use them: letters, digits, '-', '_', ':' and '/'.
bool is_valid_event_name(std::string_view name);

// The page-side bridge (generated from bridge.js).
std::string_view bridge_script();

}  // namespace kelpo::shell
