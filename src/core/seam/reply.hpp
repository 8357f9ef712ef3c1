#pragma once
// The answer channel of one request from a page.

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "base/json.hpp"

namespace kelpo::core {

// What a request is answered with: the command's JSON result, or the failure text that the
// page shows unchanged.
using Answer = std::expected<json::Json, std::string>;

// Copies share one channel. The first answer, from whichever thread, is delivered; later ones
// are ignored. When the last copy goes away unanswered, the channel answers with the failure
// text it was made with, so no promise on the page waits forever.
class Reply {
 public:
  using Sink = std::function<void(Answer)>;

  Reply(Sink sink, std::string unanswered_text);

  // Each returns false when the request had already been answered.
  bool ok(json::Json value) const;
  bool fail(std::string text) const;
  bool answer(Answer answer) const;

  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> m_state;
};

}  // namespace kelpo::core
