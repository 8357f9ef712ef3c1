/*
 * Claims Ctrl+Alt+Y on the root window of the X server and reports its presses, without the
 * keyboard's repeats, to a waiting thread. grab_ctrl_alt_y() opens a connection, looks up the key
 * codes and gives both, with an eventfd, to an XcbKeyGrab before asking for the grabs, so its
 * destructor cleans up if one is refused. wait_for_presses() then sleeps until the connection or
 * the eventfd has something to read, and stop() wakes it through the eventfd. The wait must have
 * returned before the grab is destroyed, because the destructor closes the connection it reads.
 */
#include "shell/global_keys.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <xcb/xcb.h>

#include "base/unique_fd.hpp"

namespace kelpo::shell {
namespace {

constexpr std::uint32_t kKeysymLowerY = 0x79;  // "y"
constexpr std::uint32_t kKeysymUpperY = 0x59;  // "Y"
// Without NumLock and CapsLock and with either or both: the grab must not depend on them.
constexpr std::array<std::uint16_t, 4> kLockVariants{0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                                     XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// X fixes no key to Mod1 or Mod2; keyboard maps customarily put Alt on the first and NumLock on
// the second, and the grabs rely on that.
constexpr std::uint16_t kCtrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
constexpr std::uint8_t kBadAccess = 10;

bool on_wayland() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // Either sign is enough. An X server may still answer in such a session through XWayland, but a
  // grab there would miss keys typed into Wayland windows.
  return (type && std::string_view(type) == "wayland") || (wayland && *wayland);
}

// The key codes that give "y" or "Y" without a modifier on this keyboard.
std::vector<xcb_keycode_t> keycodes_of_y(xcb_connection_t* c) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  const xcb_keycode_t first = setup->min_keycode;
  // The X protocol allows key codes from 8 to 255, so the count is at most 248 and fits the 8-bit
  // field of the request.
  const int count = setup->max_keycode - setup->min_keycode + 1;
  std::vector<xcb_keycode_t> out;
  xcb_get_keyboard_mapping_reply_t* reply =
      xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, static_cast<std::uint8_t>(count)), nullptr);
  if (!reply) return out;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
  const int per = reply->keysyms_per_keycode;
  for (int k = 0; k < count && per > 0; ++k) {
    // The table holds `per` symbols for each key code, the unmodified one first. With 7 per code
    // and a first code of 8, k = 21 reads entry 147 and stands for key code 29.
    const xcb_keysym_t sym = syms[k * per];
    if (sym == kKeysymLowerY || sym == kKeysymUpperY) out.push_back(static_cast<xcb_keycode_t>(first + k));
  }
  std::free(reply);
  return out;
}

class XcbKeyGrab final : public core::KeyGrab {
 public:
  XcbKeyGrab(xcb_connection_t* c, xcb_window_t root, std::vector<xcb_keycode_t> codes, UniqueFd stop)
      : m_c(c), m_root(root), m_codes(std::move(codes)), m_stop(std::move(stop)) {}

  ~XcbKeyGrab() override {
    // Also runs after a partly refused grab: the server ignores an ungrab of a combination this
    // client does not hold.
    for (xcb_keycode_t code : m_codes)
      for (std::uint16_t lock : kLockVariants) xcb_ungrab_key(m_c, code, m_root, kCtrlAlt | lock);
    xcb_flush(m_c);
    xcb_disconnect(m_c);
  }

