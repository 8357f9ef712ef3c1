/*
 * Keeps, for each window label, the page's event subscriptions, the names it has ever listened to
 * and payloads held for names not yet heard. add and remove change the subscriptions, while hold
 * and take_held store a payload and hand it out once.
 */
#include "shell/subscriptions.hpp"

namespace kelpo::shell {

// The limit is checked first, so a full window refuses even a pair it already has; below it, a
// duplicate changes nothing and returns true.
bool Subscriptions::add(std::string_view label, std::string_view event, std::int64_t id) {
  auto& set = m_by_window[std::string(label)];
  if (set.size() >= kLimitPerWindow) return false;
  set.emplace(std::string(event), id);
  m_heard[std::string(label)].emplace(event);
  return true;
}

// The name stays in m_heard, so hold goes on refusing it.
void Subscriptions::remove(std::string_view label, std::string_view event, std::int64_t id) {
  const auto it = m_by_window.find(label);
  if (it == m_by_window.end()) return;
  it->second.erase({std::string(event), id});
  if (it->second.empty()) m_by_window.erase(it);
}

// Held payloads survive this; remove_window drops them too.
void Subscriptions::forget_window(std::string_view label) {
  if (const auto it = m_by_window.find(label); it != m_by_window.end()) m_by_window.erase(it);
  if (const auto it = m_heard.find(label); it != m_heard.end()) m_heard.erase(it);
}

void Subscriptions::remove_window(std::string_view label) {
  forget_window(label);
  if (const auto it = m_held.find(label); it != m_held.end()) m_held.erase(it);
}

bool Subscriptions::listens(std::string_view label, std::string_view event) const {
  const auto it = m_by_window.find(label);
  if (it == m_by_window.end()) return false;
  const auto& set = it->second;
  // INT64_MIN sorts before other ids: with ("a", 7) and ("b", 2), "a" finds ("a", 7), while "aa"
  // lands on "b" and fails the comparison.
  const auto first = set.lower_bound({std::string(event), INT64_MIN});
  return first != set.end() && first->first == event;
}

std::size_t Subscriptions::count(std::string_view label) const {
  const auto it = m_by_window.find(label);
  return it == m_by_window.end() ? 0 : it->second.size();
}

bool Subscriptions::hold(std::string_view label, std::string_view event, json::Json payload) {
  // Once the page has listened to the name, an event it no longer listens to is not for it.
  if (const auto it = m_heard.find(label); it != m_heard.end() && it->second.contains(event)) return false;
  auto& held = m_held[std::string(label)];
  // A newer payload replaces the held one, even at the limit.
  if (const auto it = held.find(event); it != held.end()) {
    it->second = std::move(payload);
    return true;
  }
  if (held.size() >= kHeldLimitPerWindow) return false;
  held.emplace(std::string(event), std::move(payload));
  return true;
}

std::optional<json::Json> Subscriptions::take_held(std::string_view label, std::string_view event) {
  const auto window = m_held.find(label);
  if (window == m_held.end()) return std::nullopt;
  const auto it = window->second.find(event);
  if (it == window->second.end()) return std::nullopt;
  json::Json payload = std::move(it->second);
  window->second.erase(it);
  if (window->second.empty()) m_held.erase(window);
  return payload;
}

}  // namespace kelpo::shell
