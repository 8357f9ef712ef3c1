#pragma once
// The network share root (\\server\share[\folder...]) and the share password, one stored
// credential per share server.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/secret.hpp"
#include "platform/credentials.hpp"

namespace kelpo::places {

inline constexpr std::string_view kRootFormatText =
    "Ağ kök yolu \\\\sunucu\\paylaşım biçiminde olmalı (ör. \\\\dosya-sunucu\\isler).";
inline constexpr std::string_view kPasswordStoreFailed = "Şifre masaüstü anahtarlığına kaydedilemedi.";
inline constexpr std::string_view kPasswordDeleteFailed = "Kayıtlı şifre silinemedi.";

inline constexpr std::string_view kUserInvalid = "Kullanıcı adı geçersiz.";

// A share root taken apart once, where its text enters (the settings form, the stored settings):
// the layers below take this value and never read the text again.
struct NetworkRoot {
  std::string server;                // the first part, letter case kept as typed
  std::string share;                 // the second part
  std::vector<std::string> folders;  // the parts below the share
  std::string root;                  // the user's spelling: "\\" and the parts joined by '\'

  // "\\server\share", the connection's remote name.
  std::string share_text() const;
  // A remote name below the root: the root and the names joined by '\'.
  std::string below(std::initializer_list<std::string_view> names) const;
};

// Trims blanks and trailing '\'s and takes the root apart; every part must be a plain name
// (platform::plain_share_part), else the root's format text.
Result<NetworkRoot> normalize_network_root(std::string_view text);

// The user name of the share as the settings form, the share test, the storage switch and the
// activation all take it: trimmed, at most 256 characters and no control character, else
// kUserInvalid.
Result<std::string> check_share_user(std::string_view text);

struct NetworkCredential {
  std::string user;
  Secret password;
};

// Server names are compared as Windows compares them, without regard to letter case.
bool same_server(std::string_view a, std::string_view b);
// The share password is the credential whose target is the server's name in one spelling
// (lower case), so that retyping the name in other letters still finds the one credential.
std::string password_target(std::string_view server);
Result<void> store_network_password(platform::CredentialStore& store, std::string_view server, std::string_view user,
                                    const Secret& password);
Result<std::optional<NetworkCredential>> read_network_password(platform::CredentialStore& store,
                                                               std::string_view server);
// Success also when nothing was stored.
Result<void> delete_network_password(platform::CredentialStore& store, std::string_view server);

}  // namespace kelpo::places
