#include "platform/gvfs_shares.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <gio/gio.h>
#include <locale.h>
#include <netdb.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/sha256.hpp"
#include "platform/random.hpp"
#include "platform/share_deadline.hpp"

namespace kelpo::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// After the time-out a call is cancelled; GIO then answers at once, but it is not waited for
// longer than this.
constexpr auto kCancelGrace = 5s;
// How long a mount that does not reach its server is looked at again before it counts as such.
constexpr std::chrono::milliseconds kSettle = 5s;
// A forced cancellation (the exit, all jobs stopping) waits this long for a mount of the same
// share that is still being made, then gives the letter up without unmounting; its unmount is
// given up after kForcedUnmount.
constexpr auto kForcedLockWait = 2s;
constexpr std::chrono::milliseconds kForcedUnmount = 5s;

template <class T>
struct Unref {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GRef = std::unique_ptr<T, Unref<T>>;

std::string take_string(char* s) {
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

std::string casefold(const std::string& s) { return take_string(g_utf8_casefold(s.c_str(), -1)); }

std::string escaped(const std::string& part) { return take_string(g_uri_escape_string(part.c_str(), nullptr, FALSE)); }

// Who connects: the user name as given, or the desktop user's own name when none is given.
struct Login {
  std::string user;
  std::optional<std::string> domain;
  // The same person whatever letter case the name was typed in, as the server sees it.
  std::string key() const { return casefold(domain ? *domain + "\\" + user : user); }
};

Login login_of(const std::optional<std::string>& given) {
  Login login;
  std::string name = given.value_or("");
  if (const auto slash = name.find('\\'); slash != std::string::npos) {
    if (slash > 0) login.domain = name.substr(0, slash);
    name.erase(0, slash + 1);
  }
  login.user = name.empty() ? g_get_user_name() : name;
  return login;
}

// The share's location for GVfs, with the user name in it for a mount of that user's own.
std::string share_uri(const ShareLocation& at, const Login* login = nullptr) {
  std::string uri = "smb://";
  if (login) {
    if (login->domain) uri += escaped(*login->domain) + ";";
    uri += escaped(login->user) + "@";
  }
  return uri + escaped(at.server) + "/" + escaped(at.share);
}

// GVfs folds server and share names this way; the program's record of a mount does the same.
std::string share_key(const ShareLocation& at) { return casefold(at.server) + "/" + casefold(at.share); }

bool desktop_has_smb_client() {
  const gchar* const* schemes = g_vfs_get_supported_uri_schemes(g_vfs_get_default());
  for (; schemes && *schemes; ++schemes)
    if (std::strcmp(*schemes, "smb") == 0) return true;
  return false;
}

// What the mount of a share is to this computer: its folder under GVfs's FUSE folder, and whether
// the server answers through it. `unlisted`: GIO names a folder the FUSE folder does not list (a
// mount someone else removed, or one the FUSE daemon has not caught up with yet).
enum class Reach { absent, unlisted, reachable, unreachable };
struct MountFolder {
  Reach reach = Reach::absent;
  fs::path folder;
  std::uint32_t code = share_code::ok;  // why it is unreachable
  // The server answered and refused the login the mount holds (its password changed since).
  bool refused = false;
};

// The code of a share whose mount no longer reaches its server.
std::uint32_t unreachable_code(int error) {
  switch (error) {
    case ETIMEDOUT:
      return share_code::timed_out;
    case ENOTCONN:  // the FUSE folder has no daemon behind it any more
      return share_code::no_share_service;
    default:
      return share_code::bad_net_path;
  }
}

// Whether GVfs's FUSE folder lists the mount's folder now. GIO keeps what it learnt of a mount
// that someone else unmounted since, and the kernel a folder's attributes for a moment; the
// listing is the FUSE daemon's own, and reading it brings the daemon up to date.
bool listed(const fs::path& folder) {
  DIR* dir = ::opendir(folder.parent_path().c_str());
  if (!dir) return false;
  const std::string name = folder.filename().string();
  bool found = false;
  while (const dirent* entry = ::readdir(dir))
    if (name == entry->d_name) found = true;
  ::closedir(dir);
  return found;
}

MountFolder mount_folder(const std::string& uri) {
  const GRef<GFile> file(g_file_new_for_uri(uri.c_str()));
  char* path = g_file_get_path(file.get());
  if (!path) return {};
  fs::path folder(take_string(path));
  // On the FUSE folder, where a server that does not answer holds each call.
  auto seen = on_share([folder]() -> MountFolder {
    if (!listed(folder)) return {Reach::unlisted, folder};
    if (const int error = ask_share_server(folder))
      return {Reach::unreachable, folder, unreachable_code(error), error == EACCES || error == EPERM};
    return {Reach::reachable, folder};
  });
  if (!seen) return {Reach::unreachable, std::move(folder), share_code::timed_out};
  return std::move(*seen);
}

// Which mount is looked at: one that was there before the program connected, or one just made.
enum class Look { found, made };

// As mount_folder, but a mount that does not reach its server (or, one just made, is not listed)
// is looked at again for a moment: the FUSE daemon lists a new mount a little later, and answers
// with errors for a mount it has not seen replaced yet. A refusal of a mount found there is the
// server's own answer, and each look again one more login it refuses: enough of them lock the
// account.
MountFolder settled_mount_folder(const std::string& uri, Look look) {
  const bool made = look == Look::made;
  const auto deadline = Clock::now() + kSettle;
  for (;;) {
    MountFolder found = mount_folder(uri);
    const bool again =
        (found.reach == Reach::unreachable && (made || !found.refused)) || (made && found.reach == Reach::unlisted);
    if (!again || Clock::now() >= deadline || share_time_up()) return found;
    std::this_thread::sleep_for(100ms);
  }
}

// The mount's folder, when GIO names one.
std::optional<fs::path> mounted_folder(const std::string& uri) {
  MountFolder found = mount_folder(uri);
  if (found.reach == Reach::absent) return std::nullopt;
  return std::move(found.folder);
}

// Whether a process holds a file or its working folder at or below `folder`. GVfs's FUSE folder
// lets no other user in, so this user's processes, the ones /proc shows, are all that can.
bool files_open_below(const fs::path& folder) {
  const std::string inside = folder.string();
  auto below = [&](const fs::path& link) {
    std::error_code ec;
    const std::string target = fs::read_symlink(link, ec).string();
    return !ec && (target == inside || (target.starts_with(inside) && target[inside.size()] == '/'));
  };
  std::error_code ec;
  for (const auto& process : fs::directory_iterator("/proc", ec)) {
    const std::string name = process.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (below(process.path() / "cwd")) return true;
    std::error_code fd_ec;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", fd_ec))
      if (below(fd.path())) return true;
  }
  return false;
}

// The system error GVfs's SMB backend names at the end of its message, in this locale's words or
// in C's.
std::optional<int> named_errno(std::string_view message, std::initializer_list<int> candidates) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  for (const int e : candidates) {
    if (message.ends_with(g_strerror(e))) return e;
    if (c_locale && message.ends_with(strerror_l(e, c_locale))) return e;
  }
  return std::nullopt;
}

// Whether the server's name leads to an address.
bool host_resolves(const std::string& host) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
  ::freeaddrinfo(found);
  return true;
}

