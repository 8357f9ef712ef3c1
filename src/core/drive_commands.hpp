#pragma once
// The page's drive commands: map the active job's folder to a letter the user chose, or take
// the letter down.

#include <string>

#include "base/error.hpp"
#include "base/json.hpp"
#include "core/app.hpp"

namespace kelpo::core {

inline constexpr std::string_view kDriveLetterInvalid = "Geçerli bir sürücü harfi girin (ör. Y).";

// Answers the mapping's outcome ({mounted, letter, suggestion, message}).
Result<json::Json> mount_drive(App& app, const std::string& letter, const std::string& order_number);
Result<void> unmount_drive(App& app);

}  // namespace kelpo::core
