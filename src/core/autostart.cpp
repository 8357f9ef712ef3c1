#include "core/autostart.hpp"

#include <string>

#include "base/text.hpp"
#include "core/settings.hpp"
#include "platform/executable.hpp"

namespace kelpo::core {

bool set_user_registry_value(platform::Registry& registry, std::string_view key, std::optional<std::string_view> name,
                             std::string_view data) {
  return registry.set_value(key, name, data);
}

void remove_autostart_entry(platform::Registry& registry) { registry.delete_value(kRunKey, kAutostartValueName); }

void apply_autostart(platform::Registry& registry, const platform::DataFolder& data) {
  const auto& dir = data.root();
  const auto exe = platform::executable_path();
  if (!dir || !exe) return;
  const Settings settings = read_settings(data);
  if (settings.autostart == false) {
    remove_autostart_entry(registry);
    return;
  }
  // Bytes of the path that are no text become U+FFFD, as the value holds text only.
  const std::string path = text::to_utf8_lossy(exe->string());
  // A quote in the path could not be written inside the quoted command; leave the value alone.
  if (path.find('"') != std::string::npos) return;
  set_user_registry_value(registry, kRunKey, kAutostartValueName, "\"" + path + "\" --kelpo-autostart");
}

}  // namespace kelpo::core