// The state a GIO call shares with its callbacks. They hold it too, so a call given up leaves
// them nothing dangling.
struct Call {
  bool done = false;
  GError* error = nullptr;
  int password_requests = 0;
  Login login;
  Secret password;
  std::function<void()> password_asked;
  ~Call() {
    if (error) g_error_free(error);
  }
};
using CallRef = std::shared_ptr<Call>;

gpointer hold(const CallRef& call) { return new CallRef(call); }
void release_hold(gpointer data, GClosure*) { delete static_cast<CallRef*>(data); }

// The mount operation's copy of the password, wiped before GLib frees it.
void wipe_password(GMountOperation* op) {
  if (const char* p = g_mount_operation_get_password(op)) explicit_bzero(const_cast<char*>(p), std::strlen(p));
  g_mount_operation_set_password(op, nullptr);
}

void on_password_request(GMountOperation* op, const char*, const char*, const char*, GAskPasswordFlags, gpointer data) {
  Call& call = **static_cast<CallRef*>(data);
  // GVfs asks again only when the server refused the first answer: that is the answer.
  if (++call.password_requests > 1) {
    g_mount_operation_reply(op, G_MOUNT_OPERATION_ABORTED);
    return;
  }
  if (call.password_asked) call.password_asked();
  g_mount_operation_set_anonymous(op, FALSE);
  g_mount_operation_set_username(op, call.login.user.c_str());
  if (call.login.domain) g_mount_operation_set_domain(op, call.login.domain->c_str());
  g_mount_operation_set_password(op, call.password.c_str());
  g_mount_operation_set_password_save(op, G_PASSWORD_SAVE_NEVER);
  // GVfs copies the reply at once; the operation's copy can go right after.
  g_mount_operation_reply(op, G_MOUNT_OPERATION_HANDLED);
  wipe_password(op);
  call.password.wipe();
}

