#pragma once
// The global hotkey's shared state: its problem text and its running thread.

#include <mutex>
#include <optional>
#include <string>

namespace kelpo::core::hotkey {

class State {
 public:
  std::optional<std::string> problem() const {
    std::lock_guard g(m_mutex);
    return m_problem;
  }
  void set_problem(std::optional<std::string> text) {
    std::lock_guard g(m_mutex);
    m_problem = std::move(text);
  }

 private:
  mutable std::mutex m_mutex;
  std::optional<std::string> m_problem;
};

}  // namespace kelpo::core::hotkey
