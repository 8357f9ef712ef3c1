// The desktop's network shares against a real SMB server: a private smbd on a loopback address of
// its own (support/smb_server.hpp) and GVfs in this test's private D-Bus session (run under
// scripts/keyring-session). One server serves the whole program; every test unmounts what it
// mounted.

#include "platform/gvfs_shares.hpp"
#include "platform/share_deadline.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <ranges>
#include <string>
#include <thread>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/fileio.hpp"
#include "base/unique_fd.hpp"
#include "places/share.hpp"
#include "support/gvfs.hpp"
#include "support/smb_server.hpp"
#include "support/temp_dir.hpp"

namespace kelpo::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::SmbServer;

test::SmbServer& server() {
  static test::SmbServer shared(test::SmbServer::Options{.shares = {{"isler"}, {"arsiv"}, {"okunur", true}}});
  return shared;
}

std::string text_of(const fs::path& p) { return fileio::read_file(p).value_or(""); }

// A loopback address where nothing listens on port 445.
// An address of the loopback network where nothing answers on the SMB port, held for the test: its
// socket is bound and does not listen, so a connection there is refused, and no other test (a copy
// of this suite running beside it, a private server) takes the address meanwhile.
struct SilentAddress {
  std::string address;
  UniqueFd socket;
};

SilentAddress silent_address() {
  for (int n = 251; n > 16; --n) {
    const std::string address = "127.0.0." + std::to_string(n);
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(445);
    ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return {address, std::move(fd)};
  }
  ADD_FAILURE() << "port 445 is taken on every loopback address tried";
  return {"127.0.0.254", UniqueFd()};
}

class GvfsShares : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = SmbServer::unavailable(); !why.empty()) GTEST_FAIL() << why;
    server();
  }
  void TearDown() override { test::unmount_all(server().address()); }

  std::string in(std::string_view share, std::string_view rest = {}) {
    std::string remote = server().root(share);
    if (!rest.empty()) remote += "\\" + std::string(rest);
    return remote;
  }
  std::uint32_t connect(std::optional<std::string> letter, const std::string& remote,
                        std::string_view password = SmbServer::kPassword, std::string_view user = SmbServer::kUser) {
    return shares->add_connection(letter, remote, std::string(user), Secret(std::string(password))).code;
  }
  bool mounted(std::string_view share) {
    for (const auto& name : test::smb_mounts(server().address()))
      if (name == test::share_mount_folder(server().address(), share).filename()) return true;
    return false;
  }
  // Whether the share's mount is gone, given the moment GVfs's FUSE folder takes to show it.
  bool unmounted(std::string_view share) {
    const std::string name = test::share_mount_folder(server().address(), share).filename();
    const auto absent = [&](const std::vector<std::string>& names) {
      return std::ranges::find(names, name) == names.end();
    };
    return absent(test::smb_mounts_once(server().address(), absent));
  }

  test::TempDir dir;
  std::unique_ptr<DriveTable> drives = make_file_drive_table(dir.path() / "drives");
  std::unique_ptr<NetworkShares> shares = make_gvfs_shares(*drives, {.timeout = 20s});
};

