#include "sync/state_format.hpp"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json.hpp"
#include "base/text.hpp"
#include "sync/local_time.hpp"
#include "sync/names.hpp"

namespace kelpo::sync {
using namespace std::string_view_literals;

namespace {

constexpr std::string_view kUnreadable = "Eşitleme durum kaydı okunamadı.";

using Json = nlohmann::json;

// Reads the document in one pass, keeping only what the state needs and refusing everything the
// format forbids. The generic strict reader cannot serve: here a repeated file key is allowed.
class StateReader {
 public:
  explicit StateReader(FileMap& files) : m_files(files) {}

  bool null() { return scalar(Kind::null); }
  bool boolean(bool v) {
    m_bool = v;
    return scalar(Kind::boolean);
  }
  bool number_integer(Json::number_integer_t v) {
    m_int = v;
    return scalar(v >= 0 ? Kind::unsigned_int : Kind::negative_int);
  }
  bool number_unsigned(Json::number_unsigned_t v) {
    m_uint = v;
    m_int = v <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(v) : 0;
    if (v > static_cast<std::uint64_t>(INT64_MAX)) m_int_overflow = true;
    const bool ok = scalar(Kind::unsigned_int);
    m_int_overflow = false;
    return ok;
  }
  bool number_float(Json::number_float_t, const Json::string_t&) { return scalar(Kind::fraction); }
  bool string(Json::string_t& v) {
    m_string = &v;
    return scalar(Kind::string);
  }
  bool binary(Json::binary_t&) { return fail("binary value"); }

  bool start_object(std::size_t) {
    if (m_skip > 0) return ++m_skip, true;
    switch (m_want) {
      case Want::skip:
        m_skip = 1;
        return true;
      case Want::document:
        m_stack.push_back(Where::top);
        return true;
      case Want::files:
        m_stack.push_back(Where::files);
        return true;
      case Want::entry:
        m_stack.push_back(Where::entry);
        m_entry = Pieces{};
        m_members = 0;
        return true;
      default:
        return fail("unexpected object");
    }
  }

  bool key(Json::string_t& k) {
    if (m_skip > 0) return true;
    switch (m_stack.back()) {
      case Where::top:
        if (k != "files") {
          m_want = Want::skip;
          return true;
        }
        if (m_seen_files) return fail("files given twice");
        m_seen_files = true;
        m_want = Want::files;
        return true;
      case Where::files:
        m_key = k;
        m_want = Want::entry;
        return true;
      case Where::entry:
        return entry_member(k);
      case Where::digest:
        break;
    }
    return fail("unexpected member");
  }

  bool end_object() {
    if (m_skip > 0) return --m_skip, true;
    const Where where = m_stack.back();
    m_stack.pop_back();
    if (where != Where::entry) return true;
    constexpr unsigned kRequired = kPath | kEtag | kSize | kMtime | kSyncedAt;
    if ((m_members & kRequired) != kRequired) return fail("an entry lacks a member");
    // The later of two records with one key wins, also when it is then dropped. A record naming
    // a path that could never be a file of the job, or filed under a key that is not its path's,
    // is of no use and must not steer any file operation.
    if (!validate_file_name(m_entry.path)) {
      m_files.erase(m_key);
      return true;
    }
    Entry entry(m_entry.path, m_entry.etag, m_entry.fingerprint, m_entry.remote_deleted, m_entry.synced_at);
    if (entry.key() != m_key) {
      m_files.erase(m_key);
      return true;
    }
    m_files.insert_or_assign(std::move(entry));
    return true;
  }

  bool start_array(std::size_t) {
    if (m_skip > 0) return ++m_skip, true;
    if (m_want == Want::skip) {
      m_skip = 1;
      return true;
    }
    if (m_want != Want::digest) return fail("unexpected array");
    m_stack.push_back(Where::digest);
    m_digest_count = 0;
    m_want = Want::digest_byte;
    return true;
  }

  bool end_array() {
    if (m_skip > 0) return --m_skip, true;
    m_stack.pop_back();
    if (m_digest_count != m_entry.fingerprint.digest.size()) return fail("digest is not 32 bytes");
    return true;
  }

  bool saw_files() const { return m_seen_files; }
  const std::string& error() const { return m_error; }

 private:
  enum class Where { top, files, entry, digest };
  enum class Want { document, files, entry, path, etag, size, mtime, digest, digest_byte, deleted, synced_at, skip };
  enum class Kind { null, boolean, unsigned_int, negative_int, fraction, string };
  // One record's members as read, before it becomes an Entry.
  struct Pieces {
    std::string path;
    std::string etag;
    Fingerprint fingerprint;
    bool remote_deleted = false;
    std::string synced_at;
  };
  enum : unsigned { kPath = 1, kEtag = 2, kSize = 4, kMtime = 8, kDigest = 16, kDeleted = 32, kSyncedAt = 64 };

