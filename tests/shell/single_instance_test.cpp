/*
 * Exercises the hand-over between launches of the program through a socket in a private folder.
 * claim_instance() gives the first launch a listener, which an InstanceServer then serves on a
 * GLib main context; a later launch sends its arguments there and gets an empty result, the sign
 * to end. The server works only while its Loop is being run, so claims that need its answer run on
 * another thread while the test turns the loop. Other tests cover leftover sockets, folders that
 * are refused or made private, and the decoder for the message, fed directly.
 */
#include "shell/single_instance.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace kelpo::shell {
namespace {

namespace fs = std::filesystem;

// A main context of the test's own, run until the condition holds (or 10 s pass).
class Loop {
 public:
  // A separate context keeps sources that other tests leave on the default one from running here.
  Loop() : m_context(g_main_context_new()) {}
  ~Loop() { g_main_context_unref(m_context); }
  GMainContext* context() const { return m_context; }
  template <class P>
  bool run_until(P done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // Doesn't block when nothing is ready, so the condition and the deadline are looked at about
      // every millisecond.
      g_main_context_iteration(m_context, FALSE);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

 private:
  GMainContext* m_context;
};

// Keeps the argument lists the server hands on. Its handler points to this object, so tests
// declare it before the server, which is then destroyed first.
struct Received {
  std::mutex mutex;
  std::vector<std::vector<std::string>> launches;
  InstanceServer::Handler handler() {
    return [this](std::vector<std::string> args) {
      std::lock_guard lock(mutex);
      launches.push_back(std::move(args));
    };
  }
  // Locked because the handler may be adding a launch. Tests read launches directly only after the
  // loop has stopped turning.
  std::size_t count() {
    std::lock_guard lock(mutex);
    return launches.size();
  }
};

template <class T>
bool ready(const std::future<T>& f) {
  // A wait of zero only asks for the state. A real wait would stop the loop that the other thread
  // needs for its answer.
  return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

TEST(SingleInstance, LaterLaunchHandsOverItsWholeArgumentList) {
  test::TempDir temp;
  // The test creates neither run nor the folder in it, so the claim has to make both.
  const fs::path dir = temp.path() / "run" / "kelpodesktop";
  auto first = claim_instance(dir, std::vector<std::string>{"/usr/bin/kelpodesktop"});
  ASSERT_TRUE(first) << first.error().describe();
  // Two levels are checked: the result says whether the claim worked, the optional inside whether
  // this launch is the one that listens.
  ASSERT_TRUE(*first);  // the first launch listens

  Loop loop;
  Received received;
  InstanceServer server(std::move(**first), received.handler(), loop.context());

  // An empty argument, blanks, letters beyond ASCII and a zero byte in the middle: the list
  // arrives unchanged only if lengths, not separators or terminators, mark where arguments end.
  const std::vector<std::string> args = {
      "/usr/bin/kelpodesktop", "--kelpo-action=select-job", "with  blanks", "", "çğüşİ’", std::string("\xff\x00z", 3)};
  auto second = std::async(std::launch::async, [&] { return claim_instance(dir, args); });
  // Both are awaited, since the launch can be finished before or after the handler has run.
  ASSERT_TRUE(loop.run_until([&] { return ready(second) && received.count() == 1; }));
  const auto handed = second.get();
  ASSERT_TRUE(handed) << handed.error().describe();
  EXPECT_FALSE(*handed);  // handed over: this launch ends
  EXPECT_EQ(received.launches[0], args);

  // The folder is private and the socket is this user's only.
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The mask leaves the nine permission bits and drops the file type that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((dir / "instance.sock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SingleInstance, StaleSocketOfAKilledInstanceIsTakenOver) {
  test::TempDir temp;
  const fs::path dir = temp.path() / "kelpodesktop";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  // A socket file nobody listens on, as a killed instance leaves it.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (dir / "instance.sock").string();
  // The address was zeroed above, so the copied path is terminated. It has to be shorter than
  // sun_path, which the copy doesn't check.
  std::copy(path.begin(), path.end(), address.sun_path);
  // Binding creates the socket file, and closing the descriptor doesn't remove it. The name stays,
  // but nobody answers there.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);

  auto claimed = claim_instance(dir, std::vector<std::string>{"kelpodesktop"});
  ASSERT_TRUE(claimed) << claimed.error().describe();
  EXPECT_TRUE(*claimed);
}

TEST(SingleInstance, ListenerRemovesOnlyItsOwnSocketFile) {
  test::TempDir temp;
  const fs::path dir = temp.path() / "kelpodesktop";
  {
    // The listener lives inside claimed, so leaving the block destroys it and its socket file goes
    // too.
    auto claimed = claim_instance(dir, std::vector<std::string>{"kelpodesktop"});
    ASSERT_TRUE(claimed && *claimed);
  }
  EXPECT_FALSE(fs::exists(dir / "instance.sock"));
  // Claimed again, and the newer instance keeps running after the older object goes away.
  auto again = claim_instance(dir, std::vector<std::string>{"kelpodesktop"});
  ASSERT_TRUE(again && *again);
  EXPECT_TRUE(fs::exists(dir / "instance.sock"));
}

TEST(SingleInstance, SimultaneousLaunchesGiveExactlyOneInstance) {
  test::TempDir temp;
  const fs::path dir = temp.path() / "kelpodesktop";
  constexpr int kLaunches = 6;
  std::mutex mutex;
  // The winning listener is moved here out of its thread; left in the local result it would be
  // destroyed there, and its socket file with it. The mutex guards the handing over to the loop
  // below.
  std::optional<InstanceListener> winner;
  std::atomic<int> winners = 0;
  std::atomic<int> handed_over = 0;
  std::atomic<int> failures = 0;
  std::promise<void> go;
  // Every thread waits on this one signal, so the claims begin as close together as possible.
  std::shared_future<void> start = go.get_future().share();

  std::vector<std::jthread> launches;
  for (int i = 0; i < kLaunches; ++i)
    launches.emplace_back([&, i] {
      start.wait();
      auto r = claim_instance(dir, std::vector<std::string>{"kelpodesktop", std::to_string(i)});
      if (!r) {
        ++failures;
      } else if (*r) {
        ++winners;
        std::lock_guard lock(mutex);
        winner.emplace(std::move(**r));
      } else {
        ++handed_over;
      }
    });
  go.set_value();

  Loop loop;
  Received received;
  std::optional<InstanceServer> server;
  ASSERT_TRUE(loop.run_until([&] {
    // The server has to start while the other launches are still running, as they wait for it; the
    // loop therefore looks for a winner on each turn.
    if (!server) {
      std::lock_guard lock(mutex);
      if (winner) server.emplace(std::move(*winner), received.handler(), loop.context());
    }
    return winners + handed_over + failures == kLaunches;
  }));
  // Joins the threads before the counts are compared: of six launches one wins and five arrive as
  // hand-overs.
  launches.clear();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(winners.load(), 1);
  EXPECT_EQ(handed_over.load(), kLaunches - 1);
  EXPECT_EQ(received.count(), static_cast<std::size_t>(kLaunches - 1));
}

TEST(SingleInstance, FolderOfAnotherUserIsRefused) {
  // Changing a folder's owner needs root, so the test is skipped for other users.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the folder to another user";
  test::TempDir temp;
  const fs::path dir = temp.path() / "kelpodesktop";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  const auto r = claim_instance(dir, std::vector<std::string>{"kelpodesktop"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, kInstanceFailed);
}

TEST(SingleInstance, OpenFolderIsMadePrivate) {
  test::TempDir temp;
  const fs::path dir = temp.path() / "kelpodesktop";
  ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
  // The mode given to mkdir is reduced by the process's umask; chmod sets the open mode for
  // certain.
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  auto r = claim_instance(dir, std::vector<std::string>{"kelpodesktop"});
  ASSERT_TRUE(r && *r);
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SingleInstance, SymbolicLinkInPlaceOfTheFolderIsRefused) {
  test::TempDir temp;
  fs::create_directory(temp.path() / "elsewhere");
  fs::create_directory_symlink(temp.path() / "elsewhere", temp.path() / "kelpodesktop");
  // The link's target is a proper folder of this user, so a check that follows links would find
  // nothing wrong.
  EXPECT_FALSE(claim_instance(temp.path() / "kelpodesktop", std::vector<std::string>{"k"}));
}

TEST(SingleInstance, HandoverDecoding) {
  // The last argument is longer than 65535 bytes, so a length of 16 bits couldn't hold it.
  const std::vector<std::string> args = {"a", "", std::string(70'000, 'x')};
  const std::string message = encode_handover(args);

  HandoverDecoder whole;
  EXPECT_EQ(whole.feed(message), HandoverDecoder::State::complete);
  EXPECT_EQ(whole.args(), args);

  HandoverDecoder piecewise;  // arrives in small pieces
  // Pieces of seven bytes, the last one shortened to leave out the final byte: every piece must
  // report incomplete, and that single byte then completes the message.
  for (std::size_t i = 0; i + 1 < message.size(); i += 7)
    ASSERT_EQ(piecewise.feed(message.substr(i, std::min<std::size_t>(7, message.size() - 1 - i))),
              HandoverDecoder::State::incomplete);
  EXPECT_EQ(piecewise.feed(message.substr(message.size() - 1)), HandoverDecoder::State::complete);
  EXPECT_EQ(piecewise.args(), args);

  // Both messages end right after the number that is refused. The decoder must refuse on the
  // number alone instead of waiting for the announced data.
  const std::string too_many = std::string("KELPO-HANDOVER 1\n") + std::string("\x00\x01\x00\x00", 4);
  const std::string huge_arg =
      std::string("KELPO-HANDOVER 1\n") + std::string("\x00\x00\x00\x01", 4) + std::string("\x7f\x00\x00\x00", 4);
  const struct {
    const char* what;
    std::string bytes;
  } invalid[] = {
      {"another program's greeting", "GET / HTTP/1.1\r\n"},
      {"too many arguments", too_many},
      {"an argument longer than allowed", huge_arg},
      {"bytes after the message", message + "x"},
  };
  for (const auto& c : invalid) {
    HandoverDecoder d;
    EXPECT_EQ(d.feed(c.bytes), HandoverDecoder::State::invalid) << c.what;
    // A refusal is final: a correct message fed afterwards doesn't bring the decoder back.
    EXPECT_EQ(d.feed(message), HandoverDecoder::State::invalid) << c.what;  // stays refused
  }

  // A message without arguments is complete after its count; what follows in a later piece
  // refuses it as it would in one piece.
  const std::string empty = encode_handover(std::vector<std::string>{});
  HandoverDecoder late;
  EXPECT_EQ(late.feed(empty), HandoverDecoder::State::complete);
  // One more byte turns even a complete message into a refused one.
  EXPECT_EQ(late.feed(std::string("\x00", 1)), HandoverDecoder::State::invalid);
  EXPECT_TRUE(late.args().empty());
}

TEST(SingleInstance, SilentOrBrokenPeersAreDropped) {
  test::TempDir temp;
  const fs::path dir = temp.path() / "kelpodesktop";
  auto first = claim_instance(dir, std::vector<std::string>{"kelpodesktop"});
  ASSERT_TRUE(first && *first);
  Loop loop;
  Received received;
  InstanceServer server(std::move(**first), received.handler(), loop.context());

  // A peer that sends garbage and one that hangs up half way change nothing ...
  for (const std::string& bytes :
       {std::string("garbage"), encode_handover(std::vector<std::string>{"cut"}).substr(0, 20)}) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (dir / "instance.sock").string();
    std::copy(path.begin(), path.end(), address.sun_path);
    // Succeeds although the loop isn't turning: the system queues the connection, and the server
    // sees it once the loop runs below.
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  // ... and a proper launch after them still gets through.
  auto later = std::async(std::launch::async, [&] {
    return claim_instance(dir, std::vector<std::string>{"kelpodesktop", "--x"});
  });
  // A count of exactly one also shows that neither broken message reached the handler.
  ASSERT_TRUE(loop.run_until([&] { return ready(later) && received.count() == 1; }));
  EXPECT_TRUE(later.get().has_value());
  EXPECT_EQ(received.launches[0], (std::vector<std::string>{"kelpodesktop", "--x"}));
}

// Peers that connect and say nothing fill the listener's places; a launch after them is still
// answered at once, and one whose connection is queued behind a busy instance waits its turn.
TEST(SingleInstance, IdleConnectionsDoNotKeepLaterLaunchesOut) {
  test::TempDir temp;
  const fs::path dir = temp.path() / "kelpodesktop";
  auto first = claim_instance(dir, std::vector<std::string>{"kelpodesktop"});
  ASSERT_TRUE(first && *first);
  Loop loop;
  Received received;
  InstanceServer server(std::move(**first), received.handler(), loop.context());

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (dir / "instance.sock").string();
  std::copy(path.begin(), path.end(), address.sun_path);
  std::vector<int> idle;
  auto open_idle = [&](int count) {
    for (int i = 0; i < count; ++i) {
      // Non-blocking, so that a full queue makes connect fail at once and the assertion report it,
      // instead of hanging the test.
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << i;
      idle.push_back(fd);
    }
  };

  // Sixteen accepted and silent, then as many queued while the instance is busy elsewhere.
  open_idle(16);
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  // Gives the server 200 ms to accept the first sixteen. The condition is only the passing of
  // time, so the result isn't needed.
  loop.run_until([&] { return std::chrono::steady_clock::now() > settle; });
  // The loop doesn't turn between here and the launches, so these sixteen are still queued when
  // the first launch starts.
  open_idle(16);
  for (const char* launch : {"--one", "--two"}) {
    auto later = std::async(std::launch::async, [&] {
      return claim_instance(dir, std::vector<std::string>{"kelpodesktop", launch});
    });
    // Reading this after the launch has started is fine: the count grows only while this thread
    // turns the loop.
    const std::size_t before = received.count();
    ASSERT_TRUE(loop.run_until([&] { return ready(later) && received.count() == before + 1; })) << launch;
    const auto handed = later.get();
    ASSERT_TRUE(handed) << handed.error().describe();
    EXPECT_FALSE(*handed);
    EXPECT_EQ(received.launches.back(), (std::vector<std::string>{"kelpodesktop", launch}));
  }
  // Closed only now, so that the silent peers hold their connections during both launches.
  for (int fd : idle) ::close(fd);
}

}  // namespace
}  // namespace kelpo::shell
