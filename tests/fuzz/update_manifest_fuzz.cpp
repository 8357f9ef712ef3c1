// The update manifest with its semantic versions, and the Minisign key and signature texts. The
// manifest reader gets the whole input; the version, key and signature readers each get one of
// its first lines, and the package check the first two lines with the rest as the package.

#include "core/updates/minisign.hpp"
#include "core/updates/semver.hpp"
#include "core/updates/updater.hpp"
#include "fuzz.hpp"

using namespace kelpo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::text(data, size);
  const core::SemanticVersion current = *core::parse_semantic_version("1.4.0");
  if (auto release = core::updates::read_manifest(input, current, core::updates::platform_name());
      release && *release) {
    // Only a newer release is offered, with the version it names.
    const auto offered = core::parse_semantic_version((*release)->version);
    FUZZ_CHECK(offered.has_value());
    FUZZ_CHECK(*offered > current);
  }

  const auto [first, rest] = fuzz::first_line(input);
  const auto [second, package] = fuzz::first_line(rest);
  if (auto version = core::parse_semantic_version(first)) {
    FUZZ_CHECK(*version == *version);
    FUZZ_CHECK(!(*version < *version));
  }
  (void)core::minisign::decode_base64(first);
  (void)core::minisign::parse_public_key(first);
  (void)core::minisign::parse_signature(rest);
  (void)core::minisign::verify(first, rest, package);
  (void)core::updates::verify_package(first, second, package);
  return 0;
}
