/*
 * Checks how a sync error turns into the text a user sees, whether it is fatal, and which kind it
 * sorts under, first for the kinds with fixed messages and then for errors carrying their own
 * text.
 */
#include "sync/sync_error.hpp"

#include <gtest/gtest.h>

namespace kelpo::sync {
namespace {

TEST(SyncError, EveryKindShowsItsFixedMessage) {
  const struct {
    SyncErrorKind kind;
    const char* message;
    // True for an expired session, refused company access and a failed state write;
    // record_sync_error hands these back instead of adding an error row.
    bool fatal;
  } cases[] = {
      {SyncErrorKind::ChangedRemotely, "Dosya Tolvu'da değişmiş.", false},
      {SyncErrorKind::FileTooLarge, "Dosya çok büyük (en fazla 512 MB).", false},
      {SyncErrorKind::QuotaExceeded, "Firma depolama alanı dolu.", false},
      {SyncErrorKind::StorageRightUnavailable, "Firmanın Tolvu depolama hakkı yok ya da şu an doğrulanamıyor.", false},
      {SyncErrorKind::InvalidPath, "Geçersiz dosya adı.", false},
      {SyncErrorKind::Unavailable, "Tolvu şu anda yanıt vermiyor. Daha sonra yeniden denenecek.", false},
      {SyncErrorKind::SessionExpired, "Oturum sona erdi. Yeniden giriş yapın.", true},
      {SyncErrorKind::Forbidden, "Bu firmaya erişim yetkiniz yok.", true},
      {SyncErrorKind::NotFound, "Dosya Tolvu'da bulunamadı.", false},
      {SyncErrorKind::Rejected, "Dosya Tolvu tarafından kabul edilmedi.", false},
      {SyncErrorKind::LocalIo, "Dosya yerelde okunamadı veya yazılamadı.", false},
      {SyncErrorKind::StateWriteFailed,
       "Eşitleme durum kaydı diske yazılamadı. Disk alanını ve izinleri kontrol edin; eşitleme durduruldu.", true},
  };
  for (const auto& c : cases) {
    // The detail is given so that the exact match below fails if it leaks into the message.
    const SyncError error(c.kind, "technical detail");
    SCOPED_TRACE(std::string(sync_error_kind_name(c.kind)));
    EXPECT_EQ(sync_error_message(error), c.message);
    EXPECT_EQ(error.is_fatal(), c.fatal);
    EXPECT_EQ(error.sorted_kind(), c.kind);
  }
}

TEST(SyncError, OtherCarriesItsTextAndSortsAsRejected) {
  const SyncError error = SyncError::other("HTTP 409: çakışan sürüm");
  EXPECT_EQ(sync_error_message(error), "Tolvu dosyayı kabul etmedi (HTTP 409: çakışan sürüm).");
  // Sorting uses Rejected although the message keeps the HTTP text, unlike Rejected's fixed one.
  EXPECT_EQ(error.sorted_kind(), SyncErrorKind::Rejected);
  EXPECT_FALSE(error.is_fatal());
  EXPECT_NE(error, SyncError::other("HTTP 410"));
  // Equality compares the carried text but ignores the detail.
  EXPECT_EQ(error, SyncError::other("HTTP 409: çakışan sürüm", "a different detail"));
}

}  // namespace
}  // namespace kelpo::sync
