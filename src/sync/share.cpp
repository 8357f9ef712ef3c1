/*
 * Opens a network share, makes sure the customers folder exists under the root, binds a drive
 * letter to a remote path and tries out write access, with failures reported as Turkish text for
 * the user. Connections go through NetworkShares and end as a numeric code, where 0 is success and
 * other codes are turned into messages. The share has to be connected before its root is used as a
 * local directory, so both the drive task and the write test open the root first. No state is kept
 * here between calls; the share and drive objects are passed in.
 */
#include "sync/share.hpp"

#include <array>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "platform/random.hpp"
#include "sync/drives.hpp"
#include "sync/names.hpp"

namespace kelpo::sync {
namespace {

namespace fs = std::filesystem;

// Never read back: the write test only checks that these bytes can be written and the file
// removed.
constexpr std::string_view kWriteTestContent = "Kelpo Desktop yazma testi";

std::string letter_text(char letter) { return std::string(1, letter) + ":"; }

// Backslash form for messages only; file operations use the path from local_path().
std::string customers_in(std::string_view root) { return std::string(root) + "\\" + std::string(kCustomersFolder); }

// Writes the whole content to a new or truncated file; false on any short or failed write.
bool write_whole(const fs::path& path, std::string_view content) {
  // O_NOFOLLOW makes the open fail if the last path component is a symbolic link, so a link's
  // target is never truncated.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  // write() may take only part of the data, so the loop resumes at `done`. An interrupted call is
  // retried, while a result of 0 counts as failure and cannot loop forever. Empty content skips
  // the loop and succeeds.
  for (std::size_t done = 0; ok && done < content.size();) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n > 0)
      done += static_cast<std::size_t>(n);
    else if (n < 0 && errno == EINTR)
      continue;
    else
      ok = false;
  }
  // Network file systems may report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace

// "\\srv\data" gives "srv". Text with no further backslash is returned whole, and empty text gives
// an empty string.
std::string share_server_of(std::string_view text) {
  while (!text.empty() && text.front() == '\\') text.remove_prefix(1);
  return std::string(text.substr(0, text.find('\\')));
}

std::string share_error_message(std::uint32_t code, std::string_view server) {
  const std::string s(server);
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

std::uint32_t connect_share(platform::NetworkShares& shares, const std::optional<std::string>& letter,
                            std::string_view remote, std::string_view user, const std::optional<Secret>& password) {
  // An empty user is passed on as no user name at all, not as an empty one.
  const std::optional<std::string> user_name = user.empty() ? std::nullopt : std::optional<std::string>(user);
  return shares.add_connection(letter, remote, user_name, password);
}

Result<void> open_network_root(platform::NetworkShares& shares, std::string_view root, std::string_view user,
                               const std::optional<Secret>& password) {
  if (root.size() < 2 || !root.starts_with("\\\\")) return fail(std::string(kRootInvalid));
  const std::string_view rest = root.substr(2);
  const auto slash = rest.find('\\');
  if (slash == std::string_view::npos || slash == 0) return fail(std::string(kRootInvalid));
  // For "\\srv\data\jobs", rest is "srv\data\jobs" and slash is 3; the next backslash is at 8, so
  // 8 - 3 - 1 = 4 characters give "data". Without a second backslash the length is huge and substr
  // stops at the end of the text.
  const std::string_view share = rest.substr(slash + 1, rest.find('\\', slash + 1) - slash - 1);
  if (share.empty()) return fail(std::string(kRootInvalid));
  const std::string share_text = "\\\\" + std::string(rest.substr(0, slash)) + "\\" + std::string(share);
  // Connected without a letter, and only as far as server and share; folders deeper in the root
  // are checked later by ensure_customers_folder.
  const std::uint32_t code = connect_share(shares, std::nullopt, share_text, user, password);
  if (code != 0)
    return fail(share_error_message(code, share_server_of(root)), "share connection " + std::to_string(code));
  return {};
}

// On success the value tells whether the folder was made by this call: true if created, false if
// it was already there.
Result<bool> ensure_customers_folder(platform::NetworkShares& shares, std::string_view root) {
  const std::string root_text(root);
  const auto local = shares.local_path(root);
  std::error_code ec;
  if (!local || !fs::is_directory(fs::status(*local, ec)))
    return fail(root_text + " açılamadı; kök yolu kontrol edin.");
  const fs::path customers = *local / std::string(kCustomersFolder);
  const auto status = fs::status(customers, ec);
  if (fs::is_directory(status)) return false;
  // symlink_status looks at the link itself, so a dangling link, which status() reports as not
  // found, is still caught as something occupying the name.
  if (fs::exists(fs::symlink_status(customers, ec)))
    return fail(customers_in(root) + " bir klasör değil; \"" + std::string(kCustomersFolder) +
                "\" klasörü oluşturulamıyor.");
  if (!fs::create_directory(customers, ec) || ec)
    return fail("Bağlantı kuruldu ama " + root_text + " içine \"" + std::string(kCustomersFolder) +
                    "\" klasörü oluşturulamadı: yazma izni yok.",
                ec.message());
  return true;
}

Result<void> connect_network_drive(platform::NetworkShares& shares, platform::DriveTable& drives, char letter,
                                   std::string_view remote, std::string_view root, std::string_view user,
                                   const std::optional<Secret>& password) {
  // A letter already on the same remote counts as success without connecting again, so the given
  // user and password are not tried. Otherwise the letter is released only if its connection lies
  // within this root, and W is never released.
  if (is_drive_letter_used(drives, letter)) {
    const auto current = drive_connection(drives, letter);
    if (current && same_location(*current, remote)) return {};
    if (!current || letter == 'W' || !path_within(*current, root)) return fail(letter_taken_text(drives, letter));
    if (shares.cancel_connection(letter_text(letter), false) != 0) return fail(std::string(kDriveHasOpenFiles));
  }
  const std::uint32_t code = connect_share(shares, letter_text(letter), remote, user, password);
  if (code == 0) return {};
  if (code == 85) return fail(letter_taken_text(drives, letter));
  return fail(share_error_message(code, share_server_of(remote)), "drive connection " + std::to_string(code));
}

Result<void> network_drive_task(platform::NetworkShares& shares, platform::DriveTable& drives, char letter,
                                std::string_view root, std::string_view remote, std::string_view user,
                                const std::optional<Secret>& password) {
  // The root comes first: if it cannot be opened, the drive letter is left untouched.
  TRY(open_network_root(shares, root, user, password));
  return connect_network_drive(shares, drives, letter, remote, root, user, password);
}

NetworkTestResult network_write_test(platform::NetworkShares& shares, std::string_view root, std::string_view user,
                                     const std::optional<Secret>& password, bool write) {
  // The lambda gives TRY a Result to return early from, as the outer function returns a
  // NetworkTestResult.
  Result<bool> created = [&]() -> Result<bool> {
    TRY(open_network_root(shares, root, user, password));
    return ensure_customers_folder(shares, root);
  }();
  if (!created) {
    const std::string& t = created.error().text;
    // The first flag depends on wording: only the folder creation error in ensure_customers_folder
    // carries this phrase, and by then the connection was made. Change both texts together.
    return {t.find("yazma izni yok") != std::string::npos, false, std::nullopt, t};
  }
  const std::string connected =
      "Bağlantı kuruldu. " + (*created ? std::string(kCustomersFolderCreated) : "Müşteriler klasörü var.");
  // The empty third value means writing was not tried, though the customers folder may have been
  // created above.
  if (!write) return {true, true, std::nullopt, connected};

  const NetworkTestResult cannot_write{true, true, false, "Bağlantı kuruldu ama bu kullanıcıyla yazılamıyor."};
  std::array<unsigned char, 6> random{};
  const auto local = shares.local_path(root);
  if (!local || !platform::fill_random(random)) return cannot_write;
  std::string name = ".kelpo-yazma-testi-";
  static constexpr char kHex[] = "0123456789abcdef";
  // Six bytes become twelve hex digits, high half first: 0xA7 adds "a7". The random name keeps the
  // truncating open away from existing files.
  for (const unsigned char b : random) {
    name += kHex[b >> 4];
    name += kHex[b & 0xF];
  }
  name += ".tmp";
  const fs::path path = *local / name;
  const bool written = write_whole(path, kWriteTestContent);
  // Removed whether or not the write went through: a half-written file must not stay either.
  std::error_code ec;
  const bool removed = fs::remove(path, ec) && !ec;
  // A failed write is reported ahead of a failed removal, which then goes unmentioned.
  if (!written) return cannot_write;
  if (!removed) return {true, true, false, "Yazma testi dosyası silinemedi: " + std::string(root) + "\\" + name};
  return {true, true, true, connected + " Yazma testi başarılı (geçici dosya silindi)."};
}

}  // namespace kelpo::sync
