#pragma once
// What the benchmarks see on their display: whether a program's window is on screen with its page
// painted in it. A window counts as painted once its pixels are no longer all one colour: an
// empty web view, and a window before its first frame, are one colour.

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

namespace kelpo::bench {

// The viewable top-level window of that title (its UTF-8 title, or its plain name when it has
// none), searched below the root: a window manager may have put it into a frame.
std::optional<Window> find_window(Display* d, std::string_view title);

// True when the window shows more than one colour.
bool painted(Display* d, Window w);

// Opens the display and installs an error handler that ignores windows that vanish while the
// tree is searched (Xlib's own handler would end the program). Null when there is no display.
Display* open_display();

// Waits until a window of that title is on screen and painted: the moment it was seen, or none
// when `deadline` passed or `give_up` (asked between looks, every 2 ms) answered true.
std::optional<std::chrono::steady_clock::time_point> wait_until_painted(Display* d, std::string_view title,
                                                                        std::chrono::steady_clock::time_point deadline,
                                                                        const std::function<bool()>& give_up = {});

}  // namespace kelpo::bench
