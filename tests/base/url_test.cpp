#include "base/url.hpp"

#include <gtest/gtest.h>

namespace kelpo::url {
namespace {

struct HrefCase {
  std::string_view input;
  std::optional<std::string_view> href;  // none: no URL
};

// Examples in the manner of the URL standard's own test data (absolute URLs, no base).
TEST(Url, ParsesAndSerialisesLikeTheStandard) {
  const HrefCase cases[] = {
      // Case, and what surrounds or interrupts the text.
      {"HTTP://EXAMPLE.COM", "http://example.com/"},
      {"  https://example.com  ", "https://example.com/"},
      {"\t\nhttps://ex\nam\tple.com/\r", "https://example.com/"},
      {"\x01https://example.com/\x1f", "https://example.com/"},
      // Slashes: missing, too many, backslashes in special URLs.
      {"https:example.com", "https://example.com/"},
      {"http:/example.com/", "http://example.com/"},
      {"https:///example.com", "https://example.com/"},
      {"https:\\\\example.com\\a\\b", "https://example.com/a/b"},
      {"https://example.com\\@evil.com/", "https://example.com/@evil.com/"},
      // User info: split at the last "@", encoded.
      {"http://user:pass@host:8080/p?q#f", "http://user:pass@host:8080/p?q#f"},
      {"http://a@b@c/", "http://a%40b@c/"},
      {"http://a:b:c@host/", "http://a:b%3Ac@host/"},
      {"http://@host/", "http://host/"},
      {"http://user:@host/", "http://user@host/"},
      {"http://:pass@host/", "http://:pass@host/"},
      {"http://us er@host/", "http://us%20er@host/"},
      {"http://user@/", std::nullopt},
      {"https://@/", std::nullopt},
      // Hosts: percent-decoded, lower-cased, forbidden code points refused.
      {"https://ex%41mple.com/", "https://example.com/"},
      {"https://example%2Ecom/", "https://example.com/"},
      {"http://a.b.c./", "http://a.b.c./"},
      {"http://exa mple.com/", std::nullopt},
      {"http://ex<ample/", std::nullopt},
      {"http://a^b/", std::nullopt},
      {"http://a|b/", std::nullopt},
      {"http://%25/", std::nullopt},
      {"http://%zz/", std::nullopt},
      {"http://a%00b/", std::nullopt},
      {"http://a%20b/", std::nullopt},
      {"https://", std::nullopt},
      {"https:///", std::nullopt},
      // Non-ASCII hosts are refused rather than converted.
      {"http://ex\xc3\xa4mple.com/", std::nullopt},
      {"http://ex%C3%A4mple.com/", std::nullopt},
      {"http://xn--exmple-cua.com/", std::nullopt},
      // Ports: the default one dropped, the range held.
      {"http://example.com:80/", "http://example.com/"},
      {"https://example.com:443/", "https://example.com/"},
      {"https://example.com:8443/", "https://example.com:8443/"},
      {"http://example.com:/", "http://example.com/"},
      {"http://example.com:0065535/", "http://example.com:65535/"},
      {"http://example.com:65536/", std::nullopt},
      {"http://example.com:8a/", std::nullopt},
      {"http://:80/", std::nullopt},
      // IPv4 in all its spellings.
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://0177.0.0.1/", "http://127.0.0.1/"},
      {"http://4294967295/", "http://255.255.255.255/"},
      {"http://1.2.3.4./", "http://1.2.3.4/"},
      {"http://4294967296/", std::nullopt},
      {"http://192.168.0.257/", std::nullopt},
      {"http://1.2.3.4.5/", std::nullopt},
      {"http://0xffffffff1/", std::nullopt},
      {"http://09.1/", std::nullopt},
      {"http://1.2.3.example/", "http://1.2.3.example/"},
      // IPv6.
      {"http://[::1]/", "http://[::1]/"},
      {"http://[1:0::]/", "http://[1::]/"},
      {"http://[0:0:0:0:0:0:13.1.68.3]/", "http://[::d01:4403]/"},
      {"http://[::127.0.0.1]/", "http://[::7f00:1]/"},
      {"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
      {"http://[1:2:3:4:5:6:7:8:9]/", std::nullopt},
      {"http://[::1/", std::nullopt},
      {"http://[1::2::3]/", std::nullopt},
      {"http://[::1.2.3.]/", std::nullopt},
      // Paths: dot segments, encoding.
      {"https://EXAMPLE.com/../x", "https://example.com/x"},
      {"http://example.com/a/./b/../c", "http://example.com/a/c"},
      {"http://example.com/%2e%2E/x", "http://example.com/x"},
      {"http://example.com/a/..", "http://example.com/"},
      {"http://example.com/foo bar?a b#c d", "http://example.com/foo%20bar?a%20b#c%20d"},
      {"http://example.com/\xc3\xbc", "http://example.com/%C3%BC"},
      {"https://x/?'", "https://x/?%27"},
      // Other schemes.
      {"sc://x/?'", "sc://x/?'"},
      {"sc://\xc3\xb1/", "sc://%C3%B1/"},
      {"sc://:/", std::nullopt},
      {"sc://", "sc://"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"javascript:alert(1)", "javascript:alert(1)"},
      {"file:///C|/foo", "file:///C:/foo"},
      {"file://localhost/x", "file:///x"},
      // No scheme, or no URL at all.
      {"//example.com", std::nullopt},
      {"example.com", std::nullopt},
      {"1http://x", std::nullopt},
      {"", std::nullopt},
      {"http://\xff/", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse(c.input);
    ASSERT_EQ(parsed.has_value(), c.href.has_value()) << "'" << c.input << "'";
    if (parsed) {
      EXPECT_EQ(serialize(*parsed), *c.href) << "'" << c.input << "'";
    }
  }
}

TEST(Url, NamesItsParts) {
  const auto u = parse("HTTPS://us%65r:p@ss@Sub.Example.COM:8443/a?b#c");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->username, "us%65r");
  EXPECT_EQ(u->password, "p%40ss");
  EXPECT_EQ(u->host, "sub.example.com");
  EXPECT_EQ(u->port, 8443);
  EXPECT_EQ(u->path, std::vector<std::string>{"a"});
  EXPECT_EQ(u->query, "b");
  EXPECT_EQ(u->fragment, "c");

  const auto mail = parse("mailto:x@y");
  ASSERT_TRUE(mail);
  EXPECT_FALSE(mail->host);
  EXPECT_TRUE(mail->opaque_path);
}

}  // namespace
}  // namespace kelpo::url
