// The state file and its journal under the state writer, against a model of the records: the
// input is a run of changes, flushes, ends and restarts of the writer (whose fold threshold the
// input picks, so that folds come often or never), records appended by the archive take-over
// between two writers, cut short as a crash would leave them, and bytes left at the journal's end
// by a crash. Whenever everything handed over is on disk, a reader reads exactly the model; a
// restarted writer folds what it finds and loses nothing whole.

#include <array>
#include <string>

#include <unistd.h>

#include "base/fileio.hpp"
#include "fuzz.hpp"
#include "sync/state_file.hpp"
#include "sync/state_writer.hpp"

using namespace kelpo;
namespace fs = std::filesystem;

namespace {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  bool more() const { return m_at < m_size; }
  std::uint8_t next() { return m_at < m_size ? m_data[m_at++] : 0; }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_at = 0;
};

constexpr int kFiles = 6;

// A record of one of a few files; the flags pick another spelling of the same file key and a
// remote-deleted mark.
sync::Entry record(int file, std::uint8_t version, std::uint8_t flags) {
  const std::string n = std::to_string(file);
  const std::string path = (flags & 1) ? "Müşteri " + std::to_string(file % 2) + "/DOSYA " + n + ".TXT"
                                       : "Müşteri " + std::to_string(file % 2) + "/dosya " + n + ".txt";
  Digest digest{};
  digest[0] = version;
  digest[31] = static_cast<std::uint8_t>(file);
  return sync::Entry(path, "\"e-" + n + "-" + std::to_string(version) + "\"",
                     sync::Fingerprint{version, std::int64_t{version} * 1000, digest}, (flags & 2) != 0,
                     "2026-03-04T17:05:09.125+03:00");
}

std::string key_of(int file) { return std::string(record(file, 0, 0).key()); }

sync::FileMap on_disk(const fs::path& state) {
  auto read = sync::read_state_file(state);
  FUZZ_CHECK(read.has_value());
  FUZZ_CHECK(!read->rejected);
  return std::move(read->files);
}

std::uint64_t bytes_in(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::empty_scratch();
  Input in(data, size);
  const fs::path state = fuzz::scratch() / "0f8fad5b-d9cb-469f-a165-70867728950e.v2.state.json";
  const fs::path journal = sync::state_journal_path(state);
  static constexpr std::array<std::uint64_t, 5> kThresholds = {0, 1, 300, 4096, 256 * 1024};
  const sync::StateWriterOptions options{.fold_at_least = kThresholds[in.next() % kThresholds.size()],
                                         .before_write = {}};

  sync::FileMap model;
  const int initial = in.next() % 4;
  for (int i = 0; i < initial; ++i) model.insert_or_assign(record(i, 1, 0));
  if (initial > 0) FUZZ_CHECK(sync::write_state_file(state, model, fileio::Flush::no).has_value());

  auto writer = std::make_unique<sync::StateWriter>(state, options);
  // Ends the writer: everything is folded into the file and the journal is empty.
  const auto end_writer = [&] {
    FUZZ_CHECK(writer->finish().has_value());
    writer.reset();
    FUZZ_CHECK(bytes_in(journal) == 0);
    FUZZ_CHECK(on_disk(state) == model);
  };

  while (in.more()) {
    switch (in.next() % 8) {
      case 0:
      case 1:
      case 2: {
        const int file = in.next() % kFiles;
        const std::uint8_t version = in.next();
        const sync::Entry entry = record(file, version, in.next());
        FUZZ_CHECK(writer->put(entry).has_value());
        model.insert_or_assign(entry);
        break;
      }
      case 3: {
        const int file = in.next() % kFiles;
        FUZZ_CHECK(writer->erase(key_of(file)).has_value());
        model.erase(key_of(file));
        break;
      }
      case 4:
        FUZZ_CHECK(writer->flush().has_value());
        FUZZ_CHECK(on_disk(state) == model);
        break;
      case 5:
        end_writer();
        writer = std::make_unique<sync::StateWriter>(state, options);
        break;
      case 6: {
        // The archive take-over appends between two writers; a crash may cut its lines short.
        end_writer();
        sync::FileMap records;
        const int count = 1 + in.next() % 3;
        for (int i = 0; i < count; ++i) {
          const int file = in.next() % kFiles;
          records.insert_or_assign(record(file, in.next(), in.next()));
        }
        const std::uint64_t before = bytes_in(journal);
        FUZZ_CHECK(sync::append_state_journal(state, records).has_value());
        std::string lines;
        std::vector<std::size_t> ends;
        for (const sync::Entry& entry : records) {
          sync::append_journal_put(lines, entry);
          ends.push_back(lines.size());
        }
        FUZZ_CHECK(bytes_in(journal) == before + lines.size());
        const std::uint8_t cut = in.next();
        const std::size_t kept = cut & 1 ? (cut >> 1) % lines.size() : lines.size();
        FUZZ_CHECK(::truncate(journal.c_str(), static_cast<off_t>(before + kept)) == 0);
        std::size_t line = 0;
        for (const sync::Entry& entry : records)
          if (ends[line++] <= kept) model.insert_or_assign(entry);
        FUZZ_CHECK(on_disk(state) == model);
        writer = std::make_unique<sync::StateWriter>(state, options);
        break;
      }
      default: {
        // Bytes a crash left after the last whole line: no line of their own.
        end_writer();
        std::string tail;
        const int count = 1 + in.next() % 24;
        for (int i = 0; i < count; ++i) {
          const char c = static_cast<char>(in.next());
          tail += c == '\n' ? ' ' : c;
        }
        FUZZ_CHECK(fileio::replace_file(journal, tail, fileio::Flush::no).has_value());
        FUZZ_CHECK(on_disk(state) == model);
        writer = std::make_unique<sync::StateWriter>(state, options);
        break;
      }
    }
  }
  end_writer();
  return 0;
}