void on_mounted(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<CallRef> held(static_cast<CallRef*>(data));
  Call& call = **held;
  g_file_mount_enclosing_volume_finish(G_FILE(source), result, &call.error);
  call.done = true;
}

void on_unmounted(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<CallRef> held(static_cast<CallRef*>(data));
  Call& call = **held;
  g_mount_unmount_with_operation_finish(G_MOUNT(source), result, &call.error);
  call.done = true;
}

// A main context of the calling thread's own, its default while this lives: GIO's asynchronous
// calls started meanwhile call back in it, and only when it is run.
class PrivateContext {
 public:
  PrivateContext() : m_context(g_main_context_new()) { g_main_context_push_thread_default(m_context); }
  ~PrivateContext() {
    // What GIO left to finish in this context (a D-Bus subscription's release, say) runs before
    // the context goes, or it would never run.
    for (int i = 0; i < 100 && g_main_context_pending(m_context); ++i) g_main_context_iteration(m_context, FALSE);
    g_main_context_pop_thread_default(m_context);
    g_main_context_unref(m_context);
  }
  PrivateContext(const PrivateContext&) = delete;
  PrivateContext& operator=(const PrivateContext&) = delete;

  // Runs the context until the call is done or the deadline passes; true when done.
  bool run(const Call& call, Clock::time_point deadline) {
    while (!call.done) {
      const auto left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) return false;
      // A timer bounds each wait, so the deadline is looked at even when nothing happens.
      const auto wake = std::min<Clock::duration>(left, 100ms);
      GSource* timer = g_timeout_source_new(static_cast<guint>(
          std::max<long long>(1, std::chrono::duration_cast<std::chrono::milliseconds>(wake).count())));
      g_source_set_callback(
          timer, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
      g_source_attach(timer, m_context);
      g_main_context_iteration(m_context, TRUE);
      g_source_destroy(timer);
      g_source_unref(timer);
    }
    return true;
  }

  // Runs until the call is done, cancelling it at the time-out.
  bool run_bounded(const Call& call, GCancellable* cancellable, std::chrono::milliseconds timeout) {
    if (run(call, Clock::now() + timeout)) return true;
    g_cancellable_cancel(cancellable);
    return run(call, Clock::now() + kCancelGrace);
  }

 private:
  GMainContext* m_context;
};

// What a mount attempt came to.
enum class Mounted { now, already, failed };
struct MountAnswer {
  Mounted outcome;
  std::uint32_t code;
};

