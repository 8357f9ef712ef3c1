/*
 * Runs a private smbd as a child process on a loopback address picked at random. The constructor
 * lays out the folders and the user map, then tries addresses until the daemon answers on one,
 * writing the configuration anew for each free address. The rest hangs on m_pid: it is positive
 * while a child is held and -1 otherwise, and it is also the process group that freezing, thawing
 * and stopping signal. Stopping leaves the folders, database and address in place, so the server
 * can be started again.
 */
#include "support/smb_server.hpp"

#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/fileio.hpp"
#include "support/run_program.hpp"

extern char** environ;

namespace kelpo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kSmbd = "/usr/sbin/smbd";
constexpr const char* kSmbpasswd = "/usr/bin/smbpasswd";

sockaddr_in smb_address(const std::string& address) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(445);
  ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  return sa;
}

// Whether nothing listens on the address's port 445 yet.
bool port_free(const std::string& address) {
  // The address is only probed: the socket is closed again at once, so another process can still
  // take the port before smbd does. A socket that cannot be made counts as a port in use.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_in sa = smb_address(address);
  const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
  ::close(fd);
  return free;
}

// Tries a bare TCP connection with no SMB exchange, so it tells that the port listens, not that a
// logon would work.
bool answers(const std::string& address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_in sa = smb_address(address);
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
  ::close(fd);
  return connected;
}

}  // namespace

std::string SmbServer::unavailable() {
  if (::geteuid() != 0) return "the private SMB server needs root (port 445)";
  if (::access(kSmbd, X_OK) != 0 || ::access(kSmbpasswd, X_OK) != 0)
    return "Debian's samba is not installed (scripts/setup installs it)";
  return {};
}

SmbServer::SmbServer(Options options) : m_options(std::move(options)) {
  if (const auto why = unavailable(); !why.empty()) throw std::runtime_error(why);
  for (const char* sub : {"private", "lock", "state", "cache", "pid", "ncalrpc", "binddns"})
    fs::create_directories(m_dir.path() / sub);
  for (const auto& share : m_options.shares) fs::create_directories(folder(share.name));
  // Both user names log in to root's account in the private database: one password for both.
  if (!fileio::replace_file(m_dir.path() / "users.map",
                            "root = " + std::string(kUser) + " " + std::string(kOtherUser) + "\n", fileio::Flush::no))
    throw std::runtime_error("the SMB server's user map could not be written");

  std::mt19937 pick(std::random_device{}());
  // An address already in use costs an attempt too, and the same number may be drawn twice.
  for (int attempt = 0; attempt < 40 && !running(); ++attempt) {
    m_address = "127.0.0." + std::to_string(std::uniform_int_distribution<int>(16, 250)(pick));
    if (!port_free(m_address)) continue;
    // Must come before smbpasswd and smbd, which both read this file; it holds the address, so it
    // changes with each attempt.
    write_config();
    // The database outlives a failed start, so the account is normally added once. The file check
    // covers a first attempt that was skipped because its address was taken.
    if (attempt == 0 || !fs::exists(m_dir.path() / "private" / "passdb.tdb")) {
      // With -s, smbpasswd reads the new password and its repetition as two lines of standard
      // input.
      const std::string password = std::string(kPassword) + "\n" + std::string(kPassword) + "\n";
      if (run_program({kSmbpasswd, "-c", (m_dir.path() / "smb.conf").string(), "-a", "-s", "root"}, password,
                      m_dir.path() / "smbpasswd.log") != 0)
        throw std::runtime_error("smbpasswd failed: " + log());
    }
    // When start throws it has already reaped its child and set m_pid to -1, so running() is false
    // and the loop goes on.
    try {
      start();
    } catch (const std::runtime_error&) {
      // Another test took the address meanwhile: the next one.
    }
  }
  if (!running())
    throw std::runtime_error(
        "no private SMB server could start (port 445 taken on every address tried, by a "
        "system smbd?): " +
        log());
}

SmbServer::~SmbServer() { stop(); }

std::string SmbServer::root(std::string_view share) const { return "\\\\" + m_address + "\\" + std::string(share); }

fs::path SmbServer::folder(std::string_view share) const { return m_dir.path() / "shares" / std::string(share); }

// A log that is missing or unreadable is passed over, so error messages can call this before smbd
// has ever run.
std::string SmbServer::log() const {
  std::string text;
  for (const char* name : {"smbpasswd.log", "smbd.log"})
    if (auto bytes = fileio::read_file_if_exists(m_dir.path() / name); bytes && *bytes) text += **bytes;
  return text;
}

