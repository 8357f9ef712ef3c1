#include "account/trust_roots.hpp"

#include <algorithm>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kelpo::account {
namespace {

// The base64 lines of every certificate in a PEM text, white space removed.
std::vector<std::string> bodies(const std::string& pem) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while ((pos = pem.find("-----BEGIN CERTIFICATE-----", pos)) != std::string::npos) {
    pos += 27;
    const auto end = pem.find("-----END CERTIFICATE-----", pos);
    std::string body;
    for (char c : pem.substr(pos, end - pos))
      if (c != '\n' && c != '\r' && c != ' ') body += c;
    out.push_back(body);
    pos = end;
  }
  return out;
}

TEST(TrustRoots, EmbedsTheMozillaListAndNothingElse) {
  const std::string embedded(embedded_trust_roots());
  EXPECT_GT(embedded_trust_root_count(), 100u);
  EXPECT_EQ(count_pem_certificates(embedded), embedded_trust_root_count());

  const auto mine = bodies(embedded);
  // Every embedded root is one of the Mozilla list's files...
  std::set<std::string> mozilla;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/ca-certificates/mozilla"))
    for (auto& b : bodies(test::read_text(entry.path()))) mozilla.insert(b);
  for (const auto& b : mine) EXPECT_TRUE(mozilla.contains(b));
  // ...and a CA that the local administrator added to the system bundle is not embedded.
  const std::filesystem::path local = "/usr/local/share/ca-certificates";
  if (std::filesystem::is_directory(local)) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(local)) {
      if (!entry.is_regular_file()) continue;
      for (auto& b : bodies(test::read_text(entry.path())))
        if (!mozilla.contains(b)) {
          EXPECT_EQ(std::count(mine.begin(), mine.end(), b), 0) << entry.path();
        }
    }
  }
}

TEST(TrustRoots, ADamagedCertificateCountsAsNone) {
  std::string pem(embedded_trust_roots().substr(0, 3000));
  pem = pem.substr(0, pem.find("-----END CERTIFICATE-----") + 26);
  ASSERT_EQ(count_pem_certificates(pem), 1u);
  // Without one of its lines the certificate's encoding no longer adds up.
  std::string damaged = pem;
  const auto second_line = damaged.find('\n', damaged.find('\n') + 1) + 1;
  damaged.erase(second_line, damaged.find('\n', second_line) + 1 - second_line);
  EXPECT_EQ(count_pem_certificates(damaged), 0u);
  EXPECT_EQ(count_pem_certificates("no certificate here"), 0u);
  EXPECT_EQ(count_pem_certificates(""), 0u);

  // The quick check reads the first certificate only.
  const struct {
    std::string pem;
    bool readable;
  } cases[] = {
      {pem, true},
      {std::string(embedded_trust_roots()), true},
      {pem + damaged, true},
      {damaged, false},
      {damaged + pem, false},
      {"no certificate here", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_pem_certificate(c.pem), c.readable) << c.pem.substr(0, 80);
}

}  // namespace
}  // namespace kelpo::account
