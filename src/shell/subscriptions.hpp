#pragma once
// Which window's page listens to which event, and the events sent to a window whose page has not
// listened to them yet. Kept on the main thread.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"

namespace kelpo::shell {

class Subscriptions {
 public:
  // A page that subscribes without end would grow this table without bound; past the limit a
  // subscription is refused.
  static constexpr std::size_t kLimitPerWindow = 4096;

  // Held events: at most this many names per window, the latest payload of each.
  static constexpr std::size_t kHeldLimitPerWindow = 16;

  bool add(std::string_view label, std::string_view event, std::int64_t id);
  void remove(std::string_view label, std::string_view event, std::int64_t id);
  // The page was reloaded: its listeners are gone. Held events stay for the new page.
  void forget_window(std::string_view label);
  // The window went away: its listeners and held events are gone.
  void remove_window(std::string_view label);
  bool listens(std::string_view label, std::string_view event) const;
  std::size_t count(std::string_view label) const;

  // An event sent to a window whose page does not listen to it: kept (the latest of each name)
  // while the page has not yet listened to that name since it was loaded, so that a page still
  // loading (or not yet loaded) receives what it was sent meanwhile. Returns whether it was kept.
  bool hold(std::string_view label, std::string_view event, json::Json payload);
  // The held event of that name, taken out; call it once the page listens.
  std::optional<json::Json> take_held(std::string_view label, std::string_view event);

 private:
  // label -> (event, id)
  std::map<std::string, std::set<std::pair<std::string, std::int64_t>>, std::less<>> m_by_window;
  // label -> the event names its page has listened to since it was loaded
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> m_heard;
  // label -> event -> latest payload
  std::map<std::string, std::map<std::string, json::Json, std::less<>>, std::less<>> m_held;
};

}  // namespace kelpo::shell
