/*
 * Decides at launch whether this process becomes the running instance or passes its arguments to
 * one. claim_instance takes a file lock and tries to connect to the socket. A successful
 * connection leads to hand_over, while a refused connection or missing file leads to listen_here,
 * whose InstanceListener then goes to an InstanceServer. The server accepts peers from GLib
 * sources, feeds their bytes to a HandoverDecoder and sends a one-byte receipt before calling the
 * handler. Both ends share the format written by encode_handover, and the lock must be held until
 * listening has begun.
 */
#include "shell/single_instance.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <glib-unix.h>
#include <glib.h>

#include "base/unique_fd.hpp"

namespace kelpo::shell {

namespace {

constexpr std::string_view kHeader = "KELPO-HANDOVER 1\n";
constexpr std::string_view kSocketName = "instance.sock";
constexpr std::string_view kLockName = "instance.lock";
constexpr std::string_view kFolderName = "kelpodesktop";
constexpr char kReceipt = 'K';
// A lock holder can itself wait kIoSeconds in connect on a full queue, so this wait has to be
// longer than that.
constexpr auto kLockWait = std::chrono::seconds(10);
// Applies to each blocking socket call separately, not to the hand-over as a whole.
constexpr int kIoSeconds = 5;
// Counts from the accept and is not restarted by incoming data, so a peer that trickles bytes is
// still dropped after 10 seconds.
constexpr guint kClientTimeoutMs = 10'000;
constexpr std::size_t kMaxClients = 16;
// A later launch turned away (its connection closed unanswered, or the queue full) tries again
// for this long before it gives up.
constexpr auto kHandoverRetry = std::chrono::seconds(5);
constexpr auto kRetryPause = std::chrono::milliseconds(50);

// Most significant byte first: 258 is written as the bytes 0, 0, 1, 2.
void put_u32(std::string& out, std::uint32_t v) {
  out += static_cast<char>((v >> 24) & 0xff);
  out += static_cast<char>((v >> 16) & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
  out += static_cast<char>(v & 0xff);
}

// The caller must supply at least four bytes. Going through unsigned char keeps bytes from 0x80 up
// from being sign-extended into the higher bits.
std::uint32_t get_u32(std::string_view s) {
  return (std::uint32_t{static_cast<unsigned char>(s[0])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(s[1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(s[2])} << 8) | std::uint32_t{static_cast<unsigned char>(s[3])};
}

// Reads errno, so it must be called before another call can overwrite it.
std::string errno_text(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// The folder must be a real folder of this user that nobody else can enter.
Result<void> prepare_folder(const std::filesystem::path& dir) {
  const std::string parent = dir.parent_path().string();
  if (!parent.empty() && g_mkdir_with_parents(parent.c_str(), 0700) != 0)
    return fail(std::string(kInstanceFailed), errno_text("cannot create " + parent));
  // An existing entry is accepted here whatever it is; the checks below decide whether it can be
  // used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(std::string(kInstanceFailed), errno_text("cannot create " + dir.string()));
  struct stat st {};
  // lstat does not follow a symbolic link, so a link to a folder fails the S_ISDIR test below
  // instead of being taken for the folder.
  if (::lstat(dir.c_str(), &st) != 0)
    return fail(std::string(kInstanceFailed), errno_text("cannot read " + dir.string()));
  if (!S_ISDIR(st.st_mode)) return fail(std::string(kInstanceFailed), dir.string() + " is not a folder");
  if (st.st_uid != ::geteuid()) return fail(std::string(kInstanceFailed), dir.string() + " belongs to another user");
  // Any group or other permission bit triggers the repair: 0755 leaves 055 under the mask and is
  // changed to 0700, while 0700 leaves 0 and is kept.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return fail(std::string(kInstanceFailed), errno_text("cannot protect " + dir.string()));
  return {};
}

// The returned descriptor is the lock: closing it releases the flock, as does the end of the
// process. The lock file stays on disk, because after a deletion two launches could each lock a
// different file under the same name.
Result<UniqueFd> take_lock(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return fail(std::string(kInstanceFailed), errno_text("cannot open the lock"));
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  // flock has no time-out of its own, so the lock is polled without blocking until the deadline.
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return fail(std::string(kInstanceFailed), errno_text("cannot lock"));
    if (std::chrono::steady_clock::now() > deadline) return fail(std::string(kInstanceFailed), "the lock stays taken");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return fd;
}

// The kernel supplies these credentials, so the peer cannot choose them. A failed query counts as
// another user.
bool peer_is_this_user(int fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

void set_timeouts(int fd) {
  struct timeval tv {};
  tv.tv_sec = kIoSeconds;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// How a hand-over ended: `retry` when the running instance closed the connection without taking
// the arguments (it was busy with other peers), so nothing was delivered and trying again is safe.
struct HandoverFailure {
  Error error;
  bool retry = false;
};

// Runs on a blocking socket with the time-outs from set_timeouts. Success means that the receipt
// byte came back, not merely that the bytes were sent.
std::expected<void, HandoverFailure> hand_over(int fd, std::span<const std::string> args) {
  if (!peer_is_this_user(fd))
    return std::unexpected(
        HandoverFailure{Error(std::string(kInstanceFailed), "the running instance belongs to another user")});
  const std::string message = encode_handover(args);
  std::size_t sent = 0;
  while (sent < message.size()) {
    // send may take only part of the message, so the loop goes on from `sent`. MSG_NOSIGNAL turns
    // a closed peer into EPIPE; without it SIGPIPE would by default end this process.
    const ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Only a closed connection allows a retry; a send that timed out reports EAGAIN and is
      // final.
      const bool closed = errno == EPIPE || errno == ECONNRESET;
      return std::unexpected(
          HandoverFailure{Error(std::string(kInstanceFailed), errno_text("cannot send the arguments")), closed});
    }
    sent += static_cast<std::size_t>(n);
  }
  char receipt = 0;
  for (;;) {
    const ssize_t n = ::recv(fd, &receipt, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n == 1 && receipt == kReceipt) return {};
    // A close without a receipt means the arguments were not taken; a time-out may mean they
    // still will be, so that launch is not repeated.
    const bool closed = n == 0 || (n < 0 && errno == ECONNRESET);
    return std::unexpected(HandoverFailure{
        Error(std::string(kInstanceFailed), n < 0 ? errno_text("no receipt") : std::string("no receipt")), closed});
  }
}

}  // namespace

// For the arguments "a" and "bc" the message has 32 bytes: 17 of header, 4 of count, 4 + 1 for the
// first argument and 4 + 2 for the second. Lengths count bytes, so an argument may be empty or
// hold any byte.
std::string encode_handover(std::span<const std::string> args) {
  std::string out(kHeader);
  put_u32(out, static_cast<std::uint32_t>(args.size()));
  for (const std::string& a : args) {
    put_u32(out, static_cast<std::uint32_t>(a.size()));
    out += a;
  }
  return out;
}

// Pieces may be split anywhere. An invalid state is final, and further bytes are ignored.
HandoverDecoder::State HandoverDecoder::feed(std::string_view bytes) {
  // Bytes after a complete message refuse it, however the pieces fell.
  if (m_state == State::complete && !bytes.empty()) {
    m_args.clear();
    return m_state = State::invalid;
  }
  if (m_state != State::incomplete) return m_state;
  // The limit covers the whole message, header and length fields included, and is checked before
  // anything is appended.
  if (m_buffer.size() + bytes.size() > kMaxBytes) return m_state = State::invalid;
  m_buffer.append(bytes);
  parse();
  return m_state;
}

// Starts again from the first byte on each call and keeps no position between calls. A plain
// return leaves the state incomplete, to wait for more bytes.
void HandoverDecoder::parse() {
  const std::string_view b = m_buffer;
  // Compares as much of the header as has arrived: "KEL" is still incomplete, while a wrong first
  // byte is refused at once.
  const std::size_t head = std::min(b.size(), kHeader.size());
  if (b.substr(0, head) != kHeader.substr(0, head)) {
    m_state = State::invalid;
    return;
  }
  std::size_t at = kHeader.size();
  if (b.size() < at + 4) return;
  const std::uint32_t count = get_u32(b.substr(at));
  // Checked before reserve, so that a count sent by the peer cannot ask for a huge allocation.
  if (count > kMaxArgs) {
    m_state = State::invalid;
    return;
  }
  at += 4;
  std::vector<std::string> args;
  args.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (b.size() < at + 4) return;
    const std::uint32_t len = get_u32(b.substr(at));
    // With `len` limited here and `at` bounded by the buffer, `at + len` below cannot overflow.
    if (len > kMaxBytes) {
      m_state = State::invalid;
      return;
    }
    at += 4;
    if (b.size() < at + len) return;
    args.emplace_back(b.substr(at, len));
    at += len;
  }
  // The last argument must end exactly where the buffer does; bytes left over make the message
  // invalid. m_args is filled only on completion, so a partial list is never visible.
  m_state = at == b.size() ? State::complete : State::invalid;
  if (m_state == State::complete) m_args = std::move(args);
}

std::filesystem::path default_instance_dir() {
  // The runtime directory; GLib falls back to the cache folder when the session sets none.
  return std::filesystem::path(g_get_user_runtime_dir()) / kFolderName;
}

// Takes ownership of the descriptor. The device and inode identify the socket file for the
// destructor.
InstanceListener::InstanceListener(int fd, std::filesystem::path socket_path, std::uint64_t device, std::uint64_t inode)
    : m_fd(fd), m_path(std::move(socket_path)), m_device(device), m_inode(inode) {}

// The moved-from object keeps -1, so its destructor neither closes the socket nor removes the file
// that the new owner still uses.
InstanceListener::InstanceListener(InstanceListener&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_path(std::move(other.m_path)),
      m_device(other.m_device),
      m_inode(other.m_inode) {}

InstanceListener::~InstanceListener() {
  if (m_fd < 0) return;
  ::close(m_fd);
  // Only our own socket file: a later instance may already have replaced it.
  struct stat st {};
  // The path alone is not enough: after a replacement it has another inode, and unlinking it would
  // cut off the later instance.
  if (::lstat(m_path.c_str(), &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode) ::unlink(m_path.c_str());
}

namespace {
// Nobody listens: this process becomes the running instance.
Result<std::optional<InstanceListener>> listen_here(const std::filesystem::path& socket_path,
                                                    const sockaddr_un& address, UniqueFd fd) {
  const auto* addr = reinterpret_cast<const sockaddr*>(&address);
  // Nobody listens: the file is left from an instance that was killed.
  ::unlink(socket_path.c_str());
  // bind creates the socket file, but connections are refused until listen below. The caller's
  // lock keeps another launch from taking that moment for a dead instance and unlinking the file.
  if (::bind(fd.get(), addr, sizeof address) != 0) return fail(std::string(kInstanceFailed), errno_text("cannot bind"));
  struct stat st {};
  if (::lstat(socket_path.c_str(), &st) != 0 || ::chmod(socket_path.c_str(), 0600) != 0)
    return fail(std::string(kInstanceFailed), errno_text("cannot protect the socket"));
  if (::listen(fd.get(), 16) != 0) return fail(std::string(kInstanceFailed), errno_text("cannot listen"));
  // accept_all accepts until nothing is waiting; on a blocking socket its last accept4 would stall
  // the main loop.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0)
    return fail(std::string(kInstanceFailed), errno_text("cannot set up the socket"));
  // From here the listener owns the descriptor and will remove the file.
  return std::optional<InstanceListener>(InstanceListener(fd.release(), socket_path, st.st_dev, st.st_ino));
}
}  // namespace

Result<std::optional<InstanceListener>> claim_instance(const std::filesystem::path& dir,
                                                       std::span<const std::string> args) {
  TRY(prepare_folder(dir));
  const std::filesystem::path socket_path = dir / kSocketName;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating zero must fit as well: with Linux's 108-byte sun_path, a path of 107 bytes
  // passes and one of 108 is refused.
  if (socket_path.native().size() >= sizeof address.sun_path)
    return fail(std::string(kInstanceFailed), "the socket path is too long");
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.native().size() + 1);
  const auto* addr = reinterpret_cast<const sockaddr*>(&address);

  // One deadline for all attempts. It is looked at between them, so an attempt already under way
  // may run past it.
  const auto deadline = std::chrono::steady_clock::now() + kHandoverRetry;
  for (;;) {
    // Held from the connection attempt until this process listens, so that of several launches
    // at once exactly one becomes the running instance.
    UniqueFd lock = TRY(take_lock(dir / kLockName));

    // Each attempt uses a new socket; the one from a failed attempt is closed at the end of the
    // iteration.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return fail(std::string(kInstanceFailed), errno_text("no socket"));
    set_timeouts(fd.get());  // also bounds the wait for room in a full queue
    if (::connect(fd.get(), addr, sizeof address) == 0) {
      // Released before the hand-over, so that a slow exchange does not keep other launches
      // waiting for the lock.
      lock.reset();
      auto handed = hand_over(fd.get(), args);
      // An empty optional is the success of a later launch: the arguments were received and the
      // caller should end.
      if (handed) return std::optional<InstanceListener>();
      if (!handed.error().retry || std::chrono::steady_clock::now() >= deadline)
        return std::unexpected(std::move(handed.error().error));
      std::this_thread::sleep_for(kRetryPause);
      continue;
    }
    // No pause is needed after EAGAIN, since connect has already waited for its time-out. Leaving
    // the iteration releases the lock, which gives other launches a turn.
    if (errno == EAGAIN || errno == EINTR) {  // the running instance's queue stayed full
      if (std::chrono::steady_clock::now() >= deadline)
        return fail(std::string(kInstanceFailed), "the running instance does not take connections");
      continue;
    }
    // ECONNREFUSED means a socket file without a listener, ENOENT no file at all. Other errors do
    // not show that nobody is running, so the file is left alone.
    if (errno != ECONNREFUSED && errno != ENOENT)
      return fail(std::string(kInstanceFailed), errno_text("cannot reach the running instance"));
    // `lock` is still in scope and is released only after listen_here has returned.
    return listen_here(socket_path, address, std::move(fd));
  }
}

struct InstanceServer::Impl {
  struct Client {
    Impl* impl = nullptr;
    int fd = -1;
    HandoverDecoder decoder;
    GSource* io = nullptr;
    GSource* timer = nullptr;
  };

  InstanceListener listener;
  Handler handler;
  GMainContext* context;
  GSource* accept_source = nullptr;
  // A list, because the GLib sources hold pointers to its elements, which must not move when
  // others are added or removed. New clients go to the back, so the front is the oldest.
  std::list<Client> clients;

  Impl(InstanceListener l, Handler h, GMainContext* c) : listener(std::move(l)), handler(std::move(h)), context(c) {}

  // Sources are destroyed in the body, before the members go, so no callback can reach a closed
  // listener or a freed client.
  ~Impl() {
    while (!clients.empty()) drop(&clients.front());
    if (accept_source) {
      g_source_destroy(accept_source);
      g_source_unref(accept_source);
    }
  }

  void start() {
    accept_source = g_unix_fd_source_new(listener.fd(), G_IO_IN);
    g_source_set_callback(accept_source, G_SOURCE_FUNC(+[](gint, GIOCondition, gpointer data) -> gboolean {
                            static_cast<Impl*>(data)->accept_all();
                            return G_SOURCE_CONTINUE;
                          }),
                          this, nullptr);
    g_source_attach(accept_source, context);
  }

  // Runs on the context's thread, as do the other callbacks, so `clients` needs no lock.
  void accept_all() {
    for (;;) {
      const int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;  // nothing more waiting (or a transient failure: try on the next wake)
      if (!peer_is_this_user(fd)) {
        ::close(fd);
        continue;
      }
      // Every waiting launch is answered: when too many peers are connected, the one that has
      // waited longest without sending its arguments makes room (a launch sends at once).
      if (clients.size() >= kMaxClients) drop(&clients.front());
      Client& c = clients.emplace_back();
      c.impl = this;
      c.fd = fd;
      // Hang-up and error also wake read_from, where recv reports the end and the client is
      // dropped.
      c.io = g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
      g_source_set_callback(c.io, G_SOURCE_FUNC(+[](gint, GIOCondition, gpointer data) -> gboolean {
                              auto* client = static_cast<Client*>(data);
                              client->impl->read_from(client);
                              return G_SOURCE_CONTINUE;
                            }),
                            &c, nullptr);
      g_source_attach(c.io, context);
      c.timer = g_timeout_source_new(kClientTimeoutMs);
      g_source_set_callback(
          c.timer,
          +[](gpointer data) -> gboolean {
            auto* client = static_cast<Client*>(data);
            client->impl->drop(client);
            return G_SOURCE_CONTINUE;  // already destroyed by drop
          },
          &c, nullptr);
      g_source_attach(c.timer, context);
    }
  }

  // `c` is freed by drop, so every path here returns without touching it again.
  void read_from(Client* c) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(c->fd, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) {  // gone before the whole message arrived
        drop(c);
        return;
      }
      const auto state = c->decoder.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      if (state == HandoverDecoder::State::invalid) {
        drop(c);
        return;
      }
      if (state == HandoverDecoder::State::complete) {
        // Copied out first, because drop destroys the decoder together with the client.
        std::vector<std::string> args = c->decoder.args();
        const char receipt = kReceipt;
        const bool confirmed = ::send(c->fd, &receipt, 1, MSG_NOSIGNAL) == 1;
        // The connection and its place in the list are released before the handler runs, however
        // long that takes.
        drop(c);
        // A launch that is no longer there to read the receipt reported a failure; its
        // arguments are not acted on.
        if (confirmed && handler) handler(std::move(args));
        return;
      }
    }
  }

  // Frees the client, so the caller's pointer is dead afterwards. The sources go before the close,
  // or they could poll a descriptor number that has been reused.
  void drop(Client* c) {
    for (GSource* s : {c->io, c->timer}) {
      if (!s) continue;
      g_source_destroy(s);
      g_source_unref(s);
    }
    ::close(c->fd);
    // Compares addresses, so exactly this client is removed.
    clients.remove_if([c](const Client& x) { return &x == c; });
  }
};

InstanceServer::InstanceServer(InstanceListener listener, Handler handler, GMainContext* context)
    : m_impl(std::make_unique<Impl>(std::move(listener), std::move(handler), context)) {
  // Started once the Impl is at its final heap address, since the accept source keeps a pointer to
  // it.
  m_impl->start();
}

InstanceServer::~InstanceServer() = default;

}  // namespace kelpo::shell