TEST_F(GvfsShares, TheRightPasswordConnectsAndWhatIsWrittenLandsInTheServersFolder) {
  ASSERT_EQ(connect(std::nullopt, in("isler")), share_code::ok);
  EXPECT_TRUE(mounted("isler"));
  // The share's files lie in the mount's folder under GVfs's FUSE folder.
  const auto local = shares->local_path(in("isler"));
  ASSERT_TRUE(local.has_value());
  EXPECT_EQ(*local, test::share_mount_folder(server().address(), "isler"));
  // The connection itself answers the same folder, so whoever connected need not ask again.
  EXPECT_EQ(shares
                ->add_connection(std::nullopt, in("isler"), std::string(SmbServer::kUser),
                                 Secret(std::string(SmbServer::kPassword)))
                .folder,
            local);
  fs::create_directories(*local / "Müşteriler" / "Deniz");
  test::write_text(*local / "Müşteriler" / "Deniz" / "teklif.txt", "sunucudaki teklif");
  EXPECT_EQ(text_of(server().folder() / "Müşteriler" / "Deniz" / "teklif.txt"), "sunucudaki teklif");

  // A letter connected to a folder on the share is a link into the mount.
  const std::string folder = in("isler", "Müşteriler\\Deniz");
  ASSERT_EQ(connect("Y:", folder), share_code::ok);
  EXPECT_EQ(shares->connection("Y:"), folder);
  EXPECT_EQ(fs::read_symlink(drives->letter_path('Y')), *local / "Müşteriler" / "Deniz");
  test::write_text(drives->letter_path('Y') / "fatura.txt", "harften yazıldı");
  EXPECT_EQ(text_of(server().folder() / "Müşteriler" / "Deniz" / "fatura.txt"), "harften yazıldı");
  EXPECT_EQ(shares->local_path(folder), *local / "Müşteriler" / "Deniz");
  EXPECT_EQ(shares
                ->add_connection(std::nullopt, folder, std::string(SmbServer::kUser),
                                 Secret(std::string(SmbServer::kPassword)))
                .folder,
            *local / "Müşteriler" / "Deniz");

  // A folder the share lacks, and a letter already taken.
  EXPECT_EQ(connect("K:", in("isler", "yok")), share_code::bad_net_name);
  EXPECT_EQ(connect("Y:", folder), share_code::already_assigned);
  EXPECT_EQ(shares->cancel_connection("Y:", false), share_code::ok);
}

TEST_F(GvfsShares, EachRefusalAnswersItsCodeAndMountsNothing) {
  const SilentAddress silent = silent_address();
  const std::string& nobody = silent.address;
  const struct {
    std::string remote;
    std::string user;
    std::string password;
    std::uint32_t code;
  } cases[] = {
      {in("isler"), std::string(SmbServer::kUser), "yanlış şifre", share_code::logon_failure},
      {in("isler"), "kimse", std::string(SmbServer::kPassword), share_code::logon_failure},
      // GVfs's client says "Invalid argument" for an empty password, as for a host it cannot find.
      {in("isler"), std::string(SmbServer::kUser), "", share_code::logon_failure},
      {in("yok"), std::string(SmbServer::kUser), std::string(SmbServer::kPassword), share_code::bad_net_name},
      {"\\\\" + nobody + "\\isler", std::string(SmbServer::kUser), std::string(SmbServer::kPassword),
       share_code::bad_net_path},
      {"\\\\isler", std::string(SmbServer::kUser), std::string(SmbServer::kPassword), share_code::bad_net_path},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shares->add_connection(std::nullopt, c.remote, c.user, Secret(c.password)).code, c.code) << c.remote;
    EXPECT_EQ(shares->local_path(c.remote), std::nullopt) << c.remote;
  }
  EXPECT_EQ(test::smb_mounts(server().address()), std::vector<std::string>{});
}

// A server that takes the connection and never answers costs the time-out, not GVfs's own wait.
TEST_F(GvfsShares, AServerThatDoesNotAnswerIsGivenUpAtTheTimeOut) {
  const SilentAddress silent = silent_address();
  const std::string& address = silent.address;
  ASSERT_EQ(::listen(silent.socket.get(), 8), 0);
  auto quick = make_gvfs_shares(*drives, {.timeout = 2s});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(quick
                ->add_connection(std::nullopt, "\\\\" + address + "\\isler", std::string(SmbServer::kUser),
                                 Secret(std::string(SmbServer::kPassword)))
                .code,
            share_code::timed_out);
  // GVfs's own wait for an SMB answer is 20 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
}