MountAnswer mount(const std::string& uri, const std::string& host, const Login& login,
                  const std::optional<Secret>& password, std::chrono::milliseconds timeout,
                  const std::function<void()>& password_asked) {
  // The command's share work may have used up its time already.
  timeout = std::min(timeout, share_time_left(timeout));
  if (timeout <= std::chrono::milliseconds::zero()) return {Mounted::failed, share_code::timed_out};
  PrivateContext context;
  auto call = std::make_shared<Call>();
  call->login = login;
  call->password_asked = password_asked;
  if (password) call->password = *password;
  const GRef<GFile> file(g_file_new_for_uri(uri.c_str()));
  const GRef<GMountOperation> op(g_mount_operation_new());
  g_signal_connect_data(op.get(), "ask-password", G_CALLBACK(on_password_request), hold(call), release_hold,
                        GConnectFlags(0));
  const GRef<GCancellable> cancellable(g_cancellable_new());
  g_file_mount_enclosing_volume(file.get(), G_MOUNT_MOUNT_NONE, op.get(), cancellable.get(), on_mounted, hold(call));
  const bool finished = context.run_bounded(*call, cancellable.get(), timeout);
  wipe_password(op.get());
  call->password.wipe();
  if (!finished) return {Mounted::failed, share_code::timed_out};
  if (!call->error) return {Mounted::now, share_code::ok};
  if (g_error_matches(call->error, G_IO_ERROR, G_IO_ERROR_ALREADY_MOUNTED)) return {Mounted::already, share_code::ok};
  if (g_cancellable_is_cancelled(cancellable.get())) return {Mounted::failed, share_code::timed_out};
  const std::string_view message = call->error->message;
  std::uint32_t code = mount_failure_code(g_quark_to_string(call->error->domain), call->error->code, message);
  // The SMB client says "Invalid argument" for a server name it cannot find, and as much for
  // credentials it will not send (an empty password): a name that leads somewhere tells them apart.
  if (code == share_code::bad_net_path && named_errno(message, {EINVAL}) && host_resolves(host))
    code = share_code::logon_failure;
  return {Mounted::failed, code};
}

// Unmounts the mount of the location; a location no longer mounted counts as done.
std::uint32_t unmount(const std::string& uri, bool force, std::chrono::milliseconds timeout) {
  timeout = std::min(timeout, share_time_left(timeout));
  if (timeout <= std::chrono::milliseconds::zero()) return share_code::timed_out;
  PrivateContext context;
  const GRef<GFile> file(g_file_new_for_uri(uri.c_str()));
  std::uint32_t code = share_code::unexpected_net_error;
  // GIO may still know a mount of the location that someone else removed since; the failed
  // attempt on that one makes it look the mount up afresh for the second.
  for (int attempt = 0; attempt < 2 && code == share_code::unexpected_net_error; ++attempt) {
    GError* error = nullptr;
    const GRef<GMount> found(g_file_find_enclosing_mount(file.get(), nullptr, &error));
    if (!found) {
      g_clear_error(&error);
      return share_code::ok;
    }
    auto call = std::make_shared<Call>();
    const GRef<GCancellable> cancellable(g_cancellable_new());
    g_mount_unmount_with_operation(found.get(), force ? G_MOUNT_UNMOUNT_FORCE : G_MOUNT_UNMOUNT_NONE, nullptr,
                                   cancellable.get(), on_unmounted, hold(call));
    if (!context.run_bounded(*call, cancellable.get(), timeout)) return share_code::timed_out;
    if (!call->error || g_error_matches(call->error, G_IO_ERROR, G_IO_ERROR_NOT_MOUNTED)) return share_code::ok;
    if (g_error_matches(call->error, G_IO_ERROR, G_IO_ERROR_BUSY)) return share_code::open_files;
  }
  return code;
}

// The letter of "Y:", or none.
std::optional<char> letter_of(std::string_view text) {
  if (text.size() != 2 || text[1] != ':' || text[0] < 'A' || text[0] > 'Z') return std::nullopt;
  return text[0];
}

