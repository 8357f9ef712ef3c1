/*
 * Checks the steps that decide whether an update is offered and its package accepted. A manifest
 * is read against the running version and this system's entry, versions are ordered by semantic
 * version precedence, and the package is verified with a minisign key and signature. The
 * signatures come from the minisign tool, so the verifier is measured against a second
 * implementation. The tests are tables of cases, in which an empty optional means no failure in
 * the first table and no release on offer in the last.
 */
#include "core/updates/minisign.hpp"

#include <optional>

#include <gtest/gtest.h>

#include "core/updates/semver.hpp"
#include "core/updates/updater.hpp"
#include "support/minisign_tool.hpp"

namespace kelpo::core {
namespace {

using minisign::Failure;

// Signatures made by the minisign tool, each changed in one place, read by our verifier.
TEST(Minisign, ReadsWhatTheToolSignedAndRefusesEveryChange) {
  // Two separate keys: the second supplies a signer with another id, and the key bytes for the
  // forged mix below.
  const test::MinisignKey key;
  const test::MinisignKey other;
  const std::string package = "#!/bin/sh\necho installer\n" + std::string(5000, 'x');
  const std::string prehashed = key.sign(package);
  const std::string legacy = key.sign(package, /*legacy=*/true);
  std::string flipped_package = package;
  // Offset 4000 lies in the run of x after the 25 bytes of script, and flipping bit 0x20 turns one
  // x into X. The length stays the same, so only the content can give the change away.
  flipped_package[4000] ^= 0x20;
  const std::string key_text = key.public_key_text();
  // Everything after the comment line. The verifier takes this line alone too, but not under a
  // first line that lacks the comment prefix.
  const std::string key_line = key_text.substr(key_text.find('\n') + 1);
  auto key_bytes = [](const test::MinisignKey& k) {
    const std::string text = k.public_key_text();
    // 56 Base64 characters hold 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the
    // key. This is why the mixed key takes 8 bytes from offset 2 of one key and the rest from
    // offset 10 of the other.
    return *minisign::decode_base64(text.substr(text.find('\n') + 1, 56));  // "Ed", id, key
  };
  // The other key under this key's id: the id alone must not be trusted.
  const std::string mixed_key = test::base64("Ed" + key_bytes(key).substr(2, 8) + key_bytes(other).substr(10));

  // Each row differs from a valid one in one respect and names the failure it must give, so a
  // refusal for the wrong reason fails as well. The row cut after three lines searches back from
  // before the final line feed, so it drops the fourth line and keeps the third one whole.
  struct Case {
    const char* name;
    std::string key_text;
    std::string signature;
    std::string data;
    std::optional<Failure> failure;
  } cases[] = {
      {"prehashed (ED)", key_text, prehashed, package, std::nullopt},
      {"plain (Ed)", key_text, legacy, package, std::nullopt},
      {"key line only", key_line, prehashed, package, std::nullopt},
      {"empty file", key_text, key.sign(""), "", std::nullopt},
      {"another key", other.public_key_text(), prehashed, package, Failure::key_id_mismatch},
      {"another key under this key's id", mixed_key, prehashed, package, Failure::bad_signature},
      {"package changed (ED)", key_text, prehashed, flipped_package, Failure::bad_signature},
      {"package changed (Ed)", key_text, legacy, flipped_package, Failure::bad_signature},
      {"signature changed", key_text, test::flip_signature_byte(prehashed), package, Failure::bad_signature},
      {"ED signature read as Ed", key_text, test::replace_algorithm(prehashed, "Ed"), package, Failure::bad_signature},
      {"trusted comment changed", key_text, test::flip_trusted_comment_byte(prehashed), package,
       Failure::bad_global_signature},
      {"global signature changed", key_text, test::flip_global_signature_byte(legacy), package,
       Failure::bad_global_signature},
      {"unknown algorithm", key_text, test::replace_algorithm(prehashed, "EX"), package, Failure::unknown_algorithm},
      {"signature cut after three lines", key_text,
       prehashed.substr(0, prehashed.rfind('\n', prehashed.size() - 2) + 1), package, Failure::malformed_signature},
      {"signature cut inside a line", key_text, prehashed.substr(0, prehashed.size() - 10), package,
       Failure::malformed_signature},
      {"empty signature", key_text, "", package, Failure::malformed_signature},
      {"no untrusted comment line", key_text, prehashed.substr(prehashed.find('\n') + 1), package,
       Failure::malformed_signature},
      {"key not Base64", "untrusted comment: k\nRWQ*notbase64*\n", prehashed, package, Failure::malformed_key},
      {"key too short", "untrusted comment: k\n" + test::base64("Ed0123456789") + "\n", prehashed, package,
       Failure::malformed_key},
      {"key with three lines", key_text + "extra\n", prehashed, package, Failure::malformed_key},
      {"key without its comment prefix", "comment\n" + key_line, prehashed, package, Failure::malformed_key},
  };
  for (const auto& c : cases) {
    const auto verified = minisign::verify(c.key_text, c.signature, c.data);
    if (c.failure) {
      // This has to stop the test, because the next line reads the error, which a success does not
      // have.
      ASSERT_FALSE(verified.has_value()) << c.name;
      EXPECT_EQ(verified.error(), *c.failure) << c.name << ": " << minisign::describe(verified.error());
    } else {
      // The message is built only when the check fails, so error() is not read from a success.
      EXPECT_TRUE(verified.has_value()) << c.name << ": " << minisign::describe(verified.error());
    }
    // The updater takes both texts in Base64, as the key setting and the manifest carry them.
    EXPECT_EQ(updates::verify_package(test::base64(c.key_text), test::base64(c.signature), c.data).has_value(),
              !c.failure)
        << c.name;
  }
  // Our reading agrees with the tool's own on the changed files.
  EXPECT_TRUE(key.tool_verifies(package, prehashed));
  // This file still matches the package itself; only the comment covered by the global signature
  // was changed, and the tool refuses that too.
  EXPECT_FALSE(key.tool_verifies(package, test::flip_trusted_comment_byte(prehashed)));
  EXPECT_FALSE(key.tool_verifies(flipped_package, prehashed));
}

TEST(Minisign, KeySettingMustBeBase64OfTheKeyFile) {
  const test::MinisignKey key;
  const std::string signature = test::base64(key.sign("data"));
  // Blanks and a line feed around the setting are accepted, as a pasted value may carry them.
  EXPECT_TRUE(updates::verify_package("  " + key.setting() + "\n", signature, "data").has_value());
  // An empty setting, the key file's plain text, and Base64 that lost its first four characters.
  // The last still decodes, but its text lacks three bytes at the start and so no longer begins
  // with the comment prefix.
  for (const std::string& setting : {std::string(), key.public_key_text(), key.setting().substr(4)})
    EXPECT_FALSE(updates::verify_package(setting, signature, "data").has_value()) << setting;
  // The signature has to be in Base64 as well: the tool's plain text is refused even with the
  // right key.
  EXPECT_FALSE(updates::verify_package(key.setting(), key.sign("data"), "data").has_value());
}

TEST(SemanticVersion, OrdersByPrecedence) {
  // Each is lower than the next.
  const char* ordered[] = {"0.1.7-alpha",
                           "0.1.7-alpha.1",
                           "0.1.7-alpha.beta",
                           "0.1.7-beta",
                           "0.1.7-beta.2",
                           "0.1.7-beta.11",
                           "0.1.7-rc.1",
                           "0.1.7",
                           "0.1.8",
                           "0.2.0",
                           "0.10.0",
                           "1.0.0",
                           "10.0.0",
                           "18446744073709551615.0.0"};
  // Comparing neighbours is enough for the chain, and writing the bound as i + 1 keeps the last
  // round inside the array.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    const auto lower = parse_semantic_version(ordered[i]);
    const auto higher = parse_semantic_version(ordered[i + 1]);
    // Both are dereferenced next, so a version that did not parse must end the test here.
    ASSERT_TRUE(lower && higher) << ordered[i] << " " << ordered[i + 1];
    EXPECT_LT(*lower, *higher) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_GT(*higher, *lower) << ordered[i + 1] << " > " << ordered[i];
  }
  // Build metadata takes no part in the comparison.
  EXPECT_EQ(*parse_semantic_version("1.2.3+build.5"), *parse_semantic_version("1.2.3"));
  // Among these are missing and extra parts, leading zeros, empty identifiers and blanks. The long
  // number is 2^64, one more than the largest 64-bit value, which the list above accepts.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3+",
                          "1.2.3-a..b", "1.2.3-a_b", " 1.2.3", "1.2.3 ", "18446744073709551616.0.0", "1.-2.3"})
    EXPECT_FALSE(parse_semantic_version(bad)) << bad;
}

