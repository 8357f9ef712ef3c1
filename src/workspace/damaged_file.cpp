/*
 * Renames a record file that does not parse to a free name beside it, so its bytes survive when
 * the caller writes a new file under the old name.
 */
#include "workspace/damaged_file.hpp"

#include <string>
#include <system_error>

#include "platform/data_folder.hpp"
#include "platform/diagnostics.hpp"
#include "platform/files.hpp"

namespace kelpo::workspace {

namespace fs = std::filesystem;

Result<fs::path> move_damaged_aside(const platform::DataFolder& data, const fs::path& file) {
  // Enough tries for a user who never looks; past them the change is refused instead.
  constexpr int kMaxNames = 100;
  const std::string base = file.filename().string() + ".damaged";
  std::error_code last;
  for (int i = 1; i <= kMaxNames; ++i) {
    const fs::path target = file.parent_path() / (i == 1 ? base : base + "-" + std::to_string(i));
    auto moved = platform::rename_new(file, target);
    if (moved) {
      platform::append_diagnostic(data, file.filename().string() + " could not be parsed; moved aside to " +
                                            target.filename().string() + " and started anew");
      return target;
    }
    last = moved.error();
    // Only a taken name is worth another try; any other error ends the loop at once and its text
    // goes into the failure message.
    if (last != std::errc::file_exists) break;
  }
  return fail({}, "cannot move the damaged " + file.string() + " aside: " + last.message());
}

}  // namespace kelpo::workspace
