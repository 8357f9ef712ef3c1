#pragma once
// The panel's buttons: handing a picked job to the main window, opening the active job's folder
// and opening the order service's pages of the active order.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"

namespace kelpo::core {

struct App;

inline constexpr std::string_view kJobNotHandedOver = "İş değiştirilemedi.";
inline constexpr std::string_view kUnknownPage = "Bilinmeyen sayfa.";
inline constexpr std::string_view kLinkNotFromService = "Bu sayfanın adresi Paltrex'tan gelmedi.";
inline constexpr std::string_view kBrowserFailed = "Tarayıcı açılamadı.";

// Checks the picked job ({id, orderNumber, customerName}) and sends it to "main" as
// "select-job"; the page there activates it. A record that does not read as a picked job fails
// with the shell's argument text.
Result<void, std::string> panel_select_job(App& app, const json::Json& job);

// Shows the active job's folder in the file manager: through its drive letter when that letter
// points at the job's folder now, else the folder itself. A file manager that does not start is
// not reported.
Result<void, std::string> panel_open_folder(App& app);

// Opens the active order's page of this kind ("orderDetail", "statusChange", "newOrder",
// "collection" or "archive") in the default browser, when the order service gave that link.
Result<void, std::string> panel_open_link(App& app, const std::string& kind);

}  // namespace kelpo::core