TEST(Manifest, OffersOnlyANewerReleaseWithAnEntryForThisSystem) {
  const SemanticVersion running = *parse_semantic_version("0.1.7");
  const std::string entry = R"("linux-x86_64":{"url":"https://example.test/p","signature":"c2ln"})";
  // The version is put in quotes here, but the notes go in as raw JSON: callers pass quoted text,
  // null, or a bare 3 for a wrong type.
  auto manifest = [&](std::string version, std::string notes, std::string platforms) {
    return R"({"version":")" + version + R"(","notes":)" + notes +
           R"(,"pub_date":"2026-01-02T03:04:05Z","platforms":{)" + platforms + "}}";
  };
  // There are three outcomes: an error, a release to offer, or a success without one. With 0.1.7
  // running, 0.1.8-rc.1 is offered, while 0.1.7-rc.9 is not, since it ranks below 0.1.7. The
  // release in a failing row is a filler and is not compared.
  struct Case {
    std::string body;
    bool fails;
    std::optional<updates::Release> release;
  } cases[] = {
      {manifest("0.2.0", R"("Yeni")", entry), false,
       updates::Release{"0.2.0", "Yeni", "https://example.test/p", "c2ln"}},
      {manifest("0.1.8-rc.1", "null", entry), false,
       updates::Release{"0.1.8-rc.1", std::nullopt, "https://example.test/p", "c2ln"}},
      {manifest("0.1.7", "null", entry), false, std::nullopt},
      {manifest("0.1.7-rc.9", "null", entry), false, std::nullopt},
      // Nothing newer: the entries are not looked at.
      {manifest("0.1.6", "null", R"("windows-x86_64":{})"), false, std::nullopt},
      {manifest("0.2.0", "null", R"("windows-x86_64":{"url":"https://e.test/p","signature":"c2ln"})"), true, {}},
      {manifest("0.2.0", "null", R"("linux-x86_64":{"url":"http://example.test/p","signature":"c2ln"})"), true, {}},
      {manifest("0.2.0", "null", R"("linux-x86_64":{"url":"https://example.test/p","signature":""})"), true, {}},
      {manifest("0.2.0", "null", R"("linux-x86_64":{"url":"https://example.test/p"})"), true, {}},
      {manifest("0.2.0", "null", R"("linux-x86_64":"https://example.test/p")"), true, {}},
      {manifest("v0.2.0", "null", entry), true, {}},
      {manifest("0.2.0", "3", entry), true, {}},
      {R"({"version":"0.2.0","notes":null,"platforms":{)" + entry + "}}", true, {}},
      {R"({"version":"0.2.0","notes":null,"pub_date":"yesterday","platforms":{)" + entry + "}}", true, {}},
      {R"({"version":"0.2.0","notes":null,"pub_date":"2026-01-02T03:04:05Z"})", true, {}},
      {R"({"version":"0.2.0","version":"0.3.0"})", true, {}},
      {"[]", true, {}},
      {"", true, {}},
  };
  for (const auto& c : cases) {
    const auto read = updates::read_manifest(c.body, running, "linux-x86_64");
    // The error text is added only when there is one, as this line also reports a manifest that
    // was read but should have failed.
    EXPECT_EQ(!read.has_value(), c.fails) << c.body << (read ? "" : ": " + read.error());
    if (read && !c.fails) {
      EXPECT_EQ(*read, c.release) << c.body;
    }
  }
}

}  // namespace
}  // namespace kelpo::core
