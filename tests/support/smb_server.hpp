#pragma once
// A private Samba server for the tests of the real share connection: its own smb.conf, state
// and password database in a temporary folder, shares on temporary folders, and two user names
// (kUser, kOtherUser) that both log in with kPassword, set through `smbpasswd -s` into the
// private database. It listens only on a loopback address of its own (127.0.0.N, port 445), so
// tests run side by side. It needs root (port 445; the users map to root's account) and Debian's
// `samba`; it is stopped by its process group's id when it goes, or by stop().
//
// The program reaches it through GVfs, which a test finds in its private D-Bus session
// (scripts/keyring-session starts one; GVfs's daemons start on demand there, with their FUSE
// folder under the session's private runtime folder).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "support/temp_dir.hpp"

namespace kelpo::test {

class SmbServer {
 public:
  static constexpr std::string_view kUser = "ali";
  static constexpr std::string_view kOtherUser = "veli";
  static constexpr std::string_view kPassword = "Ağ-Şifresi!42";

  struct Share {
    std::string name;
    bool read_only = false;
  };
  struct Options {
    std::vector<Share> shares = {{"isler"}};
  };

  // Starts the server and waits until it answers; throws std::runtime_error when it cannot.
  SmbServer() : SmbServer(Options{}) {}
  explicit SmbServer(Options options);
  ~SmbServer();
  SmbServer(const SmbServer&) = delete;
  SmbServer& operator=(const SmbServer&) = delete;

  // Why this machine cannot run one (not root, no smbd), or empty when it can.
  static std::string unavailable();

  // "127.0.0.N".
  const std::string& address() const { return m_address; }
  // The share root as the user types it: "\\127.0.0.N\isler".
  std::string root(std::string_view share = "isler") const;
  // The share's folder on this computer, as the server keeps it.
  std::filesystem::path folder(std::string_view share = "isler") const;
  // What the server logged so far.
  std::string log() const;

  // Gives both user names a new password in the server's database, as its administrator does.
  void set_password(std::string_view password);

  // Ends the server: its address answers no more (connections are refused).
  void stop();
  // Starts it again on the same address with the same shares and users.
  void start();
  // Stops its processes (SIGSTOP) as a sleeping server or a firewall that drops packets would:
  // connections are still taken (by the kernel) but nothing answers; thaw() lets them go on.
  void freeze();
  void thaw();
  bool running() const { return m_pid > 0; }

 private:
  void write_config() const;

  TempDir m_dir;
  Options m_options;
  std::string m_address;
  pid_t m_pid = -1;
};

}  // namespace kelpo::test
