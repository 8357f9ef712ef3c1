#include "sync/state_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>

#include "base/fileio.hpp"
#include "base/json.hpp"
#include "base/unique_fd.hpp"

namespace kelpo::sync {
namespace fs = std::filesystem;

namespace {

constexpr char kPut = '+';
constexpr char kErase = '-';
constexpr char kCheckSeparator = '\t';
constexpr std::size_t kCheckDigits = 16;
// Room for the journal's lines (see DurableLog): a journal that stays small, as it does between
// first uploads, lays none, so a few changes write no more than before.
constexpr fileio::DurableLog::Room kJournalRoom{.from = 64 * 1024, .most = 256 * 1024};

// FNV-1a, 64 bits: enough to tell a whole line from one a crash left half written.
std::uint64_t check_value(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

void end_line(std::string& out, std::size_t line_start) {
  const std::uint64_t check = check_value(std::string_view(out).substr(line_start));
  static constexpr char kHex[] = "0123456789abcdef";
  out += kCheckSeparator;
  for (int shift = 60; shift >= 0; shift -= 4) out += kHex[(check >> shift) & 0xF];
  out += '\n';
}

SyncError write_failure(std::string_view what, const fs::path& path, int error) {
  return SyncError(SyncErrorKind::StateWriteFailed,
                   std::string(what) + " " + path.string() + ": " + std::generic_category().message(error));
}

// The size of a file, 0 when it is not there or cannot be asked.
std::uint64_t size_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

}  // namespace

fs::path state_journal_path(const fs::path& state_path) {
  fs::path journal = state_path;
  journal.replace_extension(".journal");
  return journal;
}

void append_journal_put(std::string& out, const Entry& entry) {
  const std::size_t start = out.size();
  out += kPut;
  append_state_entry(out, entry);
  end_line(out, start);
}

void append_journal_erase(std::string& out, std::string_view key) {
  const std::size_t start = out.size();
  out += kErase;
  json::append_string(out, key);
  end_line(out, start);
}

namespace {

// Applies journal lines as they are read, a block at a time, so that neither the journal's text
// nor all of its records are held at once: puts in a row are read as one state text (of two
// records with one key the later wins, as lines applied one by one would give) of bounded size;
// a removal applies what came before it first.
class JournalReplay {
 public:
  explicit JournalReplay(StateSink& sink) : m_sink(sink) {}

  // Takes the complete lines at the start of `text`, which begins where the last call's taken
  // lines ended; answers how many bytes it took. Once a line is damaged it takes nothing more.
  std::size_t take(std::string_view text) {
    std::size_t at = 0;
    while (!m_stopped && at < text.size()) {
      const std::size_t end = text.find('\n', at);
      if (end == std::string_view::npos) break;
      if (!take_line(text.substr(at, end - at), m_read + end + 1)) {
        m_stopped = true;
        break;
      }
      at = end + 1;
    }
    m_read += at;
    return at;
  }

  bool stopped() const { return m_stopped; }

  // Applies what is gathered; answers how many bytes of the journal are applied.
  std::size_t finish() {
    apply_puts();
    return m_applied;
  }

 private:
  // Puts gathered up to this many bytes are applied as one text.
  static constexpr std::size_t kPutsBatch = 1 << 20;

  bool take_line(std::string_view line, std::size_t line_end) {
    const std::size_t tab = line.rfind(kCheckSeparator);
    if (tab == std::string_view::npos || tab == 0 || line.size() - tab - 1 != kCheckDigits) return false;
    const std::string_view text = line.substr(0, tab);
    std::uint64_t check = 0;
    for (const char c : line.substr(tab + 1)) {
      const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (v < 0) return false;
      check = check << 4 | static_cast<std::uint64_t>(v);
    }
    if (check != check_value(text)) return false;

    if (text[0] == kPut) {
      m_puts += m_puts.empty() ? "{\"files\":{" : ",";
      m_puts += text.substr(1);
      m_puts_end = line_end;
      return m_puts.size() < kPutsBatch || apply_puts();
    }
    if (text[0] == kErase) {
      if (!apply_puts()) return false;
      auto key = json::parse_strict(text.substr(1));
      if (!key || !key->is_string()) return false;
      if (!m_sink.drop(key->get_ref<const std::string&>())) return false;
      m_applied = line_end;
      return true;
    }
    return false;
  }

