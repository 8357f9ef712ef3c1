#pragma once
// Small helpers of the dev service.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <httplib.h>

#include "base/error.hpp"
#include "base/json.hpp"

namespace kelpo::devservice {

// Bytes from the system's random source.
std::string random_bytes(std::size_t count);
std::string random_hex(std::size_t bytes, bool upper = false);

std::int64_t unix_now();

std::string html_escape(std::string_view text);

// A JSON reply.
void reply_json(httplib::Response& res, int status, const json::Json& body);
// An error reply in the service's shape: {"code": …, "message": …}.
void reply_error(httplib::Response& res, int status, std::string_view code, std::string_view message = {});
void reply_html(httplib::Response& res, int status, std::string_view title, std::string_view body_html);

// Writes a file readable by its owner only, through a temporary and a rename.
Result<void> write_private_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace kelpo::devservice
