// The object store of one company: list, download, upload (multipart, conditional) and delete.

#include <cerrno>
#include <charconv>

#include <fcntl.h>
#include <unistd.h>

#include "multipart.hpp"
#include "routes.hpp"
#include "util.hpp"

namespace kelpo::devservice::routes {
namespace {

using json::Json;

constexpr std::uint64_t kLargestObject = 536'870'912;
constexpr std::size_t kDefaultPage = 500;
constexpr std::size_t kLargestPage = 1000;

// The object key of the query, or an error reply.
std::optional<std::string> object_key(Context& ctx) {
  std::string key = ctx.req.get_param_value("path");
  if (!ObjectStore::is_valid_key(key)) {
    reply_error(ctx.res, 400, "invalid_path", "The object path is not valid.");
    return std::nullopt;
  }
  return key;
}

std::uint64_t company_quota(DevService& service, std::string_view tenant) {
  auto lock = service.records().lock();
  const Json* company = service.records().company(tenant);
  return company ? company->value("quotaBytes", std::uint64_t{0}) : 0;
}

// An early refusal leaves the body unread; the connection must not be used again.
void refuse(Context& ctx, int status, std::string_view code, std::string_view message = {}) {
  ctx.res.set_header("Connection", "close");
  reply_error(ctx.res, status, code, message);
}

}  // namespace

void list_objects(Context& ctx) {
  std::size_t limit = kDefaultPage;
  if (ctx.req.has_param("limit")) {
    const std::string text = ctx.req.get_param_value("limit");
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), limit);
    if (ec != std::errc() || end != text.data() + text.size() || limit == 0 || limit > kLargestPage)
      return reply_error(ctx.res, 400, "invalid_request", "limit must be 1 to 1000.");
  }
  auto page = ctx.service.objects().list(ctx.tenant_id, ctx.req.get_param_value("prefix"),
                                         ctx.req.get_param_value("after"), limit);
  // Written as it goes rather than built as a tree first: a job's listing of 10,000 objects is
  // 20 of these pages, and the tree cost more than all the rest of a request.
  std::string body;
  body.reserve(64 + page.items.size() * 192);
  body += "{\"items\":[";
  for (std::size_t i = 0; i < page.items.size(); ++i) {
    const auto& object = page.items[i];
    body += i == 0 ? "{\"path\":" : ",{\"path\":";
    json::append_string(body, object.key);
    body += ",\"etag\":";
    json::append_string(body, object.etag);
    body += ",\"size\":";
    body += std::to_string(object.size);
    body += ",\"modifiedAt\":";
    json::append_string(body, object.modified);
    body += '}';
  }
  body += "],\"hasMore\":";
  body += page.has_more ? "true" : "false";
  body += ",\"next\":";
  if (page.next)
    json::append_string(body, *page.next);
  else
    body += "null";
  body += '}';
  ctx.res.status = 200;
  ctx.res.set_content(std::move(body), "application/json; charset=utf-8");
}

void get_object(Context& ctx) {
  auto key = object_key(ctx);
  if (!key) return;
  auto found = ctx.service.objects().find(ctx.tenant_id, *key);
  if (!found) return reply_error(ctx.res, 404, "not_found", "No such object.");
  // Opened now: an upload that replaces the object meanwhile does not change this reply.
  const int fd = ::open(found->second.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return reply_error(ctx.res, 500, "internal_error");
  auto file = std::shared_ptr<int>(new int(fd), [](int* p) {
    ::close(*p);
    delete p;
  });
  ctx.res.status = 200;
  ctx.res.set_header("ETag", found->first.etag);
  ctx.res.set_content_provider(
      found->first.size, "application/octet-stream", [file](size_t offset, size_t length, httplib::DataSink& sink) {
        char buffer[64 * 1024];
        const ssize_t n = ::pread(*file, buffer, std::min(length, sizeof buffer), static_cast<off_t>(offset));
        if (n <= 0) return false;
        return sink.write(buffer, static_cast<size_t>(n));
      });
}

void put_object(Context& ctx) {
  auto key = object_key(ctx);
  if (!key) return ctx.res.set_header("Connection", "close");
  std::optional<std::string> if_match;
  if (ctx.req.has_header("If-Match")) if_match = ctx.req.get_header_value("If-Match");
  const bool if_none_match = ctx.req.get_header_value("If-None-Match") == "*";
  if (!if_match && !if_none_match)
    return refuse(ctx, 428, "precondition_required", "If-Match or If-None-Match: * is required.");
  if (ctx.req.get_header_value_count("Content-Length") &&
      ctx.req.get_header_value<std::uint64_t>("Content-Length") > kLargestObject + 64 * 1024)
    return refuse(ctx, 413, "file_too_large");
  auto boundary = multipart_boundary(ctx.req.get_header_value("Content-Type"));
  if (!boundary) return refuse(ctx, 400, "invalid_request", "A multipart body is required.");

  auto upload = ctx.service.objects().begin_upload(ctx.tenant_id);
  if (!upload) return refuse(ctx, 500, "internal_error");
  bool too_large = false;
  SinglePartReader part(*boundary, [&](std::string_view data) {
    if (upload->size() + data.size() > kLargestObject) {
      too_large = true;
      return false;
    }
    return upload->write(data);
  });
  // The HTTP library's own multipart parser looks for the boundary byte by byte, which made it
  // the slowest part of a large upload. It chooses that parser by the content type, so the type
  // is read above and set aside for the raw read here.
  auto& headers = const_cast<httplib::Headers&>(ctx.req.headers);
  auto [first, last] = headers.equal_range("Content-Type");
  for (auto it = first; it != last; ++it) it->second = "application/octet-stream";
  const bool read = (*ctx.reader)([&](const char* data, size_t length) { return part.feed({data, length}); });
  if (too_large) return refuse(ctx, 413, "file_too_large");
  if (!read || !part.finish() || part.name() != "file")
    return refuse(ctx, 400, "invalid_request", "One part named file is required.");

  std::string etag;
  switch (ctx.service.objects().commit(ctx.tenant_id, *key, std::move(*upload), if_match, if_none_match,
                                       company_quota(ctx.service, ctx.tenant_id), &etag)) {
    case ObjectStore::Outcome::done:
      ctx.res.set_header("ETag", etag);
      return reply_json(ctx.res, 200, {{"path", *key}, {"etag", etag}});
    case ObjectStore::Outcome::precondition_failed:
      return reply_error(ctx.res, 412, "precondition_failed", "The object changed.");
    case ObjectStore::Outcome::quota_exceeded:
      return reply_error(ctx.res, 507, "quota_exceeded", "The company's storage is full.");
    default:
      return reply_error(ctx.res, 500, "internal_error");
  }
}

void delete_object(Context& ctx) {
  auto key = object_key(ctx);
  if (!key) return;
  if (!ctx.req.has_header("If-Match"))
    return reply_error(ctx.res, 428, "precondition_required", "If-Match is required.");
  switch (ctx.service.objects().remove(ctx.tenant_id, *key, ctx.req.get_header_value("If-Match"))) {
    case ObjectStore::Outcome::done:
      ctx.res.status = 204;
      return;
    case ObjectStore::Outcome::not_found:
      return reply_error(ctx.res, 404, "not_found", "No such object.");
    case ObjectStore::Outcome::precondition_failed:
      return reply_error(ctx.res, 412, "precondition_failed", "The object changed.");
    default:
      return reply_error(ctx.res, 500, "internal_error");
  }
}

}  // namespace kelpo::devservice::routes
