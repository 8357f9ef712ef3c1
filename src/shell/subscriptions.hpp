#pragma once
// Which window's page listens to which event. Kept on the main thread.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace kelpo::shell {

class Subscriptions {
 public:
  // A page that subscribes without end would grow this table without bound; past the limit a
  // subscription is refused.
  static constexpr std::size_t kLimitPerWindow = 4096;

  bool add(std::string_view label, std::string_view event, std::int64_t id);
  void remove(std::string_view label, std::string_view event, std::int64_t id);
  // The page was reloaded or the window went away: its listeners are gone.
  void forget_window(std::string_view label);
  bool listens(std::string_view label, std::string_view event) const;
  std::size_t count(std::string_view label) const;

 private:
  // label -> (event, id)
  std::map<std::string, std::set<std::pair<std::string, std::int64_t>>, std::less<>> m_by_window;
};

}  // namespace kelpo::shell
