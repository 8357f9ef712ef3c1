/*
 * Turns a release into its JSON reply, with null for missing notes so both members are present.
 */
#include "core/updates.hpp"

namespace kelpo::core::updates {

json::Json update_info_json(const Release& release) {
  json::Json o = json::Json::object();
  o["version"] = release.version;
  o["notes"] = release.notes ? json::Json(*release.notes) : json::Json(nullptr);
  return o;
}

}  // namespace kelpo::core::updates
