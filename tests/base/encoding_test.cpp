/*
 * Pins the exact output of the text encoders, the SHA-256 digest and the UUID shape check against
 * fixed strings. The codecs are run in both directions, and malformed input must come back as an
 * empty result instead of a partial decode.
 */
#include "base/encoding.hpp"

#include <gtest/gtest.h>

#include "base/sha256.hpp"
#include "base/uuid.hpp"

namespace kelpo::encoding {
namespace {

TEST(Base64Url, KnownVectorsWithoutPadding) {
  struct Case {
    // The last two rows reach values 62 and 63, where this alphabet has "-" and "_": bytes fb ff
    // split into 62, 63, 60, giving "-_8".
    std::string plain, coded;
  } cases[] = {{"", ""},           {"f", "Zg"},         {"fo", "Zm8"},           {"foo", "Zm9v"},
               {"foob", "Zm9vYg"}, {"\xfb\xff", "-_8"}, {"\xff\xff\xff", "____"}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64url_encode(c.plain), c.coded);
    EXPECT_EQ(base64url_decode(c.coded).value(), c.plain);
  }
  EXPECT_FALSE(base64url_decode("Zg==").has_value());  // padding
  EXPECT_FALSE(base64url_decode("Z+8").has_value());   // standard alphabet
  EXPECT_FALSE(base64url_decode("Z").has_value());     // impossible length
  // "f" is 01100110, so "Zg" ends in 100000 with four zero spare bits; "h" is 100001 and sets one.
  EXPECT_FALSE(base64url_decode("Zh").has_value());    // stray bits
}

TEST(FormEncoding, RoundTripsAndEscapes) {
  // Vector equality makes the round trip keep the order of pairs and the empty value.
  const std::vector<std::pair<std::string, std::string>> pairs = {{"q", "a b&c=d"}, {"ş", "100%"}, {"e", ""}};
  const std::string coded = form_encode(pairs);
  EXPECT_EQ(coded, "q=a+b%26c%3Dd&%C5%9F=100%25&e=");
  EXPECT_EQ(form_encode({{"k", "~*"}}), "k=%7E*");  // the form serializer keeps "*" and escapes "~"
  EXPECT_EQ(form_encode({{"k", "~*"}}), "k=%7E*");  // the form serializer keeps "*" and escapes "~"
  EXPECT_EQ(form_decode(coded).value(), pairs);
  EXPECT_FALSE(form_decode("a=%G1").has_value());
  EXPECT_FALSE(form_decode("a=%4").has_value());
  // Unlike the form encoder, this one writes a space as %20 and leaves "~" alone.
  EXPECT_EQ(percent_encode("a b/~"), "a%20b%2F~");
}

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 h;  // streaming gives the same digest, and the object starts over after finish
  h.update("a");
  h.update("bc");
  EXPECT_EQ(to_hex(h.finish()), sha256_hex("abc"));
  EXPECT_EQ(to_hex(h.finish()), sha256_hex(""));
}

TEST(UuidShape, AcceptsOnlyTheHyphenatedHexForm) {
  EXPECT_TRUE(is_uuid_shape("0f8fad5b-d9cb-469f-a165-70867728950e"));
  EXPECT_TRUE(is_uuid_shape("0F8FAD5B-D9CB-469F-A165-70867728950E"));
  // Each rejected string breaks one rule: no hyphens, a digit short, a non-hex "g", a wrong
  // separator.
  EXPECT_FALSE(is_uuid_shape("0f8fad5bd9cb469fa16570867728950e"));
  EXPECT_FALSE(is_uuid_shape("0f8fad5b-d9cb-469f-a165-70867728950"));
  EXPECT_FALSE(is_uuid_shape("0f8fad5b-d9cb-469f-a165-70867728950g"));
  EXPECT_FALSE(is_uuid_shape("0f8fad5b_d9cb-469f-a165-70867728950e"));
}

}  // namespace
}  // namespace kelpo::encoding
