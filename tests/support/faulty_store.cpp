/*
 * Passes each store call on to an inner store unless a planned fault gets in the way. Listing and
 * upload first run their one-time hook, then every operation asks take() for its fault: a refusal
 * returns before the inner store is touched, a dropped reply calls it and then hides the answer.
 * One mutex guards the plans, hooks and records, and it is released before a hook or the inner
 * store runs, so a hook may call back into this object.
 */
#include "support/faulty_store.hpp"

#include "support/temp_dir.hpp"

namespace kelpo::test {
using sync::SyncError;
using sync::SyncErrorKind;

namespace {
std::unexpected<SyncError> unavailable(const char* why) {
  return std::unexpected(SyncError(SyncErrorKind::Unavailable, why));
}
}  // namespace

void FaultyStore::refuse(Op op, int times) {
  std::lock_guard lock(m_mutex);
  // Plans add up: refuse(op, 2) followed by refuse(op, 1) makes the next three calls fail.
  m_refuse[op] += times;
}

void FaultyStore::drop_reply(Op op, int times) {
  std::lock_guard lock(m_mutex);
  m_drop[op] += times;
}

void FaultyStore::leave_out(const std::string& key) {
  std::lock_guard lock(m_mutex);
  m_left_out.insert(key);
}

// Only the plans go; the records behind stored() and refused_uploads() stay, so a test can still
// check them afterwards.
void FaultyStore::clear_faults() {
  std::lock_guard lock(m_mutex);
  m_refuse.clear();
  m_drop.clear();
  m_left_out.clear();
  m_upload_hook = {};
  m_listing_hook = {};
}

void FaultyStore::on_next_upload(std::function<void()> hook) {
  std::lock_guard lock(m_mutex);
  m_upload_hook = std::move(hook);
}

void FaultyStore::on_next_listing(std::function<void()> hook) {
  std::lock_guard lock(m_mutex);
  m_listing_hook = std::move(hook);
}

namespace {
// Takes a hook out under the lock, to be run without it.
std::function<void()> take_hook(std::mutex& mutex, std::function<void()>& hook) {
  std::lock_guard lock(mutex);
  // The exchange leaves an empty function behind, so the hook runs for one caller only, even when
  // two threads arrive together.
  return std::exchange(hook, {});
}
}  // namespace

std::map<std::pair<std::string, std::string>, int> FaultyStore::stored() const {
  std::lock_guard lock(m_mutex);
  return m_stored;
}

std::vector<std::pair<std::string, std::string>> FaultyStore::refused_uploads() const {
  std::lock_guard lock(m_mutex);
  return m_refused_uploads;
}

FaultyStore::Fault FaultyStore::take(Op op) {
  std::lock_guard lock(m_mutex);
  // Refusals are used up before drops. With one of each planned for an operation, the first call
  // is refused, the second loses its reply and the third goes through.
  if (auto it = m_refuse.find(op); it != m_refuse.end() && it->second > 0) {
    --it->second;
    return Fault::refuse;
  }
  if (auto it = m_drop.find(op); it != m_drop.end() && it->second > 0) {
    --it->second;
    return Fault::drop;
  }
  return Fault::none;
}

sync::SyncResult<sync::ObjectPage> FaultyStore::list_page(std::string_view prefix, std::uint32_t limit,
                                                          const std::optional<std::string>& after,
                                                          std::stop_token stop) {
  if (auto hook = take_hook(m_mutex, m_listing_hook)) hook();
  const Fault fault = take(Op::list);
  if (fault == Fault::refuse) return unavailable("refused");
  auto page = m_inner->list_page(prefix, limit, after, stop);
  if (fault == Fault::drop) return unavailable("reply lost");
  if (!page) return page;
  std::lock_guard lock(m_mutex);
  if (!m_left_out.empty()) {
    std::erase_if(page->items, [&](const sync::RemoteObject& o) { return m_left_out.contains(o.path); });
    // A listing may span several pages, so the keys stay hidden until the page that says no more
    // follow. A page that failed or whose reply was dropped returns earlier and does not end the
    // omission.
    if (!page->has_more) m_left_out.clear();
  }
  return page;
}

sync::SyncResult<std::string> FaultyStore::download_remote_object(std::string_view key,
                                                                  const std::filesystem::path& destination,
                                                                  const sync::ByteProgress& progress,
                                                                  std::stop_token stop) {
  const Fault fault = take(Op::download);
  if (fault == Fault::refuse) return unavailable("refused");
  auto etag = m_inner->download_remote_object(key, destination, progress, stop);
  if (fault == Fault::drop) {
    std::error_code ignored;
    // The inner download may already have written the file; removing it makes the lost reply leave
    // nothing at the destination.
    std::filesystem::remove(destination, ignored);
    return unavailable("reply lost");
  }
  return etag;
}

sync::SyncResult<std::string> FaultyStore::upload_remote_object(std::string_view key,
                                                                const std::filesystem::path& source,
                                                                const std::optional<std::string>& if_match,
                                                                const sync::ByteProgress& progress,
                                                                std::stop_token stop) {
  if (auto hook = take_hook(m_mutex, m_upload_hook)) hook();
  const Fault fault = take(Op::upload);
  // Read after the hook, which may have rewritten the source, and before the fault is acted on,
  // since both the refused and the stored record need the content.
  const std::string content = read_text(source);
  if (fault == Fault::refuse) {
    std::lock_guard lock(m_mutex);
    m_refused_uploads.emplace_back(key, content);
    return unavailable("refused");
  }
  auto etag = m_inner->upload_remote_object(key, source, if_match, progress, stop);
  if (etag) {
    std::lock_guard lock(m_mutex);
    // Counted before the drop is reported: an upload whose reply is lost and which is then
    // repeated successfully shows up as 2 for the same key and content.
    ++m_stored[{std::string(key), content}];
  }
  if (fault == Fault::drop) return unavailable("reply lost");
  return etag;
}

sync::SyncResult<void> FaultyStore::delete_remote_object(std::string_view key, std::string_view etag,
                                                         std::stop_token stop) {
  const Fault fault = take(Op::remove);
  if (fault == Fault::refuse) return unavailable("refused");
  auto removed = m_inner->delete_remote_object(key, etag, stop);
  if (fault == Fault::drop) return unavailable("reply lost");
  return removed;
}

}  // namespace kelpo::test
