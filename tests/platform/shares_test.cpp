// Remote names taken apart, and the codes the desktop's share connection answers for GIO's
// failures (the connection itself is tried against a real server in gvfs_shares_test.cpp).

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "platform/gvfs_shares.hpp"
#include "platform/shares.hpp"

namespace kelpo::platform {
namespace {

TEST(ShareLocation, TakesARemoteNameApartIntoPlainParts) {
  using Parts = std::optional<ShareLocation>;
  const struct {
    // One row needs its explicit length of 15 because it holds a NUL between a and b; built from
    // the literal alone, the string would end at \\nas\isler\a, which is an acceptable name.
    std::string remote;
    // The last two rows expect nullopt for bytes that are not UTF-8: 0xFA occurs in no UTF-8 text,
    // and 0xC3 opens a two-byte letter whose second byte never comes.
    Parts expected;
  } cases[] = {
      {"\\\\nas\\isler", ShareLocation{"nas", "isler", {}}},
      {"\\\\nas\\isler\\", ShareLocation{"nas", "isler", {}}},
      {"\\\\NAS\\İşler\\Müşteriler\\Deniz\\2026\\\\", ShareLocation{"NAS", "İşler", {"Müşteriler", "Deniz", "2026"}}},
      {"\\\\127.0.0.9\\isler\\a b", ShareLocation{"127.0.0.9", "isler", {"a b"}}},
      {"\\\\nas", std::nullopt},
      {"\\nas\\isler", std::nullopt},
      {"//nas/isler", std::nullopt},
      {"\\\\nas\\\\isler", std::nullopt},
      {"\\\\nas\\isler\\..\\etc", std::nullopt},
      {"\\\\nas\\.\\x", std::nullopt},
      {"\\\\nas\\isler\\a/b", std::nullopt},
      {std::string("\\\\nas\\isler\\a\0b", 15), std::nullopt},
      // The rule of a typed root holds for every remote name.
      {"\\\\nas\\is:ler", std::nullopt},
      {"\\\\nas\\isler\\a*b", std::nullopt},
      {"\\\\nas\\isler\\a|b", std::nullopt},
      {"\\\\nas\\isler\\ a", std::nullopt},
      {"\\\\nas\\isler\\a\tb", std::nullopt},
      {"\\\\srv\\share\\\xFA", std::nullopt},
      {"\\\\srv\\share\xC3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(share_location(c.remote), c.expected) << c.remote;
  // Folders are joined below the mount point with forward slashes; server and share are not
  // repeated in the path.
  EXPECT_EQ(below_share("/run/gvfs/x", *share_location("\\\\nas\\isler\\a\\b")), "/run/gvfs/x/a/b");
  // A mount point that is not absolute gives nothing, even when the location has no folders to
  // add.
  EXPECT_EQ(below_share("relative", *share_location("\\\\nas\\isler")), std::nullopt);
}

// With G_IO_ERROR_FAILED the number says nothing about the cause, so the text behind the prefix
// decides: "Connection refused" becomes bad_net_path, "No such file or directory" becomes
// bad_net_name, and "Bad message" ends as unexpected_net_error.
TEST(MountFailureCodes, GiosFailuresReadAsTheWindowsCodes) {
  // The domain is passed by its quark's name because numbers are unique only within one domain: 2
  // is G_IO_ERROR_EXISTS but also G_DBUS_ERROR_SERVICE_UNKNOWN.
  const std::string io = g_quark_to_string(G_IO_ERROR);
  const std::string bus = g_quark_to_string(G_DBUS_ERROR);
  const std::string smb = "Failed to mount Windows share: ";
  const struct {
    std::string domain;
    // A plain int, since the rows mix enumerators of two GLib enums.
    int code;
    std::string message;
    std::uint32_t expected;
  } cases[] = {
      // GVfs asks for the password again only when the server refused it; the program then
      // gives up, and GVfs says the dialog was cancelled.
      {io, G_IO_ERROR_FAILED_HANDLED, "Password dialog cancelled", share_code::logon_failure},
      {io, G_IO_ERROR_FAILED, smb + "Connection refused", share_code::bad_net_path},
      {io, G_IO_ERROR_FAILED, smb + "Invalid argument", share_code::bad_net_path},  // no such host
      {io, G_IO_ERROR_FAILED, smb + "No route to host", share_code::bad_net_path},
      {io, G_IO_ERROR_FAILED, smb + "No such file or directory", share_code::bad_net_name},
      {io, G_IO_ERROR_FAILED, smb + "Connection timed out", share_code::timed_out},
      {io, G_IO_ERROR_FAILED, smb + "Permission denied", share_code::access_denied},
      {io, G_IO_ERROR_FAILED, smb + "Connection reset by peer", share_code::net_name_deleted},
      // A server that went away while the mount logged in, in each of the SMB client's words.
      {io, G_IO_ERROR_FAILED, smb + "Network dropped connection on reset", share_code::net_name_deleted},
      {io, G_IO_ERROR_FAILED, smb + "Software caused connection abort", share_code::net_name_deleted},
      {io, G_IO_ERROR_FAILED, smb + "Transport endpoint is not connected", share_code::net_name_deleted},
      {io, G_IO_ERROR_FAILED, smb + "Cannot send after transport endpoint shutdown", share_code::net_name_deleted},
      {io, G_IO_ERROR_FAILED, smb + "Input/output error", share_code::net_name_deleted},
      {io, G_IO_ERROR_FAILED, smb + g_strerror(ENETRESET), share_code::net_name_deleted},
      {io, G_IO_ERROR_FAILED, smb + "Bad message", share_code::unexpected_net_error},
      {io, G_IO_ERROR_FAILED, smb + g_strerror(ECONNREFUSED), share_code::bad_net_path},
      {io, G_IO_ERROR_PERMISSION_DENIED, "Permission denied", share_code::access_denied},
      {io, G_IO_ERROR_TIMED_OUT, "Timeout was reached", share_code::timed_out},
      {io, G_IO_ERROR_CANCELLED, "Operation was cancelled", share_code::timed_out},
      {io, G_IO_ERROR_NOT_SUPPORTED, "Operation not supported", share_code::no_share_service},
      {io, G_IO_ERROR_HOST_NOT_FOUND, "Host not found", share_code::bad_net_path},
      {bus, G_DBUS_ERROR_SERVICE_UNKNOWN, "The name org.gtk.vfs.Daemon was not provided", share_code::no_share_service},
      {"other-quark", 1, smb + "Connection refused", share_code::unexpected_net_error},
  };
  // The last row's text gives bad_net_path under G_IO_ERROR_FAILED but unexpected_net_error here,
  // so a known text alone does not decide.
  for (const auto& c : cases)
    EXPECT_EQ(mount_failure_code(c.domain, c.code, c.message), c.expected) << c.domain << " " << c.message;
}

}  // namespace
}  // namespace kelpo::platform
