#pragma once
// The client of the Tolvu object store: the sync engine's store interface over the service's
// HTTP API, for one company. Transfers stream (a download is written piece by piece as it
// arrives, an upload is read from its file while it is sent), nothing is retried and no request
// is ever sent twice; failures are the sync engine's error kinds.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "account/http.hpp"
#include "account/listing_page.hpp"
#include "account/session.hpp"
#include "sync/object_store.hpp"

namespace kelpo::account {

// Bytes read from the source file at a time while an upload is sent.
inline constexpr std::size_t kUploadReadSize = 64 * 1024;
// Characters of the store's error message kept in a failure text.
inline constexpr std::size_t kErrorTextLimit = 160;

class TolvuStore final : public sync::ObjectStore {
 public:
  explicit TolvuStore(TenantClient client);
  ~TolvuStore() override;

  const TenantClient& client() const { return m_client; }

  sync::SyncResult<sync::ObjectPage> list_page(std::string_view prefix, std::uint32_t limit,
                                               const std::optional<std::string>& after, std::stop_token stop) override;
  sync::SyncResult<std::string> download_remote_object(std::string_view key, const std::filesystem::path& destination,
                                                       const sync::ByteProgress& progress,
                                                       std::stop_token stop) override;
  sync::SyncResult<std::string> upload_remote_object(std::string_view key, const std::filesystem::path& source,
                                                     const std::optional<std::string>& if_match,
                                                     const sync::ByteProgress& progress, std::stop_token stop) override;
  sync::SyncResult<void> delete_remote_object(std::string_view key, std::string_view etag,
                                              std::stop_token stop) override;
  void listing_ended() override;

 private:
  // The reader of listing pages keeps its memory from page to page while a listing lasts.
  struct Listing {
    std::mutex mutex;
    ListingPageReader reader;
  };

  TenantClient m_client;
  std::unique_ptr<Listing> m_listing;
};

// The failure of a reply with a failing status, read from its body's "code" and "message".
sync::SyncError parse_object_store_error(const http::Response& reply);

// By the store's reason code (exactly, whatever the status); without a code, 5xx is
// `Unavailable` and anything else a free text.
sync::SyncError object_store_error_kind(std::uint16_t status, std::string_view code, std::string_view message);

// "HTTP <status>: <text>" with the text's control characters dropped, cut after 160 characters
// and trimmed; "HTTP <status>" when nothing is left.
std::string http_error_text(std::uint16_t status, std::string_view text);

// One listing page's JSON, read by a ListingPageReader of its own.
Result<sync::ObjectPage> read_object_page(std::string_view body);

// The reply's entity tag when the client can keep and send it back: not empty, visible ASCII
// and tabs only.
std::optional<std::string> usable_etag(const http::Response& reply);

// The part's file name of an upload: the key after its last "/".
std::string upload_file_name(std::string_view key);

}  // namespace kelpo::account
