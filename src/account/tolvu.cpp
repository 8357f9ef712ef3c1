/*
 * Implements the remote object store over signed HTTP requests: listing, download, upload and
 * delete. Each operation builds a request, adds the tenant header and sends it through
 * send_signed, then turns session failures, error replies and unreadable answers into a SyncError.
 * Entity tags tie the operations together: downloads and uploads return one, and uploads and
 * deletes send one back as a condition. A download is streamed into its file through a sink chosen
 * from the reply's head. The listing reader is shared between calls and guarded by a mutex.
 */
#include "account/tolvu.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "account/endpoints.hpp"
#include "account/listing_page.hpp"
#include "account/multipart.hpp"
#include "base/fileio.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

namespace kelpo::account {
namespace {

using sync::SyncError;
using sync::SyncErrorKind;

std::unexpected<SyncError> failure(SyncErrorKind kind, std::string detail) {
  return std::unexpected(SyncError(kind, std::move(detail)));
}

// A session that has ended asks for a new sign-in; every other failure to get or renew the
// token, and a request without a reply, is a passing unavailability.
std::unexpected<SyncError> from_session(const SessionFailure& f) {
  const auto kind =
      f.kind == SessionFailure::Kind::session_ended ? SyncErrorKind::SessionExpired : SyncErrorKind::Unavailable;
  // The text of a session failure serves as the detail. For a request without a reply, the
  // technical cause is used instead of the user text.
  if (f.kind != SessionFailure::Kind::no_reply) return failure(kind, f.text);
  return failure(kind,
                 f.detail.empty() ? "no reply from the object store" : "no reply from the object store: " + f.detail);
}

// A condition on an entity tag. An empty tag is no entity tag at all; the HTTP library would
// drop the header and the request would no longer be conditional, so it is refused here.
void add_condition(http::Request& request, const char* name, std::string_view etag) {
  // Setting the error and returning keeps the request from going on as an unconditional one.
  if (etag.empty()) {
    request.set_error(std::string(name) + " without an entity tag");
    return;
  }
  request.header(name, std::string(etag));
}

// The error_code overload does not throw, and its result is dropped so that the caller can still
// report the failure that led to the clean-up.
void remove_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

// The target file of a download, opened once the reply's head shows a usable answer.
struct DownloadTarget {
  // Set by the sink or its choice and read by download_remote_object after the send, since a sink
  // can only answer true or false.
  enum class Problem { none, no_etag, cannot_create, write_failed };

  DownloadTarget(const std::filesystem::path& p, const sync::ByteProgress& on_progress)
      : path(p), progress(on_progress) {}
  // Not copyable: it owns the descriptor, and the sink it hands out holds its address.
  DownloadTarget(const DownloadTarget&) = delete;
  DownloadTarget& operator=(const DownloadTarget&) = delete;

  // References to the caller's arguments, so the target must not outlive the download call.
  const std::filesystem::path& path;
  const sync::ByteProgress& progress;
  int fd = -1;
  Problem problem = Problem::none;
  bool disk_full = false;  // the write failed for want of room
  std::string cause;
  std::string etag;
  std::uint64_t written = 0;

  // Covers the returns that did not call close(). It does not remove a partial file;
  // download_remote_object does that.
  ~DownloadTarget() {
    if (fd >= 0) ::close(fd);
  }

  http::BodySink choose(const http::Response& head) {
    if (head.status != 200) return {};  // an error body, read into memory
    // Checked before the open, because O_TRUNC empties an existing file: a reply without a usable
    // tag leaves the destination untouched.
    auto tag = usable_etag(head);
    if (!tag) return refuse(Problem::no_etag, "the reply has no usable ETag");
    etag = std::move(*tag);
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
      return refuse(Problem::cannot_create, fmt::format("cannot create {}: {}", path.string(), std::strerror(errno)));
    // The sink captures `this`, so the target must stay in place until the whole body has been
    // received.
    return [this](std::string_view piece) {
      if (!fileio::write_all(fd, piece)) {
        problem = Problem::write_failed;
        // A used-up disk quota (EDQUOT) counts as a full disk, just like ENOSPC.
        disk_full = errno == ENOSPC || errno == EDQUOT;
        cause = fmt::format("writing {} failed: {}", path.string(), std::strerror(errno));
        return false;
      }
      written += piece.size();
      // Reports the running total, not the size of the piece: two pieces of 10 bytes give 10, then
      // 20.
      if (progress) progress(written);
      return true;
    };
  }