  bool apply_puts() {
    if (m_puts.empty()) return true;
    m_puts += "}}";
    auto read = read_state_json(m_puts);
    m_puts.clear();
    if (!read) return false;
    for (const Entry& entry : *read)
      if (!m_sink.put(Entry(entry))) return false;
    m_applied = m_puts_end;
    return true;
  }

  StateSink& m_sink;
  std::string m_puts;
  std::size_t m_read = 0;      // bytes of the journal taken
  std::size_t m_applied = 0;   // the end of the last line whose change is made
  std::size_t m_puts_end = 0;  // the end of the last line gathered in `m_puts`
  bool m_stopped = false;
};

// Replays the journal at `path`, read a block at a time; a journal that is not there is none.
Result<void> replay_journal_file(StateSink& sink, const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return {};
    return fail("", "open " + path.string() + ": " + std::strerror(errno));
  }
  JournalReplay replay(sink);
  constexpr std::size_t kBlock = 256 * 1024;
  std::string buffer;
  while (!replay.stopped()) {
    const std::size_t kept = buffer.size();
    buffer.resize(kept + kBlock);
    const ssize_t got = ::read(fd.get(), buffer.data() + kept, kBlock);
    if (got < 0) {
      if (errno == EINTR) {
        buffer.resize(kept);
        continue;
      }
      return fail("", "read " + path.string() + ": " + std::strerror(errno));
    }
    buffer.resize(kept + static_cast<std::size_t>(got));
    if (got == 0) break;
    // A line longer than a block waits in the buffer until its end is read.
    buffer.erase(0, replay.take(buffer));
  }
  replay.finish();
  return {};
}

}  // namespace

std::size_t replay_state_journal(FileMap& files, std::string_view journal) {
  StateMapSink sink(files);
  JournalReplay replay(sink);
  replay.take(journal);
  return replay.finish();
}

namespace {

// Which file a path names: its device and inode, none when nothing is there.
using FileIdentity = std::optional<std::pair<dev_t, ino_t>>;
FileIdentity path_identity(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::pair(st.st_dev, st.st_ino);
}

// One reading of the file and then the journal. The file read stays open in `held`, so that no
// other file can take its inode while the caller compares.
Result<StateOnDisk> read_state_once(const fs::path& state_path, UniqueFd& held) {
  StateOnDisk out;
  // Read a piece at a time: a large job's file is larger as text than as records, and the
  // records are all that is kept.
  held.reset(::open(state_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!held && errno != ENOENT) return fail("", "open " + state_path.string() + ": " + std::strerror(errno));
  if (held) {
    StateMapSink sink(out.files);
    int read_error = 0;
    const auto read = read_state_stream(held.get(), sink, read_error);
    if (read_error != 0) return fail("", "read " + state_path.string() + ": " + std::strerror(read_error));
    if (!read) {
      out.files.clear();
      // A file refused is read whole once more, so that the reason given is the first of its
      // faults, as a reading of the whole text names it.
      auto bytes = fileio::read_file_if_exists(state_path);
      if (!bytes) return std::unexpected(std::move(bytes).error());
      if (*bytes) {
        if (auto whole = read_state_json(**bytes))
          out.files = std::move(*whole);
        else
          out.rejected = whole.error().detail;
      }
    }
  }
  StateMapSink sink(out.files);
  TRY(replay_journal_file(sink, state_journal_path(state_path)));
  return out;
}

}  // namespace

Result<StateOnDisk> read_state_file(const fs::path& state_path) {
  // A fold running meanwhile puts its new file in place before it empties the journal, so a
  // reading that took the old file and then the emptied journal would miss the journal's
  // records: when the file under the name is no longer the one read, the reading is repeated
  // (lines read twice change nothing). A writer that folds without pause cannot hold this up for
  // long: after a few rounds the last reading is taken.
  constexpr int kRounds = 8;
  for (int round = 1;; ++round) {
    UniqueFd held;
    auto out = read_state_once(state_path, held);
    if (!out || round == kRounds) return out;
    FileIdentity read_file;
    struct stat st {};
    if (held && ::fstat(held.get(), &st) == 0) read_file = std::pair(st.st_dev, st.st_ino);
    if (path_identity(state_path) == read_file) return out;
  }
}

Result<void> append_state_journal(const fs::path& state_path, const FileMap& records) {
  const fs::path path = state_journal_path(state_path);
  auto existing = fileio::read_file_if_exists(path);
  if (!existing) return std::unexpected(std::move(existing).error());
  const bool created = !*existing;
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  if (!fd) return fail("", "open " + path.string() + ": " + std::strerror(errno));
  FileMap scratch;
  const std::size_t whole = *existing ? replay_state_journal(scratch, **existing) : 0;
  std::string lines;
  for (const Entry& entry : records) append_journal_put(lines, entry);
  if (::ftruncate(fd.get(), static_cast<off_t>(whole)) != 0 || ::lseek(fd.get(), 0, SEEK_END) < 0 ||
      !fileio::write_all(fd.get(), lines) || ::fdatasync(fd.get()) != 0 || fd.close() != 0)
    return fail("", "write " + path.string() + ": " + std::strerror(errno));
  if (created) TRY(fileio::flush_folder(state_path.parent_path()));
  return {};
}

// --- the writer ---------------------------------------------------------------------------------

StateWriter::StateWriter(fs::path state_path, StateWriterOptions options)
    : m_state_path(std::move(state_path)),
      m_journal_path(state_journal_path(m_state_path)),
      m_options(std::move(options)),
      m_state_bytes(size_of(m_state_path)) {
  m_fold_first = size_of(m_journal_path) > 0;
  m_thread = std::thread([this] { run(); });
}

StateWriter::~StateWriter() { (void)finish(); }

SyncResult<void> StateWriter::failure_locked() const {
  if (m_failed) return std::unexpected(*m_failed);
  if (m_ended) return std::unexpected(SyncError(SyncErrorKind::StateWriteFailed, "the state writer has finished"));
  return {};
}

SyncResult<void> StateWriter::hand_over(std::string line) {
  {
    std::lock_guard lock(m_mutex);
    if (auto failed = failure_locked(); !failed) return failed;
    if (m_finishing)
      return std::unexpected(SyncError(SyncErrorKind::StateWriteFailed, "the state writer is finishing"));
    m_pending += line;
    ++m_handed;
  }
  m_wake.notify_one();
  return {};
}

SyncResult<void> StateWriter::put(const Entry& entry) {
  std::string line;
  append_journal_put(line, entry);
  return hand_over(std::move(line));
}

SyncResult<void> StateWriter::erase(std::string_view key) {
  std::string line;
  append_journal_erase(line, key);
  return hand_over(std::move(line));
}

SyncResult<void> StateWriter::flush() {
  std::unique_lock lock(m_mutex);
  const std::uint64_t target = m_handed;
  m_written.wait(lock, [&] { return m_durable >= target || m_failed || m_ended; });
  if (m_failed) return std::unexpected(*m_failed);
  return {};
}

SyncResult<void> StateWriter::finish() {
  {
    std::lock_guard lock(m_mutex);
    if (!m_finishing) m_finishing = true;
  }
  m_wake.notify_one();
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
  std::lock_guard lock(m_mutex);
  if (m_failed) return std::unexpected(*m_failed);
  return {};
}

bool StateWriter::finished() const {
  std::lock_guard lock(m_mutex);
  return m_finishing && !m_failed;
}

std::uint64_t StateWriter::bytes_written() const {
  std::lock_guard lock(m_mutex);
  return m_bytes;
}

std::uint64_t StateWriter::groups_written() const {
  std::lock_guard lock(m_mutex);
  return m_groups;
}

std::uint64_t StateWriter::folds() const {
  std::lock_guard lock(m_mutex);
  return m_folds;
}

void StateWriter::run() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [&] { return !m_pending.empty() || m_finishing || m_fold_first; });
    std::string group = std::exchange(m_pending, std::string());
    const std::uint64_t upto = m_handed;
    const bool finishing = m_finishing;
    lock.unlock();

