#pragma once
// The failure value of the sync engine and of the object-store client. Self-contained so that
// the service client can use it without the rest of the engine.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace kelpo::sync {

// The message of `InvalidPath`, and the pass's error row for a name it refuses to sync.
inline constexpr std::string_view kInvalidPathText = "Geçersiz dosya adı.";
// The message of `SessionExpired`; the sign-in's own text for a session the service ended.
inline constexpr std::string_view kSessionEndedText = "Oturum sona erdi. Yeniden giriş yapın.";

// Twelve kinds with fixed messages, in this order; `Other` carries a free text instead.
enum class SyncErrorKind : std::uint8_t {
  ChangedRemotely,
  FileTooLarge,
  QuotaExceeded,
  StorageRightUnavailable,
  InvalidPath,
  Unavailable,
  SessionExpired,
  Forbidden,
  NotFound,
  Rejected,
  LocalIo,
  StateWriteFailed,
  Other,
};

class SyncError {
 public:
  SyncError() = default;
  // `detail` is the technical cause, for the diagnostics log only; it is never shown.
  explicit SyncError(SyncErrorKind kind, std::string detail = {});
  static SyncError other(std::string text, std::string detail = {});

  // Causes that a kind's fixed text would misstate; each has a text of its own.
  enum class Cause : std::uint8_t {
    none,
    disk_full,         // LocalIo: a download found no room on the disk
    too_many_objects,  // Unavailable: a listing holds more objects than the engine takes
    answer_too_large,  // Unavailable: the service sent a listing page larger than a reply may be
  };
  static SyncError with_cause(SyncErrorKind kind, Cause cause, std::string detail = {});
  Cause cause() const { return m_cause; }

  SyncErrorKind kind() const { return m_kind; }
  // The free text of `Other`; empty for the fixed kinds.
  const std::string& text() const { return m_text; }
  const std::string& detail() const { return m_detail; }

  // The kind used wherever failures are sorted: `Other` counts as `Rejected`.
  SyncErrorKind sorted_kind() const { return m_kind == SyncErrorKind::Other ? SyncErrorKind::Rejected : m_kind; }
  // Ends the pass and the engine instead of becoming an error row.
  bool is_fatal() const;

  friend bool operator==(const SyncError& a, const SyncError& b) {
    return a.m_kind == b.m_kind && a.m_text == b.m_text && a.m_cause == b.m_cause;
  }

 private:
  SyncErrorKind m_kind = SyncErrorKind::Unavailable;
  Cause m_cause = Cause::none;
  std::string m_text;
  std::string m_detail;
};

template <class T>
using SyncResult = std::expected<T, SyncError>;

// The message the user sees for a failure.
std::string sync_error_message(const SyncError& error);

// For command bodies that answer a sync failure: the message, with the cause as the detail.
inline Error to_error(const SyncError& error) { return Error(sync_error_message(error), error.detail()); }

// The kind's name as written in code, for logs and test output.
std::string_view sync_error_kind_name(SyncErrorKind kind);

}  // namespace kelpo::sync