  // The returned sink rejects the first piece, which stops the body. The problem is recorded at
  // once, so it is noticed even when the body is empty and the sink is not called.
  http::BodySink refuse(Problem p, std::string why) {
    problem = p;
    cause = std::move(why);
    return [](std::string_view) { return false; };
  }

  // Closes the file; false when the last writes did not reach it.
  bool close() {
    // The descriptor is set to -1 first, so the destructor cannot close the same number again
    // after it may have been reused. The result matters because some file systems report a failed
    // write only on close.
    const int rc = ::close(std::exchange(fd, -1));
    if (rc != 0) cause = fmt::format("closing {} failed: {}", path.string(), std::strerror(errno));
    return rc == 0;
  }
};

}  // namespace

// --- Error replies -----------------------------------------------------------------------

std::string http_error_text(std::uint16_t status, std::string_view text) {
  // The limit counts kept code points, not bytes, so a character of several bytes is not cut in
  // half. Dropped control characters do not count.
  std::string kept;
  std::size_t count = 0;
  std::size_t pos = 0;
  // Invalid UTF-8 is repaired first, so the loop below walks over well-formed text.
  const std::string valid = text::is_valid_utf8(text) ? std::string(text) : text::to_utf8_lossy(text);
  const std::string_view s = valid;
  while (pos < s.size() && count < kErrorTextLimit) {
    const std::size_t start = pos;
    const char32_t cp = text::next_code_point(s, pos);
    // Drops the control characters, line breaks included, without putting a space in their place:
    // status 400 with "a\nb" gives "HTTP 400: ab".
    if (cp < 32 || (cp >= 127 && cp <= 159)) continue;
    kept.append(s.substr(start, pos - start));
    ++count;
  }
  const std::string_view trimmed = text::trim_unicode_space(kept);
  // Tested after the trimming, so a text of only spaces or control characters gives the bare
  // status.
  if (trimmed.empty()) return fmt::format("HTTP {}", status);
  return fmt::format("HTTP {}: {}", status, trimmed);
}

// A known code decides the kind whatever the status. Without a code, a 5xx status means
// Unavailable and other statuses show the message. An unknown code is shown with its message even
// for a 5xx: 409, "locked" and "Busy" give "HTTP 409: locked Busy".
SyncError object_store_error_kind(std::uint16_t status, std::string_view code, std::string_view message) {
  struct Known {
    std::string_view code;
    SyncErrorKind kind;
  };
  static constexpr Known kKnown[] = {
      {"precondition_failed", SyncErrorKind::ChangedRemotely},
      {"file_too_large", SyncErrorKind::FileTooLarge},
      {"quota_exceeded", SyncErrorKind::QuotaExceeded},
      {"quota_unavailable", SyncErrorKind::StorageRightUnavailable},
      {"invalid_path", SyncErrorKind::InvalidPath},
      {"access_unavailable", SyncErrorKind::Unavailable},
      {"forbidden", SyncErrorKind::Forbidden},
      {"not_found", SyncErrorKind::NotFound},
  };
  const std::string detail = fmt::format("object store answered {} {}", status, code);
  for (const auto& known : kKnown)
    if (code == known.code) return SyncError(known.kind, detail);
  if (code.empty()) {
    if (status >= 500 && status <= 599) return SyncError(SyncErrorKind::Unavailable, detail);
    return SyncError::other(http_error_text(status, message), detail);
  }
  return SyncError::other(http_error_text(status, fmt::format("{} {}", code, message)), detail);
}

// A body that is incomplete or not a JSON object leaves code and message empty, so the status
// alone decides: a bare 503 is Unavailable, while a bare 404 becomes the text "HTTP 404" and not
// NotFound.
SyncError parse_object_store_error(const http::Response& reply) {
  std::string code;
  std::string message;
  if (reply.body_complete()) {
    if (auto value = json::parse_strict(reply.body.reveal()); value && value->is_object()) {
      if (auto it = value->find("code"); it != value->end() && it->is_string()) code = it->get<std::string>();
      if (auto it = value->find("message"); it != value->end() && it->is_string()) message = it->get<std::string>();
    }
  }
  return object_store_error_kind(reply.status, code, message);
}

// --- Listing -----------------------------------------------------------------------------

std::optional<std::string> usable_etag(const http::Response& reply) {
  // The tag is kept as received, quotes included, because it goes back unchanged in an If-Match
  // header. Only tab and the bytes 32 to 126 are accepted.
  auto etag = reply.header("etag");
  if (!etag || etag->empty()) return std::nullopt;
  for (char ch : *etag) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 32 || c > 126)) return std::nullopt;
  }
  return std::string(*etag);
}