    if (m_options.before_write && (!group.empty() || m_fold_first || finishing)) m_options.before_write();
    SyncResult<void> done;
    if (m_fold_first) {
      done = fold();
      m_fold_first = false;
    }
    if (done && !group.empty()) done = append(group);
    // The journal is folded in once it outweighs the file; at the end whenever it holds
    // anything, so that a stopped job leaves one whole file.
    const bool fold_now =
        finishing ? m_journal_bytes > 0 : m_journal_bytes > std::max(m_options.fold_at_least, m_state_bytes);
    if (done && fold_now) done = fold();

    lock.lock();
    if (!done) {
      m_failed = std::move(done).error();
      m_pending.clear();
      m_ended = true;
      m_written.notify_all();
      break;
    }
    m_durable = upto;
    m_written.notify_all();
    // Finish is asked by the engine's own thread, which hands nothing over after it.
    if (finishing && m_pending.empty()) {
      m_ended = true;
      break;
    }
  }
  lock.unlock();
  m_written.notify_all();
  // The journal was folded in: its lines are in the file. A leftover is harmless (see the top).
  if (!m_failed) {
    m_journal = fileio::DurableLog();
    std::error_code ignored;
    if (m_journal_bytes == 0) fs::remove(m_journal_path, ignored);
  }
}