// A server stopped under a mount, and stopped before the mount: either way it is not reached, and
// it is again once it runs.
TEST_F(GvfsShares, AServerStoppedIsNoLongerReached) {
  SmbServer own;
  const auto connect_own = [&] {
    return shares
        ->add_connection(std::nullopt, own.root(), std::string(SmbServer::kUser),
                         Secret(std::string(SmbServer::kPassword)))
        .code;
  };
  ASSERT_EQ(connect_own(), share_code::ok);
  own.stop();
  EXPECT_EQ(connect_own(), share_code::bad_net_path);
  // Its mount stays, as nothing could take its place, and serves again once the server is back.
  EXPECT_EQ(test::smb_mounts(own.address()).size(), 1u);
  own.start();
  EXPECT_EQ(connect_own(), share_code::ok);
  test::write_text(*shares->local_path(own.root()) / "geri.txt", "sunucu döndü");
  EXPECT_EQ(text_of(own.folder() / "geri.txt"), "sunucu döndü");
  own.stop();
  test::unmount_all(own.address());
  EXPECT_EQ(connect_own(), share_code::bad_net_path);
  EXPECT_EQ(test::smb_mounts_once(own.address(), std::ranges::empty), std::vector<std::string>{});
  own.start();
  EXPECT_EQ(connect_own(), share_code::ok);
  test::unmount_all(own.address());
}

// A mount of the share can outlive its connection: the user's own, one an earlier run of the
// program left (a quit while the server did not answer, a killed program), or this run's with a
// letter on it. Once the server has a new password the mount refuses everything, as GVfs keeps the
// login it mounted with. The old password then reads as refused, not as a share that cannot be
// reached, and the new one connects over the old mount, whoever made it.
TEST_F(GvfsShares, TheNewPasswordConnectsOverAMountThatNoLongerTakesItsLogin) {
  const std::string new_password = "Yeni-Şifre?77";
  for (const std::string made_by : {"the user", "an earlier run", "this run, with a letter"}) {
    SCOPED_TRACE(made_by);
    SmbServer own;
    const std::string remote = own.root();
    const auto connect_own = [&](const std::optional<std::string>& letter, std::string_view password) {
      return shares->add_connection(letter, remote, std::string(SmbServer::kUser), Secret(std::string(password))).code;
    };
    if (made_by == "the user") {
      ASSERT_TRUE(test::user_mount(own.address(), "isler", SmbServer::kUser, SmbServer::kPassword));
    } else if (made_by == "an earlier run") {
      const auto earlier = make_gvfs_shares(*drives, {.timeout = 20s});
      ASSERT_EQ(earlier
                    ->add_connection(std::nullopt, remote, std::string(SmbServer::kUser),
                                     Secret(std::string(SmbServer::kPassword)))
                    .code,
                share_code::ok);
    } else {
      ASSERT_EQ(connect_own("Y:", SmbServer::kPassword), share_code::ok);
    }
    own.stop();
    own.set_password(new_password);
    own.start();
    ASSERT_EQ(test::smb_mounts(own.address()).size(), 1u);

    EXPECT_EQ(connect_own(std::nullopt, SmbServer::kPassword), share_code::logon_failure);
    EXPECT_EQ(connect_own(std::nullopt, new_password), share_code::ok);
    const auto local = shares->local_path(remote);
    ASSERT_TRUE(local.has_value());
    test::write_text(*local / "yeni.txt", "yeni şifreyle");
    EXPECT_EQ(text_of(own.folder() / "yeni.txt"), "yeni şifreyle");
    // The new mount alone is left; the one that put the password to the server went again.
    EXPECT_EQ(test::smb_mounts_once(own.address(), [](const auto& names) { return names.size() == 1; }).size(), 1u);
    if (shares->connection("Y:")) {
      // The letter points into the share's folder as before, now reached again.
      test::write_text(drives->letter_path('Y') / "harf.txt", "harften");
      EXPECT_EQ(text_of(own.folder() / "harf.txt"), "harften");
      EXPECT_EQ(shares->cancel_connection("Y:", false), share_code::ok);
    }
    test::unmount_all(own.address());
  }
}