class GvfsShares final : public NetworkShares {
 public:
  GvfsShares(DriveTable& drives, GvfsOptions options)
      : m_drives(drives), m_timeout(options.timeout), m_password_asked(std::move(options.password_asked)) {
    // Without the random source the digests are merely unsalted; they never leave the process.
    (void)fill_random(m_salt);
  }

  ShareConnection add_connection(const std::optional<std::string>& letter, std::string_view remote,
                                 const std::optional<std::string>& user,
                                 const std::optional<Secret>& password) override {
    const auto at = share_location(remote);
    if (!at) return {share_code::bad_net_path};
    if (!desktop_has_smb_client()) return {share_code::no_share_service};
    MountFolder mounted;
    {
      const auto held = lock_share(share_key(*at));
      const std::uint32_t code = connect(*at, login_of(user), password);
      if (code != share_code::ok) return {code};
      mounted = settled_mount_folder(share_uri(*at), Look::made);
    }
    if (mounted.reach == Reach::unreachable) return {mounted.code};
    if (mounted.reach != Reach::reachable) return {share_code::no_share_service};
    const auto target = below_share(mounted.folder, *at);
    if (!letter) return {share_code::ok, target};
    if (!target) return {share_code::bad_net_name};
    const auto is_folder = on_share([path = *target] {
      std::error_code ec;
      return fs::is_directory(path, ec);
    });
    if (!is_folder) return {share_code::timed_out};
    if (!*is_folder) return {share_code::bad_net_name};
    const auto l = letter_of(*letter);
    if (!l || m_drives.used_letters().test(static_cast<std::size_t>(*l - 'A'))) return {share_code::already_assigned};
    if (!m_drives.connect(*l, std::string(remote), *target)) return {share_code::already_assigned};
    return {share_code::ok, target};
  }

  std::uint32_t cancel_connection(std::string_view letter, bool force) override {
    const auto l = letter_of(letter);
    if (!l) return share_code::not_connected;
    const auto remote = m_drives.connection(*l);
    if (!remote) return share_code::not_connected;
    if (const auto at = share_location(*remote); at && is_ours(share_key(*at)) && !other_letter_on(*at, *l)) {
      const std::string key = share_key(*at);
      std::unique_lock held(*share_lock(key), std::defer_lock);
      if (force ? held.try_lock_for(kForcedLockWait) : (held.lock(), true)) {
        const std::uint32_t code = unmount_ours(key, share_uri(*at), force);
        if (code != share_code::ok && !force) return code;
      }
    }
    return m_drives.disconnect(*l) ? share_code::ok : share_code::not_connected;
  }

  std::optional<std::string> connection(std::string_view letter) override {
    const auto l = letter_of(letter);
    if (!l) return std::nullopt;
    return m_drives.connection(*l);
  }

  std::optional<fs::path> local_path(std::string_view remote) override {
    const auto at = share_location(remote);
    if (!at || !desktop_has_smb_client()) return std::nullopt;
    const auto folder = mounted_folder(share_uri(*at));
    if (!folder) return std::nullopt;
    return below_share(*folder, *at);
  }

 private:
  // A mount of the program's: who made it, and a salted digest of the password it was made with.
  struct Ours {
    std::string login;
    Digest password;
  };

  Digest digest(const std::optional<Secret>& password) const {
    Sha256 hash;
    hash.update(std::span<const unsigned char>(m_salt));
    // A missing password and an empty one reach the server alike.
    if (password) hash.update(password->reveal());
    return hash.finish();
  }

  std::shared_ptr<std::timed_mutex> share_lock(const std::string& key) {
    std::lock_guard guard(m_mutex);
    auto& lock = m_share_locks[key];
    if (!lock) lock = std::make_shared<std::timed_mutex>();
    return lock;
  }
  // One share's connections and disconnections, one at a time: a test of the password must not
  // find a mount that another call is still making.
  std::unique_lock<std::timed_mutex> lock_share(const std::string& key) {
    const auto lock = share_lock(key);
    std::unique_lock held(*lock);
    // The lock lives in the map as long as this object; the unique_lock refers to it there.
    return held;
  }