SyncResult<void> StateWriter::append(std::string_view group) {
  if (!m_journal) {
    std::error_code ec;
    const bool existed = fs::exists(fs::symlink_status(m_journal_path, ec));
    UniqueFd fd(::open(m_journal_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    if (!fd) return std::unexpected(write_failure("open", m_journal_path, errno));
    // The lines go into room laid down ahead of them (see DurableLog). Whatever lies beyond the
    // lines this writer knows of (nothing, unless a fold could not empty the journal) goes, so
    // that it is never read after them.
    auto log = fileio::DurableLog::take(std::move(fd), m_journal_bytes, kJournalRoom);
    if (!log) return std::unexpected(write_failure("cut", m_journal_path, errno));
    m_journal = std::move(*log);
    // A new journal's name must be on disk too, or its forced lines could be lost with it.
    if (!existed)
      if (auto flushed = fileio::flush_folder(m_journal_path.parent_path()); !flushed)
        return std::unexpected(SyncError(SyncErrorKind::StateWriteFailed, flushed.error().describe()));
  }
  const auto written = m_journal.append(group);
  if (!written) return std::unexpected(write_failure("write", m_journal_path, errno));
  m_journal_bytes += group.size();
  std::lock_guard lock(m_mutex);
  m_bytes += *written;
  ++m_groups;
  return {};
}

namespace {

// The journal's changes as a reader applies them to the file's records: records put, and keys
// whose records are gone.
class JournalChanges final : public StateSink {
 public:
  bool put(Entry&& entry) override {
    if (const auto gone = m_erased.find(entry.key()); gone != m_erased.end()) m_erased.erase(gone);
    m_put.insert_or_assign(entry);
    return true;
  }
  bool drop(const std::string& key) override {
    m_put.erase(key);
    m_erased.insert(key);
    return true;
  }
  const FileMap& put_records() const { return m_put; }
  bool erased(std::string_view key) const { return m_erased.contains(key); }

 private:
  FileMap m_put;
  std::set<std::string, std::less<>> m_erased;
};

// The file's records as they are read, with the journal's changes merged in, written out in
// key order a piece at a time. Only a file whose keys ascend, each once, as this program writes
// them, can be merged on the way: any other ends the reading.
class MergeSink final : public StateSink {
 public:
  MergeSink(const JournalChanges& changes, const fileio::PieceWriter& write)
      : m_changes(changes), m_next(changes.put_records().begin()), m_write(write) {
    m_piece.reserve(kPiece + 1024);
    m_piece += "{\"files\":{";
  }

  bool put(Entry&& entry) override {
    if (!reach(entry.key())) return false;
    if (!take_change(entry.key()) && !m_changes.erased(entry.key())) emit(entry);
    return m_written;
  }
  bool drop(const std::string& key) override {
    if (!reach(key)) return false;
    take_change(key);
    return m_written;
  }

  // Writes the changes after the file's last record and the end; answers whether all was written.
  bool finish() {
    for (const auto end = m_changes.put_records().end(); m_next != end && m_written; ++m_next) emit(*m_next);
    m_piece += "}}";
    return m_written && m_write(m_piece);
  }

 private:
  static constexpr std::size_t kPiece = 64 * 1024;

  // The changes before `key` go first.
  bool reach(std::string_view key) {
    if (m_any && key <= m_last) return false;
    m_any = true;
    m_last.assign(key);
    for (const auto end = m_changes.put_records().end(); m_next != end && m_next->key() < key; ++m_next) emit(*m_next);
    return true;
  }
  // Writes the change of `key` in place of the file's record, when there is one.
  bool take_change(std::string_view key) {
    if (m_next == m_changes.put_records().end() || m_next->key() != key) return false;
    emit(*m_next++);
    return true;
  }
  void emit(const Entry& entry) {
    if (!m_first) m_piece += ',';
    m_first = false;
    append_state_entry(m_piece, entry);
    if (m_piece.size() >= kPiece) {
      m_written = m_written && m_write(m_piece);
      m_piece.clear();
    }
  }

  const JournalChanges& m_changes;
  FileMap::const_iterator m_next;
  const fileio::PieceWriter& m_write;
  std::string m_piece;
  std::string m_last;
  bool m_any = false;
  bool m_first = true;
  bool m_written = true;
};

}  // namespace

Result<bool> StateWriter::fold_on_the_way() {
  JournalChanges changes;
  TRY(replay_journal_file(changes, m_journal_path));
  UniqueFd fd(::open(m_state_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  return fileio::replace_file_unless_abandoned(
      m_state_path, state_temp_path(m_state_path),
      [&](const fileio::PieceWriter& write) {
        MergeSink merge(changes, write);
        int read_error = 0;
        return read_state_stream(fd.get(), merge, read_error).has_value() && merge.finish();
      },
      fileio::Flush::yes);
}

SyncResult<void> StateWriter::fold() {
  // The file and the journal are read as they go, the records merged on the way: neither the
  // file's text nor a second copy of all the records is held beside the engine's. Any file this
  // cannot take (missing, refused, out of order) is read whole instead.
  auto merged = fold_on_the_way();
  if (!merged) return std::unexpected(SyncError(SyncErrorKind::StateWriteFailed, merged.error().describe()));
  if (!*merged) {
    // What a reader would read now, written as one whole file.
    auto state = read_state_file(m_state_path);
    if (!state) return std::unexpected(SyncError(SyncErrorKind::StateWriteFailed, state.error().describe()));
    // The file and its folder entry are on disk before the journal is emptied.
    TRY(write_state_file(m_state_path, state->files, fileio::Flush::yes));
  }
  m_state_bytes = size_of(m_state_path);
  if (m_journal) {
    if (!m_journal.empty_out()) return std::unexpected(write_failure("empty", m_journal_path, errno));
  } else if (::truncate(m_journal_path.c_str(), 0) != 0 && errno != ENOENT) {
    return std::unexpected(write_failure("empty", m_journal_path, errno));
  }
  m_journal_bytes = 0;
  std::lock_guard lock(m_mutex);
  m_bytes += m_state_bytes;
  ++m_folds;
  return {};
}

}  // namespace kelpo::sync
