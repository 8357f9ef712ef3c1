// The network share: Windows codes as texts, the root connection, the customers folder, a letter
// connected to a job folder, and the share test's write file.

#include "places/share.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "places/drives.hpp"
#include "support/computer.hpp"

namespace kelpo::places {
namespace {

namespace fs = std::filesystem;

struct ShareFixture : ::testing::Test, test::Computer {
  fs::path share = dir.path() / "nas" / "isler";
  const std::string root = "\\\\nas\\isler";

  ShareFixture() {
    fs::create_directories(share);
    shares.add_share(root, share);
  }
  // The root as the settings give it to the layers: taken apart once.
  static NetworkRoot parsed(std::string_view text) { return normalize_network_root(text).value(); }
  // The root opened, then its customers folder found or made.
  Result<bool> customers_folder(std::string_view text) {
    const NetworkRoot at = parsed(text);
    return ensure_customers_folder(at, TRY(open_network_root(shares, at, "", std::nullopt)));
  }
  std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
  }
};

TEST(ShareTexts, WindowsCodes) {
  const struct {
    std::uint32_t code;
    std::string text;
  } cases[] = {
      {5, "Ağ klasörüne erişim izni yok."},
      {53, "Ağ klasörüne ulaşılamıyor (\\\\nas). Ağ bağlantısını ve kök yolu kontrol edin. Sürücü bağlanmadı."},
      {1311, "Ağ klasörüne ulaşılamıyor (\\\\nas). Ağ bağlantısını ve kök yolu kontrol edin. Sürücü bağlanmadı."},
      {85, "Sürücü harfi kullanımda."},
      {2202, "Kullanıcı adı veya şifre kabul edilmedi. Ayarlar'dan kontrol edin."},
      {1219,
       "\\\\nas sunucusuna bu bilgisayarda başka bir kullanıcı adıyla zaten bağlanılmış (örneğin eski programın W: "
       "sürücüsü). Aynı kullanıcı adını kullanın ya da diğer bağlantıyı kapatın."},
      {1909, "Ağ hesabı kilitlenmiş. Sistem yöneticinize başvurun."},
      {1244, "Ağ bağlantısı kurulamadı (hata kodu 1244)."},
      {59, "Ağ bağlantısı kurulamadı (hata kodu 59)."},
      {64, "Ağ klasörüne ulaşılamıyor (\\\\nas). Ağ bağlantısını ve kök yolu kontrol edin. Sürücü bağlanmadı."},
      {121, "Ağ klasörüne ulaşılamıyor (\\\\nas). Ağ bağlantısını ve kök yolu kontrol edin. Sürücü bağlanmadı."},
      // The desktop without its SMB client.
      {1062,
       "Ağ klasörüne bağlanılamıyor (\\\\nas): bu masaüstünde ağ klasörlerini bağlayan GVfs çalışmıyor. gvfs-backends "
       "ve "
       "gvfs-fuse paketlerinin kurulu olduğunu ve oturumun D-Bus ile açıldığını kontrol edin. Sürücü bağlanmadı."},
  };
  for (const auto& c : cases) EXPECT_EQ(share_error_message(c.code, "nas"), c.text) << c.code;
}

TEST_F(ShareFixture, RootConnectionAndCredentials) {
  // A root that is no root never reaches the connection: it is refused where its text enters.
  for (std::string_view bad : {"", "\\", "\\\\nas", "\\\\nas\\", "\\\\\\isler", "nas\\isler"})
    EXPECT_FALSE(normalize_network_root(bad).has_value()) << bad;
  // The connection answers where the root lies, below the share's folder by the root's folders.
  EXPECT_EQ(open_network_root(shares, parsed(root), "", std::nullopt).value(), share);
  EXPECT_EQ(open_network_root(shares, parsed(root + "\\alt"), "", std::nullopt).value(), share / "alt");
  EXPECT_TRUE(
      open_network_root(shares, parsed("\\\\NAS\\Isler"), "", std::nullopt).has_value());  // as Windows compares
  EXPECT_EQ(open_network_root(shares, parsed("\\\\nas\\isler2"), "", std::nullopt).error().text,
            share_error_message(67, "nas"));
  EXPECT_EQ(open_network_root(shares, parsed("\\\\other\\isler"), "", std::nullopt).error().text,
            share_error_message(53, "other"));

  shares.require_password("nas", "ali", Secret("doğru"));
  EXPECT_EQ(open_network_root(shares, parsed(root), "ali", Secret("yanlış")).error().text,
            "Kullanıcı adı veya şifre kabul edilmedi. Ayarlar'dan kontrol edin.");
  EXPECT_FALSE(open_network_root(shares, parsed(root), "ali", std::nullopt).has_value());
  EXPECT_TRUE(open_network_root(shares, parsed(root), "ali", Secret("doğru")).has_value());
  shares.fail_connections(1909);
  EXPECT_EQ(open_network_root(shares, parsed(root), "ali", Secret("doğru")).error().text,
            "Ağ hesabı kilitlenmiş. Sistem yöneticinize başvurun.");
}

TEST_F(ShareFixture, CustomersFolder) {
  EXPECT_EQ(customers_folder(root).value(), true);
  EXPECT_EQ(customers_folder(root).value(), false);
  fs::remove(share / "Müşteriler");
  test::write_text(share / "Müşteriler", "a file");
  EXPECT_EQ(customers_folder(root).error().text,
            "\\\\nas\\isler\\Müşteriler bir klasör değil; \"Müşteriler\" klasörü oluşturulamıyor.");
  EXPECT_EQ(customers_folder(root + "\\yok").error().text, "\\\\nas\\isler\\yok açılamadı; kök yolu kontrol edin.");
}

TEST_F(ShareFixture, LetterConnectedToTheJobFolder) {
  const std::string job = root + "\\Müşteriler\\Acme\\2026\\SO-1";
  const std::string other = root + "\\Müşteriler\\Acme\\2026\\SO-2";
  fs::create_directories(share / "Müşteriler" / "Acme" / "2026" / "SO-1");
  fs::create_directories(share / "Müşteriler" / "Acme" / "2026" / "SO-2");
  fs::create_directories(dir.path() / "usb");

  ASSERT_TRUE(connect_network_drive(shares, *drives, 'Y', job, parsed(root), "", std::nullopt).has_value());
  EXPECT_EQ(drives->connection('Y'), job);
  EXPECT_TRUE(fs::exists(drives->letter_path('Y') / "."));
  // Already there, also when written another way: nothing is cancelled or made.
  shares.fail_connections(1244);
  EXPECT_TRUE(connect_network_drive(shares, *drives, 'Y', "\\\\NAS\\isler\\müşteriler\\acme\\2026\\so-1\\",
                                    parsed(root), "", std::nullopt)
                  .has_value());
  shares.fail_connections(0);
  // An older connection of ours within the root is replaced, without force.
  shares.fail_cancellations(platform::share_code::open_files);
  EXPECT_EQ(connect_network_drive(shares, *drives, 'Y', other, parsed(root), "", std::nullopt).error().text,
            "Ağ sürücüsünde açık dosya var; bağlantı değiştirilmedi.");
  EXPECT_EQ(drives->connection('Y'), job);
  ASSERT_TRUE(connect_network_drive(shares, *drives, 'Y', other, parsed(root), "", std::nullopt).has_value());
  EXPECT_EQ(drives->connection('Y'), other);
  // W is never taken over; a local disk or a share outside the root neither.
  ASSERT_TRUE(drives->connect('W', root + "\\Müşteriler", share));
  ASSERT_TRUE(drives->subst('X', dir.path() / "usb"));
  ASSERT_TRUE(drives->connect('V', "\\\\nas\\isler2\\a", dir.path() / "usb"));
  for (char letter : {'W', 'X', 'V'})
    EXPECT_EQ(connect_network_drive(shares, *drives, letter, job, parsed(root), "", std::nullopt).error().text,
              std::string(1, letter) +
                  ": sürücüsü başka bir bağlantı tarafından kullanılıyor. Ayarlar'dan başka bir harf seçin (Z: boş).")
        << letter;
  // A free letter that the connection finds taken, and any other code.
  shares.fail_connections(85);
  EXPECT_EQ(connect_network_drive(shares, *drives, 'K', job, parsed(root), "", std::nullopt).error().text,
            "K: sürücüsü başka bir bağlantı tarafından kullanılıyor. Ayarlar'dan başka bir harf seçin (Z: boş).");
  shares.fail_connections(1232);
  EXPECT_EQ(connect_network_drive(shares, *drives, 'K', job, parsed(root), "", std::nullopt).error().text,
            share_error_message(1232, "nas"));
}

TEST_F(ShareFixture, WriteTestLeavesNoFile) {
  const auto first = network_write_test(shares, parsed(root), "", std::nullopt, false);
  EXPECT_EQ(first, (NetworkTestResult{true, true, std::nullopt, "Bağlantı kuruldu. Müşteriler klasörü oluşturuldu."}));
  const auto written = network_write_test(shares, parsed(root), "", std::nullopt, true);
  EXPECT_EQ(written, (NetworkTestResult{true, true, true,
                                        "Bağlantı kuruldu. Müşteriler klasörü var. Yazma testi başarılı (geçici dosya "
                                        "silindi)."}));
  EXPECT_EQ(files_in(share), std::vector<std::string>{"Müşteriler"});

  shares.require_password("nas", "ali", Secret("doğru"));
  EXPECT_EQ(network_write_test(shares, parsed(root), "ali", Secret("x"), true),
            (NetworkTestResult{false, false, std::nullopt,
                               "Kullanıcı adı veya şifre kabul edilmedi. Ayarlar'dan kontrol edin."}));
}

// A write that stops after ten bytes (the file size limit of a child process) still leaves no
// file behind, and the test says the user cannot write.
TEST_F(ShareFixture, WriteTestFailingHalfWayLeavesNoFile) {
  ASSERT_TRUE(customers_folder(root).has_value());
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{10, 10};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const auto result = network_write_test(shares, parsed(root), "", std::nullopt, true);
    const std::string line = (result.write_ok == false ? "false|" : "other|") + result.message;
    (void)!::write(pipe_fds[1], line.data(), line.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string got;
  char buf[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(got, "false|Bağlantı kuruldu ama bu kullanıcıyla yazılamıyor.");
  EXPECT_EQ(files_in(share), std::vector<std::string>{"Müşteriler"});
}

}  // namespace
}  // namespace kelpo::places