  void wait_for_presses(const std::function<void()>& on_press) override {
    // A key held down makes the server repeat a release and a press, both with the time of the
    // repeat; a press carrying the time of the release before it is such a repeat.
    bool held = false;
    std::optional<xcb_timestamp_t> released_at;
    std::array<pollfd, 2> fds{pollfd{xcb_get_file_descriptor(m_c), POLLIN, 0}, pollfd{m_stop.get(), POLLIN, 0}};
    for (;;) {
      // The queue is emptied before poll() because xcb may already have read events from the
      // socket into memory; poll() would not see those and would sleep with a press still waiting.
      while (xcb_generic_event_t* event = xcb_poll_for_event(m_c)) {
        // The top bit only marks an event sent by another client, so it is removed before
        // comparing types.
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS) {
          const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
          if (is_ours(key->detail)) {
            // A release and a press both at time 5000 are a repeat and stay silent; a next press
            // at 5120 after that release calls on_press.
            const bool repeat = held || released_at == key->time;
            held = true;
            if (!repeat) on_press();
          }
        } else if (type == XCB_KEY_RELEASE) {
          const auto* key = reinterpret_cast<xcb_key_release_event_t*>(event);
          if (is_ours(key->detail)) {
            held = false;
            released_at = key->time;
          }
        }
        std::free(event);
      }
      // A broken connection would keep poll() returning at once, so the loop has to end here.
      if (xcb_connection_has_error(m_c)) return;
      if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
      // The eventfd is not read, so its count stays up: a stop() made before the wait began still
      // ends it, once the events already queued are handled.
      if (fds[1].revents & POLLIN) return;
    }
  }

  void stop() override {
    // An eventfd accepts only writes of a full 8-byte integer.
    const std::uint64_t one = 1;
    (void)!::write(m_stop.get(), &one, sizeof one);
  }

 private:
  bool is_ours(xcb_keycode_t code) const {
    for (xcb_keycode_t c : m_codes)
      if (c == code) return true;
    return false;
  }

  xcb_connection_t* m_c;
  xcb_window_t m_root;
  std::vector<xcb_keycode_t> m_codes;
  UniqueFd m_stop;
};

class XcbGlobalKeys final : public core::GlobalKeys {
 public:
  Result<std::shared_ptr<core::KeyGrab>> grab_ctrl_alt_y() override {
    if (on_wayland()) return fail("global keys", "a Wayland session offers no global key grabs");
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
    // xcb_connect() returns an object even when it fails, and that object still has to be released
    // with xcb_disconnect().
    if (xcb_connection_has_error(c)) {
      xcb_disconnect(c);
      return fail("global keys", "cannot connect to the X display");
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // The display name chooses the screen: ":0.1" gives number 1, so the iterator moves on once.
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
      xcb_disconnect(c);
      return fail("global keys", "no such X screen");
    }
    const xcb_window_t root = it.data->root;
    std::vector<xcb_keycode_t> codes = keycodes_of_y(c);
    if (codes.empty()) {
      xcb_disconnect(c);
      return fail("global keys", "the keyboard has no Y key");
    }
    const int stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop < 0) {
      xcb_disconnect(c);
      return fail("global keys", std::string("eventfd: ") + std::strerror(errno));
    }
    // The grab owns the connection from here on, so later failures must not disconnect it again.
    // The codes are copied because the loop below still needs them.
    auto grab = std::make_shared<XcbKeyGrab>(c, root, codes, UniqueFd(stop));  // ungrabs and disconnects

    // All requests are sent before the first answer is awaited, which saves a round trip for each.
    // Two key codes with four lock variants make eight requests.
    std::vector<xcb_void_cookie_t> cookies;
    for (xcb_keycode_t code : codes)
      for (std::uint16_t lock : kLockVariants)
        cookies.push_back(
            xcb_grab_key_checked(c, 1, root, kCtrlAlt | lock, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    std::string refused;
    // Every cookie is checked even after a refusal, so that each error is collected and freed; the
    // first one gives the message. A single refusal fails the whole grab, since the shortcut would
    // otherwise depend on the lock keys.
    for (xcb_void_cookie_t cookie : cookies) {
      if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
        if (refused.empty())
          refused = error->error_code == kBadAccess
                        ? "another client holds Ctrl+Alt+Y"
                        : "the X server refused the grab (error " + std::to_string(error->error_code) + ")";
        std::free(error);
      }
    }
    if (!refused.empty()) return fail("global keys", refused);
    return std::shared_ptr<core::KeyGrab>(std::move(grab));
  }
};

}  // namespace

std::unique_ptr<core::GlobalKeys> make_x11_global_keys() { return std::make_unique<XcbGlobalKeys>(); }

}  // namespace kelpo::shell
