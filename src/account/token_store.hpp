#pragma once
// Where the refresh token is kept between runs: the credential "KelpoDesktop/refresh-token".

#include <string_view>

#include "base/error.hpp"

namespace kelpo::account {

inline constexpr std::string_view kRefreshTokenTarget = "KelpoDesktop/refresh-token";
inline constexpr std::string_view kRefreshTokenDeleteFailed =
    "Kayıtlı oturum Kimlik Bilgileri Yöneticisi'nden silinemedi.";

// Deletes the stored refresh token; success also when none was stored.
Result<void> delete_refresh_token();

}  // namespace kelpo::account
