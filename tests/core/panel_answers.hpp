#pragma once
// What the panel's tests read of a command's answer.

#include <string>
#include <string_view>

#include "base/json.hpp"
#include "core/seam/reply.hpp"

namespace kelpo::core {

inline constexpr std::string_view kSetupFirst = "Önce giriş, firma, ayar ve aktif iş adımlarını tamamlayın.";

// A refusal's text; an answer where a refusal was expected shows what it answered.
inline std::string failure_of(const Answer& a) { return a ? "answered " + json::dump_compact(*a) : a.error(); }

}  // namespace kelpo::core
