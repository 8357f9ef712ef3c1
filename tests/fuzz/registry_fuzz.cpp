// The registry file: whatever it holds, reading never fails hard, a value written can be read
// back, and a file that is not a registry is never written over.

#include "base/fileio.hpp"
#include "fuzz.hpp"
#include "platform/registry.hpp"

using namespace kelpo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::empty_scratch();
  const std::string bytes(fuzz::text(data, size));
  const auto file = fuzz::scratch() / "hkcu.json";
  FUZZ_CHECK(fileio::replace_file(file, bytes, fileio::Flush::no).has_value());
  platform::FileRegistry registry(file);

  const std::string_view run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  (void)registry.read_value(run, "Kelpo");
  (void)registry.read_value(run, std::nullopt);
  (void)registry.key_exists("software\\microsoft");

  const bool written = registry.set_value("Software\\Kelpo\\Test", "name", "value");
  if (written) {
    FUZZ_CHECK(registry.read_value("SOFTWARE\\kelpo\\test", "name") == std::optional<std::string>("value"));
    FUZZ_CHECK(registry.delete_tree("Software\\Kelpo"));
    FUZZ_CHECK(!registry.key_exists("Software\\Kelpo\\Test"));
  } else {
    // Refused: the file stays as it was, every value in it kept.
    FUZZ_CHECK(fileio::read_file(file).value_or("") == bytes);
  }
  (void)registry.delete_value(run, "Kelpo");
  (void)registry.delete_key("Software\\Kelpo");
  return 0;
}
