/*
 * Connects a network share and turns each outcome, whether a network code or an errno, into the
 * Turkish text the user sees. Control runs from connect_share through open_network_root, which
 * yields the root's local folder, to ensure_customers_folder and the write test, which both work
 * on that folder. Their file calls run inside platform::on_share, where a server that falls silent
 * ends in an empty answer; work handed over there must own what it uses. A drive letter is
 * connected in a separate step, after the root has opened.
 */
#include "places/share.hpp"

#include <array>
#include <system_error>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/encoding.hpp"
#include "places/drives.hpp"
#include "platform/random.hpp"
#include "platform/share_deadline.hpp"
#include "sync/names.hpp"

namespace kelpo::places {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWriteTestContent = "Kelpo Desktop yazma testi";

std::string letter_text(char letter) { return std::string(1, letter) + ":"; }

std::string customers_in(const NetworkRoot& root) { return root.below({sync::kCustomersFolder}); }

// Writes the whole content to a new or truncated file; the error of a short or failed write, 0
// when all of it was written.
int write_whole(const fs::path& path, std::string_view content) {
  // O_NOFOLLOW makes the open fail when the name is already a symbolic link, so the content cannot
  // land in the link's target.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  int error = 0;
  for (std::size_t done = 0; error == 0 && done < content.size();) {
    // A write may take only part of the data: if 10 of 25 bytes went through, the next round
    // continues at offset 10. A result of zero becomes EIO, since retrying without progress could
    // loop forever.
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n > 0)
      done += static_cast<std::size_t>(n);
    else if (n < 0 && errno == EINTR)
      continue;
    else
      error = n < 0 ? errno : EIO;
  }
  // A network file system may report a failed write only at close, so that error counts too. An
  // error from the loop is kept in preference, being the earlier cause.
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

// A file call on the share that failed because the server is gone or does not answer (GVfs's
// FUSE folder answers EIO for most of it), not because of what is there or who asks.
bool connection_lost(int error) {
  // ENOENT, EACCES and ENOSPC stay out of this list: they are answers from a server that is still
  // there, and callers word them differently.
  switch (error) {
    case EIO:
    case ENOTCONN:
    case ETIMEDOUT:
    case ECONNRESET:
    case ECONNABORTED:
    case ECONNREFUSED:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case EPIPE:
    case ESHUTDOWN:
      return true;
    default:
      return false;
  }
}

// The text of a share whose server stopped answering in the middle of the work.
std::string unreachable_text(const NetworkRoot& root) {
  return share_error_message(platform::share_code::timed_out, root.server);
}

}  // namespace

std::string share_error_message(std::uint32_t code, std::string_view server) {
  const std::string s(server);
  // Codes that call for the same advice share one text. A code without a case keeps its number, so
  // 1234 ends in "(hata kodu 1234)".
  switch (code) {
    case 5:
      return "Ağ klasörüne erişim izni yok.";
    case 53:
    case 64:
    case 67:
    case 121:
    case 1203:
    case 1222:
    case 1231:
    case 1232:
    case 1311:
      return "Ağ klasörüne ulaşılamıyor (\\\\" + s + "). Ağ bağlantısını ve kök yolu kontrol edin. Sürücü bağlanmadı.";
    case 85:
      return "Sürücü harfi kullanımda.";
    case 86:
    case 1326:
    case 2202:
      return "Kullanıcı adı veya şifre kabul edilmedi. Ayarlar'dan kontrol edin.";
    case 1219:
      return "\\\\" + s +
             " sunucusuna bu bilgisayarda başka bir kullanıcı adıyla zaten bağlanılmış (örneğin eski programın W: "
             "sürücüsü). Aynı kullanıcı adını kullanın ya da diğer bağlantıyı kapatın.";
    case 1909:
      return "Ağ hesabı kilitlenmiş. Sistem yöneticinize başvurun.";
    case platform::share_code::no_share_service:
      return "Ağ klasörüne bağlanılamıyor (\\\\" + s +
             "): bu masaüstünde ağ klasörlerini bağlayan GVfs çalışmıyor. gvfs-backends ve gvfs-fuse paketlerinin "
             "kurulu olduğunu ve oturumun D-Bus ile açıldığını kontrol edin. Sürücü bağlanmadı.";
    default:
      return "Ağ bağlantısı kurulamadı (hata kodu " + std::to_string(code) + ").";
  }
}

