#pragma once
// What the program keeps of self-update between calls.

#include <mutex>
#include <optional>
#include <string>

#include "base/json.hpp"

namespace kelpo::core::updates {

// Updates switched on: the configured update public key is not blank. Fixed for the run.
struct Enabled {
  bool on = false;
};

// A release found by the updater; the program reads its version and notes, the updater the rest.
struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::string package_url;
  std::string signature;
};

// The release found by the last check that succeeded; empty at start.
class Pending {
 public:
  std::optional<Release> get() const {
    std::lock_guard g(m_mutex);
    return m_release;
  }
  void set(std::optional<Release> release) {
    std::lock_guard g(m_mutex);
    m_release = std::move(release);
  }

 private:
  mutable std::mutex m_mutex;
  std::optional<Release> m_release;
};

// {"version":…,"notes":…|null}
json::Json update_info_json(const Release& release);

}  // namespace kelpo::core::updates
