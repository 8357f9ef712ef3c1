#include "shell/subscriptions.hpp"

namespace kelpo::shell {

bool Subscriptions::add(std::string_view label, std::string_view event, std::int64_t id) {
  auto& set = m_by_window[std::string(label)];
  if (set.size() >= kLimitPerWindow) return false;
  set.emplace(std::string(event), id);
  return true;
}

void Subscriptions::remove(std::string_view label, std::string_view event, std::int64_t id) {
  const auto it = m_by_window.find(label);
  if (it == m_by_window.end()) return;
  it->second.erase({std::string(event), id});
  if (it->second.empty()) m_by_window.erase(it);
}

void Subscriptions::forget_window(std::string_view label) {
  if (const auto it = m_by_window.find(label); it != m_by_window.end()) m_by_window.erase(it);
}

bool Subscriptions::listens(std::string_view label, std::string_view event) const {
  const auto it = m_by_window.find(label);
  if (it == m_by_window.end()) return false;
  const auto& set = it->second;
  const auto first = set.lower_bound({std::string(event), INT64_MIN});
  return first != set.end() && first->first == event;
}

std::size_t Subscriptions::count(std::string_view label) const {
  const auto it = m_by_window.find(label);
  return it == m_by_window.end() ? 0 : it->second.size();
}

}  // namespace kelpo::shell