std::optional<std::string> lost_share_text(std::string_view root_text, int error) {
  // The errno is judged first, so an ordinary failure such as ENOENT returns before the root text
  // is parsed.
  if (!connection_lost(error)) return std::nullopt;
  const auto root = normalize_network_root(root_text);
  if (!root) return std::nullopt;
  return unreachable_text(*root);
}

platform::ShareConnection connect_share(platform::NetworkShares& shares, const std::optional<std::string>& letter,
                                        std::string_view remote, std::string_view user,
                                        const std::optional<Secret>& password) {
  // An empty name becomes "no user name given", which the share layer can tell apart from a name
  // that is empty.
  const std::optional<std::string> user_name = user.empty() ? std::nullopt : std::optional<std::string>(user);
  return shares.add_connection(letter, remote, user_name, password);
}

Result<fs::path> open_network_root(platform::NetworkShares& shares, const NetworkRoot& root, std::string_view user,
                                   const std::optional<Secret>& password) {
  const platform::ShareConnection connected = connect_share(shares, std::nullopt, root.share_text(), user, password);
  if (connected.code != 0)
    return fail(share_error_message(connected.code, root.server), "share connection " + std::to_string(connected.code));
  // The share's own folder; the root lies below it by the root's folders.
  const auto local = connected.folder
                         ? platform::below_share(*connected.folder, {root.server, root.share, root.folders})
                         : std::nullopt;
  // Reached with no folder in two cases: the connection succeeded without naming one, or
  // below_share could not place the root's folders under it.
  if (!local) return fail(root.root + " açılamadı; kök yolu kontrol edin.", "the share has no local folder");
  return *local;
}