// Without -a this changes the entry the constructor added. start() leaves the database alone, so
// the new password also holds after a restart.
void SmbServer::set_password(std::string_view password) {
  // On standard input, never on the command line.
  const std::string twice = std::string(password) + "\n" + std::string(password) + "\n";
  if (run_program({kSmbpasswd, "-c", (m_dir.path() / "smb.conf").string(), "-s", "root"}, twice,
                  m_dir.path() / "smbpasswd.log") != 0)
    throw std::runtime_error("smbpasswd failed: " + log());
}

// Every state path points into the temporary folder, which keeps this server apart from a system
// Samba's files.
void SmbServer::write_config() const {
  const fs::path d = m_dir.path();
  std::string conf = "[global]\n";
  conf += "  server role = standalone server\n  workgroup = KELPOTEST\n";
  // An address given with the loopback network's mask is bound alone.
  conf += "  interfaces = " + m_address + "/8\n  bind interfaces only = yes\n  smb ports = 445\n";
  // A failed logon is refused instead of being turned into a guest session.
  conf += "  disable netbios = yes\n  map to guest = never\n";
  conf += "  load printers = no\n  printing = bsd\n  printcap name = /dev/null\n  disable spoolss = yes\n";
  conf += "  private dir = " + (d / "private").string() + "\n";
  conf += "  lock directory = " + (d / "lock").string() + "\n";
  conf += "  state directory = " + (d / "state").string() + "\n";
  conf += "  cache directory = " + (d / "cache").string() + "\n";
  conf += "  pid directory = " + (d / "pid").string() + "\n";
  conf += "  ncalrpc dir = " + (d / "ncalrpc").string() + "\n";
  conf += "  binddns dir = " + (d / "binddns").string() + "\n";
  conf += "  passdb backend = tdbsam:" + (d / "private" / "passdb.tdb").string() + "\n";
  conf += "  username map = " + (d / "users.map").string() + "\n";
  // Each logon is logged with the domain and user name the client sent ("user [OFIS]\[ali]").
  conf += "  log level = 1 auth_audit:3\n";
  for (const auto& share : m_options.shares) {
    conf += "[" + share.name + "]\n  path = " + folder(share.name).string() + "\n";
    // Written out for both cases, because Samba takes a share without this line as read only.
    conf += share.read_only ? "  read only = yes\n" : "  read only = no\n";
  }
  if (!fileio::replace_file(d / "smb.conf", conf, fileio::Flush::no))
    throw std::runtime_error("the SMB server's configuration could not be written");
}

void SmbServer::start() {
  if (running()) return;
  const std::string conf = (m_dir.path() / "smb.conf").string();
  // In the foreground smbd stays the direct child, so the spawned pid remains the one to wait for;
  // without a process group of its own making it stays in the one set below.
  std::vector<std::string> args{kSmbd, "--foreground", "--no-process-group", "--debug-stdout", "--configfile=" + conf};
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must stay unchanged until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const std::string log_file = (m_dir.path() / "smbd.log").string();
  // Appending keeps the output of earlier runs when the server is started again.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // A process group of its own: smbd's children end with it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 means the child's own pid, which is why m_pid can be given to killpg.
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("smbd could not be started");
  m_pid = pid;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!answers(m_address)) {
    int status = 0;
    // Notices a daemon that ended early, for example because it could not bind, without waiting
    // out the 60 seconds. The call reaps it, so m_pid is cleared before throwing: the number may
    // soon belong to another process.
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      throw std::runtime_error("smbd ended: " + log());
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // Stopped before the log is read, so the message includes what smbd wrote while ending.
      stop();
      throw std::runtime_error("smbd does not answer: " + log());
    }
    std::this_thread::sleep_for(20ms);
  }
}

// The whole group is signalled, smbd's children included; running() stays true while frozen.
void SmbServer::freeze() {
  if (running()) ::killpg(m_pid, SIGSTOP);
}

void SmbServer::thaw() {
  if (running()) ::killpg(m_pid, SIGCONT);
}

void SmbServer::stop() {
  // Makes a repeated call, or the destructor after stop(), do nothing.
  if (!running()) return;
  ::killpg(m_pid, SIGTERM);
  // A frozen server takes the signal once it runs again.
  ::killpg(m_pid, SIGCONT);
  // The leader is looked at without being reaped: until it is, the group's id is nobody else's.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    // Zeroed because waitid succeeds with si_pid 0 while the child still runs; only a match with
    // m_pid means it has ended.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == m_pid)
      break;
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(10ms);
  }
  // Whatever is left of the group (smbd's own children, or smbd itself after the bound) ends now.
  ::killpg(m_pid, SIGKILL);
  int status = 0;
  // Reaps the leader and gives up its pid, so no signal to the group may follow.
  while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
  }
  m_pid = -1;
}

}  // namespace kelpo::test
