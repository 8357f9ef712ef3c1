#include "account/token_store.hpp"

#include <gtest/gtest.h>

#include "support/memory_credentials.hpp"

namespace kelpo::account {
namespace {

TEST(CredentialTokenStore, KeepsTheTokenAsItsCredential) {
  test::ScopedMemoryCredentials credentials;
  CredentialTokenStore store;
  auto none = store.read();
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());

  ASSERT_TRUE(store.write(Secret("first")));
  ASSERT_TRUE(store.write(Secret("second")));
  auto stored = credentials.store().read("KelpoDesktop/refresh-token");
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->user, "Kelpo Desktop");
  EXPECT_EQ((*stored)->secret.reveal(), "second");
  EXPECT_EQ(credentials.store().size(), 1u);
  EXPECT_EQ(store.read()->value().reveal(), "second");

  ASSERT_TRUE(store.remove());
  EXPECT_FALSE(credentials.store().contains("KelpoDesktop/refresh-token"));
  // Deleting what is not there is no failure.
  EXPECT_TRUE(store.remove());
  EXPECT_TRUE(delete_refresh_token());
}

TEST(CredentialTokenStore, AnEmptyOrNonUtf8CredentialIsNoToken) {
  test::ScopedMemoryCredentials credentials;
  for (const char* blob : {"", "\xff\xfe token", "ok\xc3"}) {
    ASSERT_TRUE(credentials.store().write("KelpoDesktop/refresh-token", "Kelpo Desktop", Secret(blob)));
    auto read = token_store_read();
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(read->has_value()) << blob;
  }
}

TEST(CredentialTokenStore, StoreFailuresHaveTheirOwnTexts) {
  test::ScopedMemoryCredentials credentials;
  credentials.store().fail_all(true);
  EXPECT_EQ(token_store_read().error().text, "Kimlik Bilgileri Yöneticisi okunamadı.");
  EXPECT_EQ(token_store_write(Secret("t")).error().text, "Kimlik Bilgileri Yöneticisi'ne yazılamadı.");
  EXPECT_EQ(delete_refresh_token().error().text, "Kayıtlı oturum Kimlik Bilgileri Yöneticisi'nden silinemedi.");
}

}  // namespace
}  // namespace kelpo::account