  bool is_ours(const std::string& key) {
    std::lock_guard guard(m_mutex);
    return m_ours.contains(key);
  }
  std::optional<Ours> ours(const std::string& key) {
    std::lock_guard guard(m_mutex);
    const auto it = m_ours.find(key);
    if (it == m_ours.end()) return std::nullopt;
    return it->second;
  }
  void remember(const std::string& key, Ours mount) {
    std::lock_guard guard(m_mutex);
    m_ours[key] = std::move(mount);
  }
  void forget(const std::string& key) {
    std::lock_guard guard(m_mutex);
    m_ours.erase(key);
  }

  // Whether another letter than `except` is connected to a folder of the share.
  bool other_letter_on(const ShareLocation& at, char except) {
    const std::string key = share_key(at);
    for (char l = 'A'; l <= 'Z'; ++l) {
      if (l == except) continue;
      if (const auto remote = m_drives.connection(l))
        if (const auto other = share_location(*remote); other && share_key(*other) == key) return true;
    }
    return false;
  }

  std::uint32_t unmount_ours(const std::string& key, const std::string& uri, bool force) {
    if (!force)
      if (const auto folder = mounted_folder(uri); folder && files_open_below(*folder)) return share_code::open_files;
    const std::uint32_t code = unmount(uri, force, force ? std::min(m_timeout, kForcedUnmount) : m_timeout);
    if (code == share_code::ok || force) forget(key);
    return code;
  }

  // The share mounted with these credentials, or found mounted. Runs under the share's lock.
  std::uint32_t connect(const ShareLocation& at, const Login& login, const std::optional<Secret>& password) {
    const std::string key = share_key(at);
    const std::string uri = share_uri(at);
    const Digest print = digest(password);
    const MountFolder before = settled_mount_folder(uri, Look::found);
    if (before.reach == Reach::unreachable) {
      if (const std::uint32_t code = release_stale(at, login, password, before); code != share_code::ok) return code;
    } else if (before.reach == Reach::reachable) {
      const auto mine = ours(key);
      // The user's own mount is used as it is.
      if (!mine) return share_code::ok;
      if (mine->login != login.key()) {
        // Another user name on a mount of the program's: replaced while nothing uses it.
        if (other_letter_on(at, '\0') || unmount_ours(key, uri, false) != share_code::ok)
          return share_code::credential_conflict;
      } else if (mine->password != print) {
        const std::uint32_t code = check_password(at, login, password);
        if (code == share_code::ok) remember(key, {login.key(), print});
        return code;
      } else {
        return share_code::ok;
      }
    }
    // No mount is begun that the command has no time left to wait for.
    if (share_time_up()) return share_code::timed_out;
    const MountAnswer answer = mount(uri, at.server, login, password, m_timeout, m_password_asked);
    // A mount given up may still be completed by GVfs afterwards: it would be the program's.
    if (answer.outcome == Mounted::now || answer.code == share_code::timed_out) remember(key, {login.key(), print});
    if (answer.code != share_code::ok) return answer.code;
    const MountFolder after = settled_mount_folder(uri, Look::made);
    if (after.reach == Reach::unreachable) return after.code;
    if (after.reach != Reach::reachable) {
      // Mounted, but GVfs has no FUSE folder to reach it by: nothing of it is any use.
      if (answer.outcome == Mounted::now) (void)unmount_ours(key, uri, true);
      return share_code::no_share_service;
    }
    return share_code::ok;
  }

