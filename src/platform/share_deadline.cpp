#include "platform/share_deadline.hpp"

namespace kelpo::platform {
namespace {

using Clock = std::chrono::steady_clock;

// This thread's deadline: armed by the outermost ShareDeadline, started at the first share call.
struct ThreadDeadline {
  bool armed = false;
  std::chrono::milliseconds limit{};
  std::optional<Clock::time_point> end;
};
thread_local ThreadDeadline t_deadline;

}  // namespace

ShareDeadline::ShareDeadline(std::chrono::milliseconds limit) : m_outermost(!t_deadline.armed) {
  if (m_outermost) t_deadline = {true, limit, std::nullopt};
}

ShareDeadline::~ShareDeadline() {
  if (m_outermost) t_deadline = {};
}

std::chrono::milliseconds share_time_left(std::chrono::milliseconds otherwise) {
  if (!t_deadline.armed) return otherwise;
  const auto now = Clock::now();
  if (!t_deadline.end) t_deadline.end = now + t_deadline.limit;
  if (*t_deadline.end <= now) return std::chrono::milliseconds::zero();
  // Rounded up, so that time left is never read as none.
  return std::chrono::ceil<std::chrono::milliseconds>(*t_deadline.end - now);
}

bool share_time_up() { return t_deadline.armed && share_time_left({}) == std::chrono::milliseconds::zero(); }

bool under_share_deadline() { return t_deadline.armed; }

}  // namespace kelpo::platform
