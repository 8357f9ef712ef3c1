/*
 * Guards and shapes what passes between a page and the shell. A random key is made once and handed
 * to the page by the init script; each request must then carry it to be parsed into a command and
 * its arguments, and the answer goes back as a JSON envelope. The functions share no state, so the
 * caller keeps the key and passes it in. The address and event name checks stand apart from that
 * path.
 */
#include "shell/bridge_protocol.hpp"

#include <array>
#include <cerrno>
#include <cstring>

#include <sys/random.h>

#include "base/encoding.hpp"

namespace kelpo::shell {

namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kMaxEventName = 128;

// Compares without stopping at the first difference, so timing tells nothing about the key.
bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Each differing bit is gathered into diff, so it ends at zero only when all bytes match.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

// Replaces the first "{}" only and inserts the name as it is; a pattern without one comes back
// unchanged.
std::string with_name(std::string_view pattern, std::string_view name) {
  std::string out(pattern);
  if (const auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, name);
  return out;
}

Result<BridgeRequest> parse_bridge_request(std::string_view message, std::string_view key) {
  if (message.size() > kMaxBridgeMessage) return fail(with_name(kBadRequest, "message too large"));
  // The page's bridge writes the key as the first member. A message from anyone else is refused
  // on those few bytes, before the main thread spends anything on reading the rest.
  const std::string head = "{\"key\":\"" + std::string(key) + "\"";
  // A message shorter than the head gives a shorter substr, which same_key refuses by its size.
  // The key must come first and without spaces, exactly as written here.
  if (!same_key(message.substr(0, head.size()), head)) return fail(with_name(kBadRequest, "wrong key"));
  auto parsed = json::parse_object(message);
  if (!parsed) return fail(with_name(kBadRequest, parsed.error().detail));
  const json::Json& object = *parsed;
  // The prefix shows only how the text begins, so the value the parser kept for "key" is compared
  // too.
  const auto sent_key = object.find("key");
  if (sent_key == object.end() || !sent_key->is_string() || !same_key(sent_key->get_ref<const std::string&>(), key))
    return fail(with_name(kBadRequest, "wrong key"));
  const auto command = object.find("cmd");
  if (command == object.end() || !command->is_string()) return fail(with_name(kBadRequest, "no command name"));
  BridgeRequest request;
  request.command = command->get<std::string>();
  const auto args = object.find("args");
  // Missing arguments become an empty object; a value of another kind is passed on unchanged, so
  // commands must check its type.
  request.args = args == object.end() ? json::Json::object() : *args;
  return request;
}

std::string reply_envelope(const core::Answer& answer) {
  json::Json envelope = json::Json::object();
  if (answer) {
    envelope["ok"] = true;
    envelope["value"] = *answer;
  } else {
    envelope["ok"] = false;
    envelope["error"] = answer.error();
  }
  return json::dump_compact(envelope);
}

Result<std::string> new_bridge_key() {
  std::array<unsigned char, kKeyBytes> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      // A signal interrupted the call before it gave any bytes, so it is simply repeated.
      if (errno == EINTR) continue;
      return fail("no random key", std::strerror(errno));
    }
    // A call may give fewer bytes than asked: after 20 of 32, the next asks for the remaining 12.
    filled += static_cast<std::size_t>(n);
  }
  std::string key = encoding::hex_lower(bytes);
  // A plain memset on a buffer about to go out of scope could be optimised away; explicit_bzero is
  // not.
  explicit_bzero(bytes.data(), bytes.size());
  return key;
}

std::string bridge_init_script(std::string_view label, std::string_view key) {
  json::Json init = json::Json::object();
  init["label"] = std::string(label);
  init["key"] = std::string(key);
  // Written with ASCII escapes only, so nothing in it can end the script early.
  return "window.__KELPO_INIT__ = " + json::dump_ascii(init) + ";";
}

bool is_page_uri(std::string_view uri) {
  if (!uri.starts_with(kPageOrigin)) return false;
  const std::string_view rest = uri.substr(kPageOrigin.size());
  return rest.empty() || rest.front() == '/';
}

bool is_valid_event_name(std::string_view name) {
  // The limit counts bytes: 128 pass, 129 do not. The explicit ranges below keep the test
  // independent of the locale and refuse non-ASCII letters.
  if (name.empty() || name.size() > kMaxEventName) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == ':' || c == '/';
    if (!ok) return false;
  }
  return true;
}

}  // namespace kelpo::shell
