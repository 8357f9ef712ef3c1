// What the sync engine may rely on of an object store, run against the in-memory store of the
// engine's tests and against the service client talking to the dev service: one table of cases,
// each a few steps checked against a model of what the store must hold.

#include <map>
#include <optional>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "account/tolvu.hpp"
#include "support/dev_service.hpp"
#include "support/memory_object_store.hpp"
#include "support/service_client.hpp"
#include "support/temp_dir.hpp"
#include "sync/object_store.hpp"

namespace kelpo::sync {
namespace {

using K = SyncErrorKind;

enum class Op { upload, download, remove, list };
// Which entity tag a conditional step sends.
enum class Tag { none, current, previous, stale };

// The helper functions below fill this aggregate by position with brace lists, so the member order
// matters: op, key, content, tag, fails. An empty fails means the step must succeed; a set one
// names the error kind the store has to answer.
struct Step {
  Op op;
  std::string key;           // below the case's own prefix
  std::string content = {};  // uploads
  Tag tag = Tag::none;
  std::optional<K> fails = std::nullopt;
};

// Without a tag the upload may create an object but not replace one, so a second untagged upload
// of the same key is expected to fail with ChangedRemotely.
Step upload(std::string key, std::string content, Tag tag = Tag::none, std::optional<K> fails = std::nullopt) {
  return {Op::upload, std::move(key), std::move(content), tag, fails};
}
Step download(std::string key, std::optional<K> fails = std::nullopt) {
  return {Op::download, std::move(key), {}, Tag::none, fails};
}
// The tag has no default here, because a delete takes a plain string: run_case would turn
// Tag::none into an empty one.
Step remove(std::string key, Tag tag, std::optional<K> fails = std::nullopt) {
  return {Op::remove, std::move(key), {}, tag, fails};
}
// The step carries no expectation of its own; run_case compares the listing with everything the
// model holds.
Step list() { return {Op::list, {}}; }

struct Case {
  const char* name;
  std::vector<Step> steps;
};

// Each case starts with an empty model and a prefix of its own, so keys like a.txt can recur from
// case to case. Tag::previous needs two successful uploads of the key before it: after one there
// is no previous tag yet, and an upload would go out as a plain create.
const Case kCases[] = {
    {"create, read and list", {upload("a.txt", "eins"), download("a.txt"), list()}},
    {"create where an object exists",
     {upload("a.txt", "eins"), upload("a.txt", "zwei", Tag::none, K::ChangedRemotely), download("a.txt")}},
    {"replace only with the current tag",
     {upload("a.txt", "1"), upload("a.txt", "2", Tag::current), upload("a.txt", "3", Tag::previous, K::ChangedRemotely),
      upload("a.txt", "3", Tag::stale, K::ChangedRemotely), download("a.txt"), list()}},
    {"replace an object that is not there",
     {upload("a.txt", "1", Tag::stale, K::ChangedRemotely), download("a.txt", K::NotFound), list()}},
    {"delete only with the current tag",
     {upload("a.txt", "1"), upload("a.txt", "2", Tag::current), remove("a.txt", Tag::previous, K::ChangedRemotely),
      download("a.txt"), remove("a.txt", Tag::current), download("a.txt", K::NotFound),
      remove("a.txt", Tag::stale, K::NotFound), list()}},
    {"an empty object", {upload("empty", ""), download("empty"), list()}},
    {"keys in Turkish, with blanks and plus signs",
     {upload("Müşteriler/İğde Çiçek/2026/SP 1+2/teklif ş ğ ü ö ç ı.pdf", "%PDF-1.7 ş"),
      download("Müşteriler/İğde Çiçek/2026/SP 1+2/teklif ş ğ ü ö ç ı.pdf"), list()}},
    {"a listing pages through the prefix in key order",
     {upload("b/2", "x"), upload("a/1", "x"), upload("b/1", "x"), upload("c", "x"), upload("a/2", "x"), list(),
      remove("b/1", Tag::current), list()}},
    {"a larger object travels whole", {upload("big.bin", std::string(300'000, 'k')), download("big.bin")}},
};

// The store under test, with what a case needs of it.
class StoreUnderTest {
 public:
  // The fixture owns its subject through a pointer to this base, so destroying it correctly needs
  // a virtual destructor.
  virtual ~StoreUnderTest() = default;
  virtual ObjectStore& store() = 0;
  // A prefix no other test uses.
  virtual std::string fresh_prefix() = 0;
};

// The store lives inside the object and each test builds a new one, so a count per instance is
// enough to keep the prefixes of one test apart.
class MemoryStoreUnderTest final : public StoreUnderTest {
 public:
  ObjectStore& store() override { return m_store; }
  std::string fresh_prefix() override { return "Müşteriler/Test/" + std::to_string(++m_count) + "/"; }

 private:
  test::MemoryObjectStore m_store;
  int m_count = 0;
};

class TolvuStoreUnderTest final : public StoreUnderTest {
 public:
  // m_client has to be declared before m_store: members are built in declaration order, and the
  // store is made from the client. They are destroyed in reverse, so the store goes first.
  TolvuStoreUnderTest()
      : m_client(test::signed_in_client(test::fresh_dev_service())), m_store(m_client.tenant(test::kDemoCompany)) {}
  ObjectStore& store() override { return m_store; }
  std::string fresh_prefix() override {
    // Static, so that two instances in one process do not hand out the same prefix, while the
    // process id keeps concurrent runs apart. In process 4711 the second call gives
    // "Müşteriler/Sözleşme/4711-2/".
    static int count = 0;
    return "Müşteriler/Sözleşme/" + std::to_string(::getpid()) + "-" + std::to_string(++count) + "/";
  }

 private:
  test::SignedInClient m_client;
  account::TolvuStore m_store;
};

using Factory = std::unique_ptr<StoreUnderTest> (*)();

class StoreContract : public ::testing::TestWithParam<Factory> {
 public:
  // GetParam() fetches the factory and the second pair of parentheses calls it. GoogleTest sets
  // the parameter before it constructs the fixture, and it constructs one fixture per test, so no
  // test sees another's subject.
  std::unique_ptr<StoreUnderTest> subject = GetParam()();
  test::TempDir dir;
  // Counts upload sources and download targets together, so a test gets names such as src-1 and
  // then dl-2.part, and no file is used twice.
  int files = 0;

  std::filesystem::path new_file(const std::string& content) {
    const auto path = dir.path() / ("src-" + std::to_string(++files));
    test::write_text(path, content);
    return path;
  }
};

// What the store must hold for one key. previous is filled when an upload replaces an object, and
// it is what Tag::previous sends.
struct Model {
  std::string content;
  std::string etag;
  std::optional<std::string> previous;
};

// A failed ASSERT leaves this function and not the test, so the remaining steps of the case are
// skipped and the caller goes on with the next case.
void run_case(StoreUnderTest& subject, const Case& c, StoreContract& fixture, const std::filesystem::path& dir) {
  ObjectStore& store = subject.store();
  const std::string prefix = subject.fresh_prefix();
  // Keyed without the prefix. The map iterates in byte order of its keys, which is the order a
  // listing has to come in.
  std::map<std::string, Model> model;
  std::map<std::string, std::string> last_etags;  // also of deleted objects
  int step_no = 0;
  for (const Step& step : c.steps) {
    SCOPED_TRACE(::testing::Message() << "step " << ++step_no);
    const std::string key = prefix + step.key;
    std::optional<std::string> tag;
    switch (step.tag) {
      case Tag::none:
        break;
      case Tag::current:
        // A deleted object has left the model, so its last known tag is taken from last_etags.
        tag = model.contains(step.key) ? model[step.key].etag : last_etags[step.key];
        break;
      case Tag::previous:
        tag = model.at(step.key).previous;
        break;
      case Tag::stale:
        tag = "\"0000stale\"";
        break;
    }
    switch (step.op) {
      case Op::upload: {
        // An upload reports the size of each block, so the numbers are added up; a download
        // reports running totals, of which the last one counts.
        std::uint64_t reported = 0;
        auto etag = store.upload_remote_object(key, fixture.new_file(step.content), tag,
                                               [&](std::uint64_t n) { reported += n; }, {});
        if (step.fails) {
          // The message may dereference etag, because it is evaluated just when the assertion
          // fails, that is, when there is a tag.
          ASSERT_FALSE(etag) << "answered " << *etag;
          EXPECT_EQ(sync_error_kind_name(etag.error().kind()), sync_error_kind_name(*step.fails));
          break;
        }
        ASSERT_TRUE(etag) << sync_error_kind_name(etag.error().kind()) << " " << etag.error().detail();
        EXPECT_EQ(reported, step.content.size());
        // Taken before the entry is overwritten. After uploads of "1" and "2" the model holds "2"
        // with the second tag, and previous holds the first.
        std::optional<std::string> previous;
        if (model.contains(step.key)) {
          EXPECT_NE(*etag, model[step.key].etag);
          previous = model[step.key].etag;
        }
        model[step.key] = {step.content, *etag, previous};
        last_etags[step.key] = *etag;
        break;
      }
      case Op::download: {
        const auto target = dir / ("dl-" + std::to_string(++fixture.files) + ".part");
        std::vector<std::uint64_t> totals;
        auto etag = store.download_remote_object(key, target, [&](std::uint64_t n) { totals.push_back(n); }, {});
        if (step.fails) {
          ASSERT_FALSE(etag);
          EXPECT_EQ(sync_error_kind_name(etag.error().kind()), sync_error_kind_name(*step.fails));
          // The target's name is new, so a file found here could only have been left by the failed
          // download.
          EXPECT_FALSE(std::filesystem::exists(target));
          break;
        }
        ASSERT_TRUE(etag) << sync_error_kind_name(etag.error().kind()) << " " << etag.error().detail();
        const Model& want = model.at(step.key);
        EXPECT_EQ(*etag, want.etag);
        EXPECT_EQ(test::read_text(target), want.content);
        EXPECT_TRUE(std::is_sorted(totals.begin(), totals.end()));
        // An empty object may finish without any report, which counts as a total of 0.
        EXPECT_EQ(totals.empty() ? 0 : totals.back(), want.content.size());
        break;
      }
      case Op::remove: {
        auto removed = store.delete_remote_object(key, tag.value_or(""), {});
        if (step.fails) {
          ASSERT_FALSE(removed);
          EXPECT_EQ(sync_error_kind_name(removed.error().kind()), sync_error_kind_name(*step.fails));
          break;
        }
        ASSERT_TRUE(removed) << sync_error_kind_name(removed.error().kind()) << " " << removed.error().detail();
        model.erase(step.key);
        break;
      }
      case Op::list: {
        // Two objects a page, so every case pages; the cursors are the store's own.
        std::vector<RemoteObject> seen;
        std::optional<std::string> cursor;
        // The limit ends the loop even if a store's cursor never moves on. Five keys, the most a
        // case lists, need three full-sized pages of 2, 2 and 1.
        for (int page = 0; page < 50; ++page) {
          auto got = store.list_page(prefix, 2, cursor, {});
          ASSERT_TRUE(got) << sync_error_kind_name(got.error().kind()) << " " << got.error().detail();
          EXPECT_LE(got->items.size(), 2u);
          seen.insert(seen.end(), got->items.begin(), got->items.end());
          if (!got->has_more || !got->next) break;
          cursor = got->next;
        }
        std::vector<RemoteObject> want;
        // Listings answer whole keys, so the prefix goes back in front of the model's short ones.
        for (const auto& [k, m] : model) want.push_back({prefix + k, m.etag});
        EXPECT_EQ(seen, want);
        // The engine's paging loop gives the same.
        auto all = list_remote_objects(store, prefix, {});
        ASSERT_TRUE(all);
        EXPECT_EQ(*all, want);
        break;
      }
    }
  }
}

TEST_P(StoreContract, BehavesAsTheEngineExpects) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    run_case(*subject, c, *this, dir.path());
  }
}

// What a store does with the local files, before and after the transfer.
TEST_P(StoreContract, LocalFiles) {
  ObjectStore& store = subject->store();
  const std::string prefix = subject->fresh_prefix();

  auto missing = store.upload_remote_object(prefix + "x", dir.path() / "no-such-file", std::nullopt, {}, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), K::LocalIo);

  // Above 512 MiB: refused before anything is sent (a sparse file, nothing written to disk).
  const auto huge = dir.path() / "huge.bin";
  {
    const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // One byte over the limit is the smallest size that must be refused.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxUploadBytes + 1)), 0);
    ::close(fd);
  }
  auto too_large = store.upload_remote_object(prefix + "huge.bin", huge, std::nullopt, {}, {});
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().kind(), K::FileTooLarge);

  // Both downloads below read this object.
  auto etag = store.upload_remote_object(prefix + "k", new_file("inhalt"), std::nullopt, {}, {});
  ASSERT_TRUE(etag);
  // A target in a folder that does not exist: the folder is not made.
  auto nowhere = store.download_remote_object(prefix + "k", dir.path() / "no-folder" / "k.part", {}, {});
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().kind(), K::LocalIo);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "no-folder"));

  // An existing target is replaced whole.
  const auto target = dir.path() / "k.part";
  // 29 bytes against the 6 of "inhalt": writing without truncating would leave the old tail
  // behind.
  test::write_text(target, "a much longer earlier content");
  ASSERT_TRUE(store.download_remote_object(prefix + "k", target, {}, {}));
  EXPECT_EQ(test::read_text(target), "inhalt");
}

// The unary plus turns each captureless lambda into the plain function pointer that Factory is.
// Names go by position, index 0 being Memory, and they must be unique, so a third factory needs a
// name of its own in the last lambda.
INSTANTIATE_TEST_SUITE_P(
    Stores, StoreContract,
    ::testing::Values(
        +[]() -> std::unique_ptr<StoreUnderTest> { return std::make_unique<MemoryStoreUnderTest>(); },
        +[]() -> std::unique_ptr<StoreUnderTest> { return std::make_unique<TolvuStoreUnderTest>(); }),
    [](const ::testing::TestParamInfo<Factory>& param) { return param.index == 0 ? "Memory" : "Tolvu"; });

}  // namespace
}  // namespace kelpo::sync
