#pragma once
// Runs an action when the scope that holds it is left, whichever way it is left: a clean-up
// that must pair with a step before it, written once beside that step.

#include <utility>

namespace kelpo {

template <class Action>
class ScopeExit {
 public:
  explicit ScopeExit(Action action) : m_action(std::move(action)) {}
  ~ScopeExit() { m_action(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  Action m_action;
};

}  // namespace kelpo
