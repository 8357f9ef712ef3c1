#pragma once
// The panel's tools on the active job: the Downloads mover (what the Downloads folder holds,
// and the move of picked entries into the job's incoming folder) and the connection diagnosis
// of a job folder on a network share.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"

namespace kelpo::core {

struct App;

inline constexpr std::string_view kChooseActiveJob = "Önce aktif bir iş seçin.";
inline constexpr std::string_view kNoDownloadsFolder = "İndirilenler klasörü bulunamadı.";
inline constexpr std::string_view kMoveUnfinished = "Taşıma tamamlanamadı.";
inline constexpr std::string_view kJobOrModeChanged = "Aktif iş veya depolama modu değişti; paneli yenileyin.";

// {folder, target, items}: the Downloads folder's entries and where they would go.
Result<json::Json, std::string> downloads_list(App& app);

// {moved, failed}: moves the named entries of the Downloads folder into the active job's
// incoming folder.
Result<json::Json, std::string> downloads_move(App& app, const std::vector<std::string>& names);

// {accessMs, writeBytesPerSecond, readBytesPerSecond, bytes, checkedAt} for the active job in
// network mode, when it is still the job of `tenant_id` and `job_id` that the page shows.
Result<json::Json, std::string> network_diagnostics(App& app, const std::string& tenant_id, const std::string& job_id,
                                                    bool write);

}  // namespace kelpo::core
