// The file beside the state file that keeps the versions the engine sent and has not seen
// recorded: whatever it holds, the engine keeps only versions of valid names under their own file
// keys; with one more version kept, a restarted engine finds it, keeps every other file's
// versions (but the oldest of all when the list is full), invents none, and finds each by its
// content and the file it was read from, none for another file; a version written ahead with it,
// whose upload never went out, it does not count.

#include <algorithm>

#include "fuzz.hpp"
#include "sync/context.hpp"
#include "sync/names.hpp"
#include "sync/transfer.hpp"

using namespace kelpo;
namespace fs = std::filesystem;

namespace {

bool same_version(const sync::SentVersion& a, const sync::SentVersion& b) {
  return a.key == b.key && a.path == b.path && a.fingerprint == b.fingerprint;
}

bool holds(const std::vector<sync::SentVersion>& list, const sync::SentVersion& v) {
  return std::any_of(list.begin(), list.end(), [&](const sync::SentVersion& w) { return same_version(v, w); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::empty_scratch();
  const fs::path state = fuzz::scratch() / "0f8fad5b-d9cb-469f-a165-70867728950e.v2.state.json";
  {
    std::FILE* f = std::fopen(sync::sent_versions_path(state).c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(std::fwrite(data, 1, size, f) == size);
    FUZZ_CHECK(std::fclose(f) == 0);
  }
  sync::Fingerprint fingerprint{};
  fingerprint.size = 7;
  fingerprint.digest[0] = 0xAB;
  const sync::FileIdentity read_from{2049, 77, 1772633109123456789, 3};
  const sync::FileIdentity another{2049, 77, 1772633109123456789, 4};
  const sync::SentVersion mine{sync::file_key("Teklif/Özet.pdf"), "Teklif/Özet.pdf", fingerprint, read_from};

  sync::SyncContext engine;
  engine.state_path = state;
  (void)sync::sent_version(engine, "", fingerprint, read_from);  // reads the file
  const std::vector<sync::SentVersion> read = engine.sent_unconfirmed;
  for (const sync::SentVersion& v : read) {
    FUZZ_CHECK(sync::validate_file_name(v.path));
    FUZZ_CHECK(v.key == sync::file_key(v.path));
  }

  // One more version kept, and another written ahead with it whose upload never goes out: a
  // restarted engine finds the first, not the second, keeps every other file's versions and
  // invents none.
  sync::Fingerprint never_sent_fp = fingerprint;
  never_sent_fp.digest[1] = 0xCD;
  const sync::SentVersion never_sent{sync::file_key("Teklif/Taslak.pdf"), "Teklif/Taslak.pdf", never_sent_fp};
  const auto read_has = [&](const sync::SentVersion& version, bool by_content) {
    return std::any_of(read.begin(), read.end(), [&](const sync::SentVersion& v) {
      return v.key == version.key && (by_content ? v.fingerprint.size == version.fingerprint.size &&
                                                       v.fingerprint.digest == version.fingerprint.digest
                                                 : v.fingerprint == version.fingerprint);
    });
  };
  const bool known = read_has(mine, false);
  const auto of_mine =
      std::count_if(read.begin(), read.end(), [&](const sync::SentVersion& v) { return v.key == mine.key; });
  // A full list loses its oldest version to the new one, unless the new one's file gives its own.
  const bool oldest_goes = !known && read.size() >= sync::kSentVersionsKept && of_mine < 8;
  FUZZ_CHECK(sync::remember_sent_version(engine, mine.path, fingerprint, read_from, [&] {
               return std::vector<sync::SentVersion>{never_sent};
             }).has_value());
  sync::SyncContext restarted;
  restarted.state_path = state;
  FUZZ_CHECK(sync::sent_version(restarted, mine.key, fingerprint, read_from).has_value());
  const bool another_read = std::any_of(read.begin(), read.end(), [&](const sync::SentVersion& v) {
    return v.key == mine.key && v.file && sync::same_file(*v.file, another);
  });
  if (!another_read) FUZZ_CHECK(!sync::sent_version(restarted, mine.key, fingerprint, another).has_value());
  if (!read_has(never_sent, true)) {
    FUZZ_CHECK(!sync::sent_version(restarted, never_sent.key, never_sent_fp, read_from).has_value());
    for (const sync::SentVersion& v : restarted.sent_unconfirmed)
      FUZZ_CHECK(!sync::sent_version(restarted, never_sent.key, never_sent_fp, v.file).has_value());
  }
  for (std::size_t i = 0; i < read.size(); ++i)
    if (read[i].key != mine.key && !(oldest_goes && i == 0)) FUZZ_CHECK(holds(restarted.sent_unconfirmed, read[i]));
  for (const sync::SentVersion& v : restarted.sent_unconfirmed) {
    FUZZ_CHECK(same_version(v, mine) || holds(read, v));
    if (same_version(v, mine)) FUZZ_CHECK(v.file == read_from);
    // Found by its content from the file it was read from, when that file can be told from a
    // later one in its inode; never without a file.
    FUZZ_CHECK(!sync::sent_version(restarted, v.key, v.fingerprint, std::nullopt).has_value());
    if (!v.file) continue;
    const auto found = sync::sent_version(restarted, v.key, v.fingerprint, v.file);
    FUZZ_CHECK(found.has_value() == sync::same_file(*v.file, *v.file));
    if (found) FUZZ_CHECK(found->size == v.fingerprint.size && found->digest == v.fingerprint.digest);
  }
  return 0;
}