  bool fail(std::string why) {
    if (m_error.empty()) m_error = std::move(why);
    return false;
  }

  bool entry_member(const std::string& k) {
    struct Member {
      std::string_view name;
      unsigned bit;
      Want want;
    };
    static constexpr Member kMembers[] = {
        {"path", kPath, Want::path},
        {"etag", kEtag, Want::etag},
        {"size", kSize, Want::size},
        {"mtime_ms", kMtime, Want::mtime},
        {"digest", kDigest, Want::digest},
        {"remote_deleted", kDeleted, Want::deleted},
        {"synced_at", kSyncedAt, Want::synced_at},
    };
    for (const auto& m : kMembers) {
      if (k != m.name) continue;
      if (m_members & m.bit) return fail("member " + std::string(m.name) + " given twice");
      m_members |= m.bit;
      m_want = m.want;
      return true;
    }
    m_want = Want::skip;
    return true;
  }

  bool scalar(Kind kind) {
    if (m_skip > 0 || m_want == Want::skip) return true;
    switch (m_want) {
      case Want::path:
      case Want::etag:
      case Want::synced_at: {
        if (kind != Kind::string) return fail("text member is not a string");
        std::string& target = m_want == Want::path   ? m_entry.path
                              : m_want == Want::etag ? m_entry.etag
                                                     : m_entry.synced_at;
        target = std::move(*m_string);
        return true;
      }
      case Want::size:
        if (kind != Kind::unsigned_int) return fail("size is not a non-negative integer");
        m_entry.fingerprint.size = m_int_overflow ? m_uint : static_cast<std::uint64_t>(m_int);
        return true;
      case Want::mtime:
        if ((kind != Kind::unsigned_int && kind != Kind::negative_int) || m_int_overflow)
          return fail("mtime_ms is not a 64-bit integer");
        m_entry.fingerprint.mtime_ms = m_int;
        return true;
      case Want::deleted:
        if (kind != Kind::boolean) return fail("remote_deleted is not a boolean");
        m_entry.remote_deleted = m_bool;
        return true;
      case Want::digest_byte:
        if (kind != Kind::unsigned_int || m_int_overflow || m_int > 255) return fail("digest element out of range");
        if (m_digest_count >= m_entry.fingerprint.digest.size()) return fail("digest is longer than 32 bytes");
        m_entry.fingerprint.digest[m_digest_count++] = static_cast<unsigned char>(m_int);
        return true;
      default:
        return fail("unexpected value");
    }
  }

