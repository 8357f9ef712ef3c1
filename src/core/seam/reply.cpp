/*
 * Lets one answer per request through to the sink. Copies of a Reply share one State, and every
 * way of answering, its destructor included, goes through deliver().
 */
#include "core/seam/reply.hpp"

#include <atomic>
#include <utility>

namespace kelpo::core {

struct Reply::State {
  Sink sink;
  std::string unanswered_text;
  std::atomic<bool> answered{false};

  bool deliver(Answer answer) {
    // Sets the flag and reads its old value in one step, so of two threads answering together just
    // one goes on to the sink.
    if (answered.exchange(true)) return false;
    // The sink is moved out so that whatever it holds is released after this one answer.
    Sink s = std::move(sink);
    if (s) s(std::move(answer));
    return true;
  }

  // Does nothing if an answer was already delivered.
  ~State() { deliver(std::unexpected(std::move(unanswered_text))); }
};

Reply::Reply(Sink sink, std::string unanswered_text) : m_state(std::make_shared<State>()) {
  m_state->sink = std::move(sink);
  m_state->unanswered_text = std::move(unanswered_text);
}

bool Reply::ok(json::Json value) const { return m_state->deliver(Answer(std::move(value))); }

bool Reply::fail(std::string text) const { return m_state->deliver(std::unexpected(std::move(text))); }

bool Reply::answer(Answer answer) const { return m_state->deliver(std::move(answer)); }

bool Reply::answered() const { return m_state->answered.load(); }

}  // namespace kelpo::core