  // A mount of the share can outlive its connection: one left by a quit while the server did not
  // answer or by a killed program (the next run takes it for the user's), or the user's own. Once
  // the server has a new password it refuses the login the mount holds, and GVfs never asks
  // again. Such a mount, or one that answers nothing, is released when the server takes these
  // credentials now, whoever made it, so that the share is mounted anew with them: forced, as
  // nothing reaches the server through it. A server that refuses them or does not answer leaves
  // the mount as it is (one whose server is away comes back with it) and is what the answer
  // tells. Runs under the share's lock.
  std::uint32_t release_stale(const ShareLocation& at, const Login& login, const std::optional<Secret>& password,
                              const MountFolder& stale) {
    if (share_time_up()) return stale.code;
    if (const std::uint32_t code = check_password(at, login, password); code != share_code::ok) return code;
    if (unmount(share_uri(at), true, m_timeout) != share_code::ok) return stale.code;
    forget(share_key(at));
    return share_code::ok;
  }

  // A second mount of the share under the user's own name tells whether the server takes the
  // password; it goes again at once. The user's own mount under that name proves nothing, and
  // the share stays as usable as it was.
  std::uint32_t check_password(const ShareLocation& at, const Login& login, const std::optional<Secret>& password) {
    const std::string uri = share_uri(at, &login);
    const MountAnswer answer = mount(uri, at.server, login, password, m_timeout, m_password_asked);
    if (answer.outcome == Mounted::now) (void)unmount(uri, true, m_timeout);
    return answer.code;
  }

  DriveTable& m_drives;
  std::chrono::milliseconds m_timeout;
  std::function<void()> m_password_asked;
  std::array<unsigned char, 32> m_salt{};
  std::mutex m_mutex;
  std::map<std::string, std::shared_ptr<std::timed_mutex>> m_share_locks;
  std::map<std::string, Ours> m_ours;
};

}  // namespace

std::uint32_t mount_failure_code(std::string_view domain, int code, std::string_view message) {
  if (domain == "g-dbus-error-quark") return share_code::no_share_service;
  if (domain != "g-io-error-quark") return share_code::unexpected_net_error;
  switch (code) {
    case G_IO_ERROR_FAILED_HANDLED:  // the mount operation gave up: the server refused the password
      return share_code::logon_failure;
    case G_IO_ERROR_PERMISSION_DENIED:
      return share_code::access_denied;
    case G_IO_ERROR_TIMED_OUT:
    case G_IO_ERROR_CANCELLED:
      return share_code::timed_out;
    case G_IO_ERROR_NOT_SUPPORTED:
      return share_code::no_share_service;
    case G_IO_ERROR_HOST_NOT_FOUND:
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE:
    case G_IO_ERROR_CONNECTION_REFUSED:
      return share_code::bad_net_path;
    case G_IO_ERROR_NOT_FOUND:
      return share_code::bad_net_name;
    case G_IO_ERROR_DBUS_ERROR:
      return share_code::no_share_service;
    default:
      break;
  }
  // An address that names no host reads as "Invalid argument".
  switch (named_errno(message,
                      {ECONNREFUSED, EHOSTUNREACH, ENETUNREACH, EHOSTDOWN, ENETDOWN, EINVAL, ENOENT, ENODEV, ENXIO,
                       ETIMEDOUT, EACCES, EPERM, ECONNRESET, ECONNABORTED, EPIPE, ENETRESET, ENOTCONN, ESHUTDOWN, EIO})
              .value_or(0)) {
    case ECONNREFUSED:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ENETDOWN:
    case EINVAL:
      return share_code::bad_net_path;
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return share_code::bad_net_name;
    case ETIMEDOUT:
      return share_code::timed_out;
    case EACCES:
    case EPERM:
      return share_code::access_denied;
    // A connection lost while the mount logs in: a server that went away, in whichever words
    // the SMB client found for it.
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
    case ENETRESET:
    case ENOTCONN:
    case ESHUTDOWN:
    case EIO:
      return share_code::net_name_deleted;
    default:
      return share_code::unexpected_net_error;
  }
}

std::unique_ptr<NetworkShares> make_gvfs_shares(DriveTable& drives, GvfsOptions options) {
  return std::make_unique<GvfsShares>(drives, options);
}

}  // namespace kelpo::platform