// Uses a reader of its own for one body, apart from the shared reader of list_page.
Result<sync::ObjectPage> read_object_page(std::string_view body) { return ListingPageReader().read(body); }

TolvuStore::TolvuStore(TenantClient client) : m_client(std::move(client)), m_listing(std::make_unique<Listing>()) {}

TolvuStore::~TolvuStore() = default;

void TolvuStore::listing_ended() {
  // The lock keeps the release from running while list_page is reading a body with the same
  // reader.
  const std::lock_guard lock(m_listing->mutex);
  m_listing->reader.release();
}

sync::SyncResult<sync::ObjectPage> TolvuStore::list_page(std::string_view prefix, std::uint32_t limit,
                                                         const std::optional<std::string>& after,
                                                         std::stop_token stop) {
  http::Request request = new_request(*m_client.client, http::Method::get, objects_url(*m_client.client));
  request.query("prefix", std::string(prefix)).query("limit", std::to_string(limit));
  // Sent only when given; without it the request carries just the prefix and the limit.
  if (after) request.query("after", *after);
  add_tenant_header(request, m_client.tenant_id);
  auto reply = send_signed(*m_client.client, std::move(request), std::move(stop));
  if (!reply) return from_session(reply.error());
  if (reply->status != 200) return std::unexpected(parse_object_store_error(*reply));
  // Checked before the general incomplete case, so that the caller gets the cause answer_too_large
  // and not just an unavailability.
  if (reply->body_failure == http::BodyFailure::too_large)
    return std::unexpected(sync::SyncError::with_cause(
        SyncErrorKind::Unavailable, sync::SyncError::Cause::answer_too_large, "listing body: " + reply->detail));
  if (!reply->body_complete()) return failure(SyncErrorKind::Unavailable, "listing body: " + reply->detail);
  // The lock is held only while the body is read, not during the request, so parallel listings
  // wait for each other only here.
  Result<sync::ObjectPage> page = [&] {
    const std::lock_guard lock(m_listing->mutex);
    return m_listing->reader.read(reply->body.reveal());
  }();
  if (!page) return failure(SyncErrorKind::Unavailable, "listing unreadable: " + page.error().detail);
  return std::move(*page);
}

// --- Transfers ---------------------------------------------------------------------------

sync::SyncResult<std::string> TolvuStore::download_remote_object(std::string_view key,
                                                                 const std::filesystem::path& destination,
                                                                 const sync::ByteProgress& progress,
                                                                 std::stop_token stop) {
  http::Request request = new_request(*m_client.client, http::Method::get, object_url(*m_client.client));
  request.query("path", std::string(key));
  // Set on this request alone; listings and deletes do not set a time-out here.
  request.timeout(http::kTransferTimeout);
  add_tenant_header(request, m_client.tenant_id);

  // Declared before the send, as both the chooser and the sink refer to it. Once the file is open
  // its old content is gone, and a failed transfer removes it, so the destination must be a path
  // whose content may be lost.
  DownloadTarget target{destination, progress};
  const http::SinkChooser choose = [&target](const http::Response& head) { return target.choose(head); };
  auto reply = send_signed(*m_client.client, std::move(request), std::move(stop), choose);
  if (!reply) return from_session(reply.error());
  if (reply->status != 200) return std::unexpected(parse_object_store_error(*reply));

  using Problem = DownloadTarget::Problem;
  // Examined before body_complete(), because a sink that stops the body can leave it incomplete
  // too, and a local disk error would then pass for an Unavailable download. In the first two
  // cases no file was opened, so nothing is removed.
  switch (target.problem) {
    case Problem::no_etag:
      return failure(SyncErrorKind::Unavailable, target.cause);
    case Problem::cannot_create:
      return failure(SyncErrorKind::LocalIo, target.cause);
    case Problem::write_failed:
      target.close();
      remove_quietly(destination);
      if (target.disk_full)
        return std::unexpected(
            sync::SyncError::with_cause(SyncErrorKind::LocalIo, sync::SyncError::Cause::disk_full, target.cause));
      return failure(SyncErrorKind::LocalIo, target.cause);
    case Problem::none:
      break;
  }
  if (!reply->body_complete()) {
    // The connection broke, the time-out passed or the caller stopped waiting.
    target.close();
    // A partial file must not be left where it could be taken for the whole object.
    remove_quietly(destination);
    return failure(SyncErrorKind::Unavailable, "download body: " + reply->detail);
  }
  // Closed explicitly before success is reported, so the tag is returned only for a file whose
  // last writes were accepted.
  if (!target.close()) {
    remove_quietly(destination);
    return failure(SyncErrorKind::LocalIo, target.cause);
  }
  return std::move(target.etag);
}

