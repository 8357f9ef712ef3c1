/*
 * Polls an X display until a window with a given title shows more than one colour. Each look walks
 * the window tree afresh from the root, reads titles, then samples the pixels of the match.
 * Windows may vanish between any two of these calls, so the search and the sampling rely on the
 * error handler that open_display installs: with it a failed request comes back as a plain "no"
 * and the next look tries again.
 */
#include "screen.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace kelpo::bench {
namespace {

// GTK writes a title outside Latin-1 (the panel's is Turkish) only into _NET_WM_NAME as UTF-8;
// WM_NAME then holds it in another encoding.
std::optional<std::string> window_title(Display* d, Window w) {
  // Atoms belong to one X server and these are kept from the first call, so the process must stay
  // with one server.
  static const Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
  static const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, net_wm_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
      data) {
    std::optional<std::string> out;
    if (type == utf8 && format == 8) out = std::string(reinterpret_cast<const char*>(data), count);
    XFree(data);
    if (out) return out;
  }
  char* name = nullptr;
  if (!XFetchName(d, w, &name) || !name) return std::nullopt;
  std::string out(name);
  XFree(name);
  return out;
}

// Depth-first, first match wins. Depth 0 looks at the root's children and recursion stops at depth
// 2, so three levels are searched.
std::optional<Window> find_below(Display* d, Window parent, std::string_view title, int depth) {
  Window root_return = 0, parent_return = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, parent, &root_return, &parent_return, &children, &count)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes a;
    // Skipping a window that is not viewable also skips its subtree, since nothing inside it can
    // be viewable.
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    if (window_title(d, children[i]) == title)
      found = children[i];
    else if (depth < 2)
      found = find_below(d, children[i], title, depth + 1);
  }
  if (children) XFree(children);
  return found;
}

// Xlib keeps one handler for the whole process. Returning lets the failed call report failure to
// its caller; other errors end the run.
int ignore_vanished_windows(Display*, XErrorEvent* e) {
  if (e->error_code == BadWindow || e->error_code == BadDrawable || e->error_code == BadMatch) return 0;
  std::fprintf(stderr, "X error %d\n", e->error_code);
  std::exit(1);
}

}  // namespace

std::optional<Window> find_window(Display* d, std::string_view title) {
  return find_below(d, DefaultRootWindow(d), title, 0);
}

bool painted(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.width < 2 || a.height < 2) return false;
  XImage* image =
      XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  if (!image) return false;
  const unsigned long first = XGetPixel(image, 0, 0);
  bool varied = false;
  // Every second pixel in both directions is compared: a 100 x 100 window costs at most 2500
  // reads, and the first difference ends both loops.
  for (int y = 0; y < a.height && !varied; y += 2)
    for (int x = 0; x < a.width && !varied; x += 2) varied = XGetPixel(image, x, y) != first;
  XDestroyImage(image);
  return varied;
}

Display* open_display() {
  Display* d = XOpenDisplay(nullptr);
  if (d) XSetErrorHandler(ignore_vanished_windows);
  return d;
}

std::optional<std::chrono::steady_clock::time_point> wait_until_painted(Display* d, std::string_view title,
                                                                        std::chrono::steady_clock::time_point deadline,
                                                                        const std::function<bool()>& give_up) {
  using Clock = std::chrono::steady_clock;
  while (Clock::now() < deadline) {
    // The time is taken after the pixels were read, so it includes the cost of that look. A
    // painted window wins over give_up, which is asked only after a look fails.
    if (auto w = find_window(d, title); w && painted(d, *w)) return Clock::now();
    if (give_up && give_up()) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::nullopt;
}

}  // namespace kelpo::bench