  FileMap& m_files;
  std::vector<Where> m_stack;
  Want m_want = Want::document;
  int m_skip = 0;
  bool m_seen_files = false;
  unsigned m_members = 0;
  std::size_t m_digest_count = 0;
  std::string m_key;
  Pieces m_entry;
  bool m_bool = false;
  std::int64_t m_int = 0;
  std::uint64_t m_uint = 0;
  bool m_int_overflow = false;
  std::string* m_string = nullptr;
  std::string m_error;
};

}  // namespace

namespace {

// Decimal digits of `n` added to `out` with no text made on the way (a save writes thousands).
template <typename Int>
void append_decimal(std::string& out, Int n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

// Every byte value's decimal digits followed by a comma: a digest's 32 numbers are copied from
// here rather than converted one by one.
struct ByteDecimals {
  char text[256][4]{};
  unsigned char size[256]{};
  constexpr ByteDecimals() {
    for (unsigned v = 0; v < 256; ++v) {
      unsigned char n = 0;
      if (v >= 100) text[v][n++] = static_cast<char>('0' + v / 100);
      if (v >= 10) text[v][n++] = static_cast<char>('0' + v / 10 % 10);
      text[v][n++] = static_cast<char>('0' + v % 10);
      text[v][n++] = ',';
      size[v] = n;
    }
  }
};
constexpr ByteDecimals kByteDecimals;

// One record's text, gathered in a buffer and added to the output a few pieces at a time: every
// save writes every record, and a call into the string per member, number and quote would cost
// more than the text itself.
class RecordText {
 public:
  explicit RecordText(std::string& out) : m_out(out) {}
  RecordText(const RecordText&) = delete;
  RecordText& operator=(const RecordText&) = delete;
  ~RecordText() { flush(); }

  void put(std::string_view bytes) {
    if (bytes.size() > room()) {
      flush();
      if (bytes.size() > kRoom) {
        m_out.append(bytes);
        return;
      }
    }
    std::copy(bytes.begin(), bytes.end(), m_at);
    m_at += bytes.size();
  }

  template <typename Int>
  void decimal(Int n) {
    char* p = space(24);
    m_at = std::to_chars(p, p + 24, n).ptr;
  }

  void digest(const Digest& d) {
    char* p = space(sizeof d * 4 + 2);
    *p++ = '[';
    for (const unsigned char byte : d) {
      std::copy_n(kByteDecimals.text[byte], 4, p);
      p += kByteDecimals.size[byte];
    }
    p[-1] = ']';  // in place of the last comma
    m_at = p;
  }

  // A text as a JSON string, as json::append_string writes it. Valid UTF-8 without control
  // characters (keys, paths and entity tags nearly always) needs at most quotes and
  // backslashes escaped, done here; any other text goes through the general writer.
  void text(std::string_view t) {
    bool control = false;
    bool high = false;
    std::size_t escapes = 0;
    for (const char ch : t) {
      const auto c = static_cast<unsigned char>(ch);
      control |= c < 0x20;
      high |= c >= 0x80;
      escapes += c == '"' || c == '\\';
    }
    if (control || (high && !text::is_valid_utf8(t))) {
      json::append_string(out(), t);
      return;
    }
    put("\""sv);
    std::size_t run = 0;
    for (std::size_t i = 0; escapes > 0; ++i) {
      if (t[i] != '"' && t[i] != '\\') continue;
      put(t.substr(run, i - run));
      put("\\"sv);
      run = i;  // the character itself starts the next run
      --escapes;
    }
    put(t.substr(run));
    put("\""sv);
  }

  // The output with everything gathered so far in it, for writers of their own.
  std::string& out() {
    flush();
    return m_out;
  }

 private:
  static constexpr std::size_t kRoom = 512;
  std::size_t room() const { return static_cast<std::size_t>(m_buffer + kRoom - m_at); }
  char* space(std::size_t bytes) {
    if (bytes > room()) flush();
    return m_at;
  }
  void flush() {
    m_out.append(m_buffer, m_at);
    m_at = m_buffer;
  }

  std::string& m_out;
  char m_buffer[kRoom];
  char* m_at = m_buffer;
};

}  // namespace

void serialize_mtime_ms(std::string& out, std::int64_t mtime_ms) {
  out += "\"mtime_ms\":"sv;
  append_decimal(out, mtime_ms);
}

void append_state_entry(std::string& out, const Entry& e) {
  RecordText r(out);
  r.text(e.key());
  r.put(":{\"path\":"sv);
  r.text(e.path());
  r.put(",\"etag\":"sv);
  r.text(e.etag());
  r.put(",\"size\":"sv);
  r.decimal(e.size());
  r.put(","sv);
  serialize_mtime_ms(r.out(), e.mtime_ms());
  r.put(",\"digest\":"sv);
  r.digest(e.digest());
  r.put(e.remote_deleted() ? ",\"remote_deleted\":true,\"synced_at\":"sv
                           : ",\"remote_deleted\":false,\"synced_at\":"sv);
  if (e.m_time_is_text) {
    r.text(e.time_text());
  } else {
    // Digits, '-', ':', 'T', '.' and '+' only: nothing to escape.
    r.put("\""sv);
    append_rfc3339_at_offset(r.out(), SysTime(std::chrono::nanoseconds(e.m_synced_ns)),
                             std::chrono::seconds(e.m_offset_s));
    r.put("\""sv);
  }
  r.put("}"sv);
}

std::string write_state_json(const FileMap& files) {
  std::string out;
  // About what a record takes, so that the text is not copied over and over as it grows.
  std::size_t estimate = 16;
  for (const Entry& e : files) estimate += 2 * e.key().size() + e.etag().size() + 240;
  out.reserve(estimate);
  out += "{\"files\":{";
  bool first = true;
  for (const Entry& e : files) {
    if (!first) out += ',';
    first = false;
    append_state_entry(out, e);
  }
  out += "}}";
  return out;
}

Result<FileMap> read_state_json(std::string_view bytes) {
  FileMap files;
  StateReader reader(files);
  if (auto read = json::sax_parse_strict(bytes, reader); !read)
    return fail(std::string(kUnreadable), std::move(read).error());
  if (!reader.saw_files()) return fail(std::string(kUnreadable), "no files member");
  return files;
}

}  // namespace kelpo::sync
