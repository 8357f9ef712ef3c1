// The drive table "drives.json": whatever it holds, the letters read without failing hard, a
// letter given to a folder points at it until it is taken back, and a table that cannot be read
// is never written over.

#include "base/fileio.hpp"
#include "fuzz.hpp"
#include "platform/drives.hpp"

using namespace kelpo;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::empty_scratch();
  const std::string bytes(fuzz::text(data, size));
  const fs::path folder = fuzz::scratch() / "drives";
  const fs::path job = fuzz::scratch() / "job";
  fs::create_directories(folder);
  fs::create_directories(job);
  FUZZ_CHECK(fileio::replace_file(folder / "drives.json", bytes, fileio::Flush::no).has_value());
  const auto table = platform::make_file_drive_table(folder);

  const auto used = table->used_letters();
  FUZZ_CHECK(used.test('C' - 'A'));
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    (void)table->subst_target(letter);
    (void)table->connection(letter);
  }
  if (table->subst('Q', job)) {
    FUZZ_CHECK(table->used_letters().test('Q' - 'A'));
    FUZZ_CHECK(table->subst_target('Q') == std::optional<std::string>(job.string()));
    std::error_code ec;
    FUZZ_CHECK(fs::equivalent(table->letter_path('Q'), job, ec));
    FUZZ_CHECK(table->unsubst('Q'));
    FUZZ_CHECK(!table->subst_target('Q'));
  } else if (!used.test('Q' - 'A')) {
    // A free letter refused: the table could not be read, and it stays as it was.
    FUZZ_CHECK(fileio::read_file(folder / "drives.json").value_or("") == bytes);
  }
  (void)table->disconnect('R');
  return 0;
}
