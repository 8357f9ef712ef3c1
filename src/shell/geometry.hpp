#pragma once
// Window and monitor arithmetic in physical pixels.

#include <cstddef>
#include <optional>
#include <span>

#include "core/seam/host.hpp"

namespace kelpo::shell {

// The monitor sharing the largest area with the rectangle; when it lies on none, the one
// nearest to it. None only without monitors.
std::optional<std::size_t> monitor_for(const core::Rect& window, std::span<const core::Monitor> monitors);

// A window's outer rectangle from its frame as the display reports it and its client area: the
// frame once the window manager has framed the window, so that it holds the client area; before
// that (just shown, the frame can still be a pixel or a few), the client area, which is where
// the frame will be.
core::Rect outer_of(const core::Rect& frame, const core::Rect& client);

// The outer position that centres a window of this outer size in the area.
core::Point centered_in(const core::Rect& area, const core::Size& outer);

}  // namespace kelpo::shell
