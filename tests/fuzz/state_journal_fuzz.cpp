// The sync engine's state journal reader: it applies a prefix of the journal and nothing past it,
// every record it keeps names a valid path under that path's key, and the records written again as
// journal lines read back unchanged.

#include "fuzz.hpp"
#include "sync/names.hpp"
#include "sync/state_writer.hpp"

using namespace kelpo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view journal = fuzz::text(data, size);
  sync::FileMap files;
  const std::size_t applied = sync::replay_state_journal(files, journal);
  FUZZ_CHECK(applied <= journal.size());
  for (const sync::Entry& entry : files) {
    FUZZ_CHECK(sync::validate_file_name(entry.path()));
    FUZZ_CHECK(entry.key() == sync::file_key(entry.path()));
  }
  sync::FileMap prefix;
  FUZZ_CHECK(sync::replay_state_journal(prefix, journal.substr(0, applied)) == applied);
  FUZZ_CHECK(prefix == files);

  std::string lines;
  for (const sync::Entry& entry : files) sync::append_journal_put(lines, entry);
  sync::FileMap again;
  FUZZ_CHECK(sync::replay_state_journal(again, lines) == lines.size());
  FUZZ_CHECK(again == files);
  return 0;
}
