#pragma once
// The network share root (\\server\share[\folder...]) and the share password, one stored
// credential per share server.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/secret.hpp"
#include "platform/credentials.hpp"

namespace kelpo::places {

inline constexpr std::string_view kRootFormatText =
    "Ağ kök yolu \\\\sunucu\\paylaşım biçiminde olmalı (ör. \\\\dosya-sunucu\\isler).";
inline constexpr std::string_view kPasswordStoreFailed = "Şifre masaüstü anahtarlığına kaydedilemedi.";
inline constexpr std::string_view kPasswordDeleteFailed = "Kayıtlı şifre silinemedi.";

struct NetworkRoot {
  std::string server;  // the first part, letter case kept as typed
  std::string root;    // "\\" and the parts joined by '\'
};

Result<NetworkRoot> normalize_network_root(std::string_view text);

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