Result<bool> ensure_customers_folder(const NetworkRoot& root, const fs::path& local) {
  const std::string& root_text = root.root;
  // What the share's folder shows, found in one go on the share.
  enum class Found { existed, created, root_missing, not_folder, create_failed, lost };
  struct Seen {
    Found found;
    int error = 0;
  };
  // The path is captured by value because the work may still be running after the deadline, when
  // the caller's variables are gone. The texts are built outside for the same reason.
  const auto seen = platform::on_share([local]() -> Seen {
    struct stat st {};
    // The root is checked before anything is created, so a mistyped root is reported as such and
    // never made.
    if (::stat(local.c_str(), &st) != 0) return {connection_lost(errno) ? Found::lost : Found::root_missing, errno};
    if (!S_ISDIR(st.st_mode)) return {Found::root_missing};
    const fs::path customers = local / std::string(sync::kCustomersFolder);
    // stat follows links, so a symbolic link that leads to a folder counts as the customers
    // folder.
    if (::stat(customers.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {Found::existed};
    // lstat also sees what stat could not follow: a plain file or a dangling link under this name
    // is reported as "not a folder". When it fails, its errno is the one judged next.
    if (::lstat(customers.c_str(), &st) == 0) return {Found::not_folder};
    // Only a name that is surely absent leads on to mkdir; another error says nothing about
    // whether the folder exists.
    if (errno != ENOENT) return {connection_lost(errno) ? Found::lost : Found::create_failed, errno};
    if (::mkdir(customers.c_str(), 0777) == 0) return {Found::created};
    const int error = errno;
    return {connection_lost(error) ? Found::lost : Found::create_failed, error};
  });
  // An empty answer means the deadline passed; there is no errno to show then.
  if (!seen) return fail(unreachable_text(root), "share work timed out");
  switch (seen->found) {
    case Found::existed:
      return false;
    case Found::created:
      return true;
    case Found::root_missing:
      return fail(root_text + " açılamadı; kök yolu kontrol edin.");
    case Found::not_folder:
      return fail(customers_in(root) + " bir klasör değil; \"" + std::string(sync::kCustomersFolder) +
                  "\" klasörü oluşturulamıyor.");
    case Found::lost:
      return fail(unreachable_text(root), std::string("share lost: ") + std::strerror(seen->error));
    case Found::create_failed:
      break;
  }
  // Only create_failed arrives here. network_write_test searches this text for "yazma izni yok" to
  // tell a reachable share from an unreachable one, so the wording must change in both places
  // together.
  return fail("Bağlantı kuruldu ama " + root_text + " içine \"" + std::string(sync::kCustomersFolder) +
                  "\" klasörü oluşturulamadı: yazma izni yok.",
              std::strerror(seen->error));
}

Result<void> connect_network_drive(platform::NetworkShares& shares, platform::DriveTable& drives, char letter,
                                   std::string_view remote, const NetworkRoot& root, std::string_view user,
                                   const std::optional<Secret>& password) {
  if (is_drive_letter_used(drives, letter)) {
    const auto current = drive_connection(drives, letter);
    if (current && same_location(*current, remote)) return {};
    // Only an older connection within this root may be replaced. With the root \\nas\isler, a
    // letter on \\nas\isler\A can move to \\nas\isler\B, while a letter on \\nas\arsiv, the letter
    // W, or one whose connection is unknown is refused.
    if (!current || letter == 'W' || !path_within(*current, root.root)) return fail(letter_taken_text(drives, letter));
    // The old connection has to go before the letter can be connected again. If it cannot be
    // cancelled, the function stops here and makes no new connection.
    if (shares.cancel_connection(letter_text(letter), false) != 0) return fail(std::string(kDriveHasOpenFiles));
  }
  const std::uint32_t code = connect_share(shares, letter_text(letter), remote, user, password).code;
  if (code == 0) return {};
  // The letter can become occupied between the check above and this attempt; the user then gets
  // the same text as for a letter found in use.
  if (code == 85) return fail(letter_taken_text(drives, letter));
  return fail(share_error_message(code, root.server), "drive connection " + std::to_string(code));
}

Result<void> network_drive_task(platform::NetworkShares& shares, platform::DriveTable& drives, char letter,
                                const NetworkRoot& root, std::string_view remote, std::string_view user,
                                const std::optional<Secret>& password) {
  // The local folder is not needed here, only the proof that the root opens: a failure returns
  // before the drive letter is touched.
  TRY(open_network_root(shares, root, user, password));
  return connect_network_drive(shares, drives, letter, remote, root, user, password);
}

NetworkTestResult network_write_test(platform::NetworkShares& shares, const NetworkRoot& root, std::string_view user,
                                     const std::optional<Secret>& password, bool write) {
  std::optional<fs::path> local;
  // The lambda gives TRY a function returning a Result to leave from, since the test itself
  // returns a plain NetworkTestResult. It also stores the local folder for the write step below.
  Result<bool> created = [&]() -> Result<bool> {
    local = TRY(open_network_root(shares, root, user, password));
    return ensure_customers_folder(root, *local);
  }();
  if (!created) {
    // A refused folder creation still proves the share reachable, and its text is the one with
    // "yazma izni yok". The text for code 5, "erişim izni yok", does not match and gives reachable
    // = false.
    const std::string& t = created.error().text;
    return {t.find("yazma izni yok") != std::string::npos, false, std::nullopt, t};
  }
  const std::string connected =
      "Bağlantı kuruldu. " + (*created ? std::string(kCustomersFolderCreated) : "Müşteriler klasörü var.");
  // write_ok stays empty when no write was asked for, which differs from false, a write that was
  // tried and failed.
  if (!write) return {true, true, std::nullopt, connected};

  const NetworkTestResult cannot_write{true, true, false, "Bağlantı kuruldu ama bu kullanıcıyla yazılamıyor."};
  // The customers folder was found before the connection broke, so that flag stays true; whether
  // the user can write remains undecided.
  const NetworkTestResult lost{false, true, std::nullopt, unreachable_text(root)};
  std::array<unsigned char, 6> random{};
  if (!platform::fill_random(random)) return cannot_write;
  // Six random bytes give twelve hex digits, so tests running at the same time on one share do not
  // overwrite each other's file.
  const std::string name = ".kelpo-yazma-testi-" + encoding::hex_lower(random) + ".tmp";
  struct Written {
    int write_error;
    bool removed;
  };
  // Written and removed in one go: a test given up at the deadline still removes its file.
  const auto done = platform::on_share([path = *local / name]() -> Written {
    const int write_error = write_whole(path, kWriteTestContent);
    // Removed whether or not the write went through: a half-written file must not stay either.
    std::error_code ec;
    // remove answers false without an error when the file was never created, so `removed` means
    // something only after a successful write.
    const bool removed = fs::remove(path, ec) && !ec;
    return {write_error, removed};
  });
  if (!done || connection_lost(done->write_error)) return lost;
  // Checked before `removed`: when the open was refused there is no file to delete, and the
  // leftover text would mislead.
  if (done->write_error != 0) return cannot_write;
  if (!done->removed) return {true, true, false, "Yazma testi dosyası silinemedi: " + root.below({name})};
  return {true, true, true, connected + " Yazma testi başarılı (geçici dosya silindi)."};
}

}  // namespace kelpo::places