// Putting the new password to the server and mounting the share anew over such a mount fall under
// the command's one limit: a server that stops answering at either step is one that cannot be
// reached, within 35 s.
TEST_F(GvfsShares, AServerThatStopsAnsweringWhileAnOldMountIsReplacedEndsAtTheLimit) {
  const std::string new_password = "Yeni-Şifre?77";
  // The password request at which the server stops answering: the check's, then the new mount's.
  for (const int frozen_at : {1, 2}) {
    SCOPED_TRACE(frozen_at == 1 ? "while the password is put to the server" : "while the share is mounted anew");
    SmbServer own;
    ASSERT_TRUE(test::user_mount(own.address(), "isler", SmbServer::kUser, SmbServer::kPassword));
    own.stop();
    own.set_password(new_password);
    own.start();
    int asked = 0;
    const auto gvfs = make_gvfs_shares(*drives, {.timeout = 30s, .password_asked = [&] {
                                                   if (++asked == frozen_at) own.freeze();
                                                 }});
    const auto start = std::chrono::steady_clock::now();
    ShareConnection connected;
    {
      const ShareDeadline command;
      connected = gvfs->add_connection(std::nullopt, own.root(), std::string(SmbServer::kUser), Secret(new_password));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 35s);
    EXPECT_EQ(asked, frozen_at);
    EXPECT_EQ(places::share_error_message(connected.code, own.address()),
              "Ağ klasörüne ulaşılamıyor (\\\\" + own.address() +
                  "). Ağ bağlantısını ve kök yolu kontrol edin. Sürücü bağlanmadı.");
    own.thaw();
    test::unmount_all(own.address());
  }
}

// The shares, with a moment of the test's between a connection's answer and what comes after it.
class AfterConnecting final : public NetworkShares {
 public:
  AfterConnecting(NetworkShares& shares, std::function<void()> then) : m_shares(shares), m_then(std::move(then)) {}
  ShareConnection add_connection(const std::optional<std::string>& letter, std::string_view remote,
                                 const std::optional<std::string>& user,
                                 const std::optional<Secret>& password) override {
    ShareConnection connected = m_shares.add_connection(letter, remote, user, password);
    m_then();
    return connected;
  }
  std::uint32_t cancel_connection(std::string_view letter, bool force) override {
    return m_shares.cancel_connection(letter, force);
  }
  std::optional<std::string> connection(std::string_view letter) override { return m_shares.connection(letter); }
  std::optional<fs::path> local_path(std::string_view remote) override { return m_shares.local_path(remote); }

 private:
  NetworkShares& m_shares;
  std::function<void()> m_then;
};

// A server that goes away in the middle of the work (while the mount logs in, or once the mount
// answered and before "Müşteriler" is made) is a share that cannot be reached: neither an error
// without a name nor a refusal of the right to write.
TEST_F(GvfsShares, AServerGoneInTheMiddleOfTheWorkIsUnreachableNotARefusal) {
  for (const bool while_mounting : {true, false}) {
    SCOPED_TRACE(while_mounting ? "gone while the mount logs in" : "gone once the mount answered");
    SmbServer own;
    std::unique_ptr<NetworkShares> gvfs = make_gvfs_shares(*drives, {.timeout = 20s, .password_asked = [&] {
                                                                       if (while_mounting) own.stop();
                                                                     }});
    AfterConnecting hooked(*gvfs, [&] { own.stop(); });
    const places::NetworkTestResult result =
        places::network_write_test(hooked, *places::normalize_network_root(own.root()), SmbServer::kUser,
                                   Secret(std::string(SmbServer::kPassword)), true);
    EXPECT_EQ(result.message, "Ağ klasörüne ulaşılamıyor (\\\\" + own.address() +
                                  "). Ağ bağlantısını ve kök yolu kontrol edin. Sürücü bağlanmadı.");
    EXPECT_FALSE(result.reachable);
    EXPECT_FALSE(result.customers_folder);
    EXPECT_EQ(result.write_ok, std::nullopt);
    EXPECT_FALSE(fs::exists(own.folder() / "Müşteriler"));
    test::unmount_all(own.address());
  }
}

