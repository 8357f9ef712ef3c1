// The update manifest and the package it names, signed with the key made at the service's start.

#include <cstring>

#include <sodium.h>

#include "routes.hpp"
#include "util.hpp"

namespace kelpo::devservice::routes {
namespace {

std::optional<std::string> from_base64(std::string_view text) {
  // Four characters give three bytes, and the extra three leave room for an incomplete last group:
  // "Zm9v" gets 6 bytes of room and uses 3.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // No characters are set to be ignored, so spaces and line breaks are refused. Given an end
  // pointer, libsodium stops at a foreign character without failing, hence the comparison of end
  // with the end of the text.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

}  // namespace

void update_manifest(Context& ctx) {
  reply_json(ctx.res, 200, ctx.service.updates().manifest(ctx.service.base_url() + "/desktop/updates/package"));
}

void update_package(Context& ctx) {
  ctx.res.status = 200;
  ctx.res.set_content(ctx.service.updates().package(), "application/octet-stream");
}

// {"version", "notes"?: text or null, "pubDate"?, "platform"?, "package"?: Base64,
//  "signature"?: Base64 of a signature file served instead of the service's own,
//  "algorithm"?: "ED" (default) or "Ed"}
void set_update_release(Context& ctx) {
  auto body = json::parse_object(ctx.req.body);
  if (!body) return reply_error(ctx.res, 400, "invalid_request", "A JSON object is required.");
  UpdateRelease release;
  // A missing version or a member of the wrong type throws in the JSON library, and the handler
  // below turns that into a 400 with the library's message.
  try {
    release.version = body->at("version").get<std::string>();
    const auto notes = body->find("notes");
    release.notes =
        notes == body->end() || notes->is_null() ? std::nullopt : std::optional<std::string>(notes->get<std::string>());
    // Without pubDate the release keeps the default that UpdateRelease gives it.
    release.pub_date = body->value("pubDate", release.pub_date);
    release.platform = body->value("platform", "");
    const std::string algorithm = body->value("algorithm", "ED");
    if (algorithm != "ED" && algorithm != "Ed")
      return reply_error(ctx.res, 400, "invalid_request", "algorithm must be ED or Ed.");
    // "ED" sets prehashed and "Ed" clears it; the check above has let nothing else through.
    release.prehashed = algorithm == "ED";
    if (const auto package = body->find("package"); package != body->end()) {
      auto bytes = from_base64(package->get<std::string>());
      if (!bytes) return reply_error(ctx.res, 400, "invalid_request", "package must be Base64.");
      release.package = std::move(*bytes);
    } else {
      release.package = default_update_package();
    }
    if (const auto signature = body->find("signature"); signature != body->end())
      release.signature = signature->get<std::string>();
  } catch (const std::exception& e) {
    return reply_error(ctx.res, 400, "invalid_request", e.what());
  }
  // Reached only when the whole body was read, so a refused request leaves the current release as
  // it was.
  ctx.service.updates().set_release(std::move(release));
  ctx.res.status = 204;
}

}  // namespace kelpo::devservice::routes
