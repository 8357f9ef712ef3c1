#pragma once
// Window and monitor arithmetic in physical pixels.

#include <cstddef>
#include <optional>
#include <span>

#include "core/host.hpp"

namespace kelpo::shell {

// The monitor sharing the largest area with the rectangle; when it lies on none, the one
// nearest to it. None only without monitors.
std::optional<std::size_t> monitor_for(const core::Rect& window, std::span<const core::Monitor> monitors);

// The outer position that centres a window of this outer size in the area.
core::Point centered_in(const core::Rect& area, const core::Size& outer);

}  // namespace kelpo::shell
