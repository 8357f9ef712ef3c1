#pragma once
// The page's own questions (alert, confirm, prompt) asked in a dialog of the program's, in the
// page's look and the user's language, rather than in the web view's.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace kelpo::shell {

// Asks the page's question in a dialog titled `title` (the product's name, never the page's
// internal address), modal to `parent`, the window whose page asked, and above other windows
// with `keep_above`. WebKit is answered once the user has answered, and answered no if the
// dialog goes without an answer. The page waits; the main loop goes on meanwhile.
void ask_script_dialog(GtkWindow* parent, const std::string& title, WebKitScriptDialog* dialog, bool keep_above);

}  // namespace kelpo::shell
