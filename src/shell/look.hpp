#pragma once
// What GTK itself draws of the program, in the page's dark look: a window's background until its
// page has painted (the page's own background colour, so nothing light shows first), and the
// dialogs the program shows (its name as their title, the default answer marked).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <span>
#include <string>

namespace kelpo::shell {

// The page's background colour (the stylesheet's --bg), as red, green and blue.
struct Rgb8 {
  unsigned char r, g, b;
};
inline constexpr Rgb8 kPageBackground{0x0f, 0x1c, 0x2e};

// Once, on the main thread, after GTK is initialised and before the first window: the program's
// style for what GTK draws, and the desktop theme's dark variant for the rest (menus).
void install_native_look();

// A window that holds a page, and the page's view: both drawn in the page's background colour
// until the page has painted.
void paint_as_page(GtkWindow* window);
void paint_as_page(WebKitWebView* view);

struct DialogButton {
  const char* label;
  int response;
};

struct NativeDialog {
  GtkWidget* window = nullptr;
  GtkWidget* content = nullptr;  // the box holding the message, for more fields
};

// A dialog of the program's own, modal to `parent`, a dialog to the window manager that asks it
// for no minimising, maximising or resizing: `title`, the message left-aligned with the buttons,
// which stand in the given order at its right edge, `default_response` marked. Enter presses the
// focused button, Escape and closing answer GTK_RESPONSE_DELETE_EVENT. Kept above other windows
// with `keep_above` (over a window that is). The caller connects "response" and shows it.
NativeDialog make_dialog(GtkWindow* parent, const std::string& title, const char* message,
                         std::span<const DialogButton> buttons, int default_response, bool keep_above);

}  // namespace kelpo::shell
