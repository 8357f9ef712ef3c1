/*
 * Checks that the refresh token is kept as a single credential under a fixed name: a second write
 * replaces the first, and removal may be repeated. Each test looks at both sides, the token store
 * and the in-memory credential store beneath it.
 */
#include "account/token_store.hpp"

#include <gtest/gtest.h>

#include "support/memory_credentials.hpp"

namespace kelpo::account {
namespace {

TEST(CredentialTokenStore, KeepsTheTokenAsItsCredential) {
  test::MemoryCredentialStore credentials;
  CredentialTokenStore store(credentials);
  auto none = store.read();
  // Two layers: the outer value says that the read worked, the inner one whether there was a
  // token.
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());

  ASSERT_TRUE(store.write(Secret("first")));
  ASSERT_TRUE(store.write(Secret("second")));
  auto stored = credentials.read("KelpoDesktop/refresh-token");
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->user, "Kelpo Desktop");
  EXPECT_EQ((*stored)->secret.reveal(), "second");
  EXPECT_EQ(credentials.size(), 1u);
  EXPECT_EQ(store.read()->value().reveal(), "second");

  ASSERT_TRUE(store.remove());
  EXPECT_FALSE(credentials.contains("KelpoDesktop/refresh-token"));
  // Deleting what is not there is no failure.
  EXPECT_TRUE(store.remove());
  EXPECT_TRUE(delete_refresh_token(credentials));
}

TEST(CredentialTokenStore, AnEmptyOrNonUtf8CredentialIsNoToken) {
  test::MemoryCredentialStore credentials;
  CredentialTokenStore store(credentials);
  // 0xff occurs nowhere in UTF-8, and 0xc3 opens a two-byte sequence that is cut off here. Such a
  // blob reads as no token, not as a failure.
  for (const char* blob : {"", "\xff\xfe token", "ok\xc3"}) {
    ASSERT_TRUE(credentials.write("KelpoDesktop/refresh-token", "Kelpo Desktop", Secret(blob)));
    auto read = store.read();
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(read->has_value()) << blob;
  }
}

TEST(CredentialTokenStore, StoreFailuresHaveTheirOwnTexts) {
  test::MemoryCredentialStore credentials;
  CredentialTokenStore store(credentials);
  credentials.fail_all(true);
  EXPECT_EQ(store.read().error().text, "Masaüstü anahtarlığı okunamadı.");
  EXPECT_EQ(store.write(Secret("t")).error().text, "Masaüstü anahtarlığına yazılamadı.");
  EXPECT_EQ(delete_refresh_token(credentials).error().text, "Kayıtlı oturum masaüstü anahtarlığından silinemedi.");
}

}  // namespace
}  // namespace kelpo::account