// A server that stops answering once the mount answered holds each file call on GVfs's FUSE
// folder for about 20 s: the share test under the command's limit of 30 s still answers within
// 35 s that the share cannot be reached, and its abandoned calls leave nothing behind.
TEST_F(GvfsShares, TheShareTestOfAServerThatStopsAnsweringEndsAtItsLimit) {
  SmbServer own;
  AfterConnecting hooked(*shares, [&] { own.freeze(); });
  const auto start = std::chrono::steady_clock::now();
  places::NetworkTestResult result;
  {
    const ShareDeadline command;
    result = places::network_write_test(hooked, *places::normalize_network_root(own.root()), SmbServer::kUser,
                                        Secret(std::string(SmbServer::kPassword)), true);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 35s);
  EXPECT_EQ(result.message, "Ağ klasörüne ulaşılamıyor (\\\\" + own.address() +
                                "). Ağ bağlantısını ve kök yolu kontrol edin. Sürücü bağlanmadı.");
  EXPECT_FALSE(result.reachable);
  own.thaw();
  test::unmount_all(own.address());
}

TEST_F(GvfsShares, AMountOfTheProgramsGoesWithItsLastLetterAndOpenFilesKeepItWithoutForce) {
  ASSERT_EQ(connect("Y:", in("isler")), share_code::ok);
  ASSERT_EQ(connect("K:", in("isler")), share_code::ok);
  EXPECT_EQ(shares->cancel_connection("Y:", false), share_code::ok);
  EXPECT_TRUE(mounted("isler"));  // K: is still on it
  EXPECT_FALSE(fs::exists(fs::symlink_status(drives->letter_path('Y'))));

  // A file held open below the mount keeps it, and the letter, when nothing is forced.
  const int held = ::open((drives->letter_path('K') / "açık.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  EXPECT_EQ(shares->cancel_connection("K:", false), share_code::open_files);
  EXPECT_TRUE(mounted("isler"));
  EXPECT_EQ(shares->connection("K:"), in("isler"));
  ::close(held);
  EXPECT_EQ(shares->cancel_connection("K:", false), share_code::ok);
  EXPECT_TRUE(unmounted("isler"));
  EXPECT_EQ(shares->connection("K:"), std::nullopt);

  // Forced, it goes whatever is open.
  ASSERT_EQ(connect("Y:", in("isler")), share_code::ok);
  const int again = ::open((drives->letter_path('Y') / "açık.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(again, 0);
  EXPECT_EQ(shares->cancel_connection("Y:", true), share_code::ok);
  EXPECT_TRUE(unmounted("isler"));
  ::close(again);
  EXPECT_EQ(shares->cancel_connection("Y:", true), share_code::not_connected);
}

TEST_F(GvfsShares, TheUsersOwnMountIsUsedAsItIsAndStays) {
  ASSERT_TRUE(test::user_mount(server().address(), "arsiv", SmbServer::kUser, SmbServer::kPassword));
  // No password is asked for a mount that is there: whatever was typed, it is the user's.
  EXPECT_EQ(connect(std::nullopt, in("arsiv"), "başka bir şifre"), share_code::ok);
  ASSERT_EQ(connect("Y:", in("arsiv")), share_code::ok);
  EXPECT_EQ(shares->cancel_connection("Y:", true), share_code::ok);
  EXPECT_EQ(shares->connection("Y:"), std::nullopt);
  EXPECT_TRUE(mounted("arsiv"));
  EXPECT_TRUE(shares->local_path(in("arsiv")).has_value());
}

TEST_F(GvfsShares, AnotherUserOrPasswordOnAMountOfTheProgramsIsCheckedWithTheServer) {
  ASSERT_EQ(connect("Y:", in("isler")), share_code::ok);
  // Another user name while a letter of the program's is on the share.
  EXPECT_EQ(connect(std::nullopt, in("isler"), SmbServer::kPassword, SmbServer::kOtherUser),
            share_code::credential_conflict);
  // The same user name in other letters is the same user.
  EXPECT_EQ(connect(std::nullopt, in("isler"), SmbServer::kPassword, "ALI"), share_code::ok);
  // Another password is put to the server, and the mount in use stays as it is.
  EXPECT_EQ(connect(std::nullopt, in("isler"), "yanlış şifre"), share_code::logon_failure);
  EXPECT_EQ(shares->connection("Y:"), in("isler"));
  test::write_text(drives->letter_path('Y') / "hâlâ.txt", "bağlı");
  EXPECT_EQ(text_of(server().folder() / "hâlâ.txt"), "bağlı");
  EXPECT_EQ(connect(std::nullopt, in("isler")), share_code::ok);
  // The check's own mount went again.
  EXPECT_EQ(test::smb_mounts_once(server().address(), [](const auto& names) { return names.size() == 1; }).size(), 1u);

  // Once no letter is on it, the mount of the program's is made again for the other user.
  EXPECT_EQ(shares->cancel_connection("Y:", false), share_code::ok);
  ASSERT_EQ(connect(std::nullopt, in("isler")), share_code::ok);
  EXPECT_EQ(connect("Y:", in("isler"), SmbServer::kPassword, SmbServer::kOtherUser), share_code::ok);
  EXPECT_TRUE(mounted("isler"));
}

// GVfs is told never to keep the password: its own keyring entries for the server stay empty,
// and no process of the session carries it on its command line or in its environment.
TEST_F(GvfsShares, ThePasswordReachesNeitherGvfssKeyringNorAnyProcess) {
  ASSERT_EQ(connect(std::nullopt, in("isler")), share_code::ok);
  ASSERT_EQ(connect(std::nullopt, in("isler"), "yanlış şifre"), share_code::logon_failure);
  GError* error = nullptr;
  GList* items = secret_password_search_sync(SECRET_SCHEMA_COMPAT_NETWORK, SECRET_SEARCH_ALL, nullptr, &error, "server",
                                             server().address().c_str(), nullptr);
  ASSERT_EQ(error, nullptr) << error->message;
  EXPECT_EQ(g_list_length(items), 0u);
  g_list_free_full(items, g_object_unref);
  std::size_t looked_at = 0;
  std::error_code ec;
  for (const auto& process : fs::directory_iterator("/proc", ec)) {
    const std::string pid = process.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    for (const char* file : {"cmdline", "environ"}) {
      const auto bytes = fileio::read_file(process.path() / file);
      if (!bytes) continue;
      ++looked_at;
      for (const std::string_view secret : {SmbServer::kPassword, std::string_view("yanlış şifre")})
        EXPECT_EQ(bytes->find(secret), std::string::npos) << process.path() / file;
    }
  }
  EXPECT_GT(looked_at, 10u);
}

// No session bus, so no GVfs: every connection says so, and nothing is found.
TEST(GvfsSharesWithoutASessionBus, EveryConnectionAnswersThatTheDesktopHasNoSmbClient) {
  test::TempDir dir;
  auto drives = make_file_drive_table(dir.path() / "drives");
  auto shares = make_gvfs_shares(*drives);
  EXPECT_EQ(shares->add_connection(std::nullopt, "\\\\127.0.0.1\\isler", std::string("ali"), Secret("x")).code,
            share_code::no_share_service);
  EXPECT_EQ(shares->add_connection(std::string("Y:"), "\\\\127.0.0.1\\isler\\a", std::nullopt, std::nullopt).code,
            share_code::no_share_service);
  EXPECT_EQ(shares->local_path("\\\\127.0.0.1\\isler"), std::nullopt);
  EXPECT_EQ(shares->connection("Y:"), std::nullopt);
}

}  // namespace
}  // namespace kelpo::platform