// The part after the last slash: "a/b.txt" and "b.txt" both give "b.txt", and a key ending in a
// slash gives an empty name.
std::string upload_file_name(std::string_view key) {
  const auto slash = key.rfind('/');
  return std::string(slash == std::string_view::npos ? key : key.substr(slash + 1));
}

sync::SyncResult<std::string> TolvuStore::upload_remote_object(std::string_view key,
                                                               const std::filesystem::path& source,
                                                               const std::optional<std::string>& if_match,
                                                               const sync::ByteProgress& progress,
                                                               std::stop_token stop) {
  // The file is opened and measured before anything is asked of the service.
  auto file = http::SourceFile::open(source);
  if (!file) return failure(SyncErrorKind::LocalIo, file.error().describe());
  // A file of exactly kMaxUploadBytes still goes through.
  if ((*file)->size() > sync::kMaxUploadBytes)
    return failure(SyncErrorKind::FileTooLarge, fmt::format("{} has {} bytes", source.string(), (*file)->size()));

  // Stays null when the caller wants no progress.
  auto shared_progress = progress ? std::make_shared<const http::ReadProgress>(progress) : nullptr;
  // Takes over the opened file, so `file` must not be used after this.
  http::MultipartBody body =
      http::multipart_file_body(http::random_boundary(), "file", upload_file_name(key), "application/octet-stream",
                                std::move(*file), std::move(shared_progress), kUploadReadSize);
  http::Request request = new_request(*m_client.client, http::Method::put, object_url(*m_client.client));
  request.query("path", std::string(key));
  request.timeout(http::kTransferTimeout);
  // With a tag, the upload replaces only that version of the object. Without one, "If-None-Match:
  // *" lets it create the object only where none exists. An empty tag puts the request in error;
  // it does not count as absent.
  add_condition(request, if_match ? "If-Match" : "If-None-Match", if_match ? std::string_view(*if_match) : "*");
  request.stream(std::move(body.content_type), std::move(body.source));
  add_tenant_header(request, m_client.tenant_id);

  auto reply = send_signed(*m_client.client, std::move(request), std::move(stop));
  if (!reply) return from_session(reply.error());
  if (reply->status != 200) return std::unexpected(parse_object_store_error(*reply));
  auto etag = usable_etag(*reply);
  // The service has already answered 200 here, so the object may be stored although the call
  // fails.
  if (!etag) return failure(SyncErrorKind::Unavailable, "the upload's reply has no usable ETag");
  return std::move(*etag);
}

sync::SyncResult<void> TolvuStore::delete_remote_object(std::string_view key, std::string_view etag,
                                                        std::stop_token stop) {
  http::Request request = new_request(*m_client.client, http::Method::del, object_url(*m_client.client));
  request.query("path", std::string(key));
  // The tag is mandatory, so only the version the caller knows is deleted.
  add_condition(request, "If-Match", etag);
  add_tenant_header(request, m_client.tenant_id);
  auto reply = send_signed(*m_client.client, std::move(request), std::move(stop));
  if (!reply) return from_session(reply.error());
  // Both 200 and 204 count as deleted. An object that is already gone is not a success: the code
  // not_found comes back as NotFound.
  if (reply->status != 200 && reply->status != 204) return std::unexpected(parse_object_store_error(*reply));
  return {};
}

}  // namespace kelpo::account
