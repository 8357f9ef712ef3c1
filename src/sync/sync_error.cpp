/*
 * Builds the failure values of the sync code and turns them into the Turkish text the user sees. A
 * message is picked in a fixed order: the text of a cause, then the free text of Other, then the
 * table entry at the kind's numeric value. Both tables are indexed by that value, so their order
 * has to follow the enum.
 */
#include "sync/sync_error.hpp"

#include <array>
#include <utility>

namespace kelpo::sync {
namespace {

constexpr std::string_view kChangedRemotely = "Dosya Tolvu'da değişmiş.";
constexpr std::string_view kFileTooLarge = "Dosya çok büyük (en fazla 512 MB).";
constexpr std::string_view kQuotaExceeded = "Firma depolama alanı dolu.";
constexpr std::string_view kStorageRightUnavailable = "Firmanın Tolvu depolama hakkı yok ya da şu an doğrulanamıyor.";
constexpr std::string_view kUnavailable = "Tolvu şu anda yanıt vermiyor. Daha sonra yeniden denenecek.";
constexpr std::string_view kForbidden = "Bu firmaya erişim yetkiniz yok.";
constexpr std::string_view kNotFound = "Dosya Tolvu'da bulunamadı.";
constexpr std::string_view kRejected = "Dosya Tolvu tarafından kabul edilmedi.";
constexpr std::string_view kLocalIo = "Dosya yerelde okunamadı veya yazılamadı.";
constexpr std::string_view kStateWriteFailed =
    "Eşitleme durum kaydı diske yazılamadı. Disk alanını ve izinleri kontrol edin; eşitleme durduruldu.";
// Texts of causes; the first says what the upload copy and state texts say of the disk.
constexpr std::string_view kDiskFull = "İndirilen dosya diske yazılamadı: disk dolu. Disk alanını kontrol edin.";
constexpr std::string_view kTooManyObjects =
    "Tolvu'daki iş klasöründe eşitlenebilecekten çok dosya var; eşitleme yapılamıyor.";
constexpr std::string_view kAnswerTooLarge = "Tolvu beklenenden büyük bir yanıt gönderdi; dosya listesi alınamadı.";
// The free text goes between the parentheses.
constexpr std::string_view kOtherPrefix = "Tolvu dosyayı kabul etmedi (";
constexpr std::string_view kOtherSuffix = ").";

// Other, with value 12, has no entry here and would index past the end, so sync_error_message
// answers it before the lookup. NotFound, for example, has value 8 and gives kNotFound.
constexpr std::array<std::string_view, 12> kMessages = {
    kChangedRemotely, kFileTooLarge, kQuotaExceeded,    kStorageRightUnavailable,
    kInvalidPathText, kUnavailable,  kSessionEndedText, kForbidden,
    kNotFound,        kRejected,     kLocalIo,          kStateWriteFailed,
};

// One entry longer than kMessages, since Other has a name but no fixed message.
constexpr std::array<std::string_view, 13> kNames = {
    "ChangedRemotely", "FileTooLarge", "QuotaExceeded",  "StorageRightUnavailable",
    "InvalidPath",     "Unavailable",  "SessionExpired", "Forbidden",
    "NotFound",        "Rejected",     "LocalIo",        "StateWriteFailed",
    "Other",
};

}  // namespace

SyncError::SyncError(SyncErrorKind kind, std::string detail) : m_kind(kind), m_detail(std::move(detail)) {}

// The cause replaces only the message; the kind still decides sorting and is_fatal. LocalIo with
// disk_full shows kDiskFull, yet stays an ordinary error row.
SyncError SyncError::with_cause(SyncErrorKind kind, Cause cause, std::string detail) {
  SyncError e(kind, std::move(detail));
  e.m_cause = cause;
  return e;
}

SyncError SyncError::other(std::string text, std::string detail) {
  SyncError e(SyncErrorKind::Other, std::move(detail));
  e.m_text = std::move(text);
  return e;
}

// Looks at the kind alone. record_sync_error hands these three back to its caller and turns other
// failures into rows.
bool SyncError::is_fatal() const {
  return m_kind == SyncErrorKind::SessionExpired || m_kind == SyncErrorKind::Forbidden ||
         m_kind == SyncErrorKind::StateWriteFailed;
}

std::string sync_error_message(const SyncError& error) {
  // Checked before the kind, so a cause wins even over the free text of Other.
  switch (error.cause()) {
    case SyncError::Cause::disk_full:
      return std::string(kDiskFull);
    case SyncError::Cause::too_many_objects:
      return std::string(kTooManyObjects);
    case SyncError::Cause::answer_too_large:
      return std::string(kAnswerTooLarge);
    case SyncError::Cause::none:
      break;
  }
  if (error.kind() == SyncErrorKind::Other) {
    std::string out(kOtherPrefix);
    out += error.text();
    out += kOtherSuffix;
    return out;
  }
  return std::string(kMessages[static_cast<std::size_t>(error.kind())]);
}

// The view points into a string literal, so it stays valid for the whole run.
std::string_view sync_error_kind_name(SyncErrorKind kind) { return kNames[static_cast<std::size_t>(kind)]; }

}  // namespace kelpo::sync
