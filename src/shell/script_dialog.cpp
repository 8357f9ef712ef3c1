#include "shell/script_dialog.hpp"

#include <array>
#include <span>
#include <utility>

#include "shell/look.hpp"

namespace kelpo::shell {

namespace {

constexpr const char* kDialogCancel = "İptal";
constexpr const char* kDialogOk = "Tamam";

struct PendingDialog {
  WebKitScriptDialog* dialog = nullptr;  // a reference of ours until it is answered
  GtkWidget* entry = nullptr;            // the answer's field of a prompt
  bool answered = false;
};

void answer(PendingDialog& pending, bool ok) {
  if (std::exchange(pending.answered, true)) return;
  switch (webkit_script_dialog_get_dialog_type(pending.dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(pending.dialog, ok);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      if (ok && pending.entry)
        webkit_script_dialog_prompt_set_text(pending.dialog, gtk_entry_get_text(GTK_ENTRY(pending.entry)));
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
  }
  webkit_script_dialog_close(pending.dialog);
}

// "Tamam" answers yes; "İptal", Escape and closing the dialog answer no.
void responded(GtkDialog* box, gint response, gpointer data) {
  answer(*static_cast<PendingDialog*>(data), response == GTK_RESPONSE_OK);
  // The keyboard goes back to the window that asked (without a window manager nobody else
  // would give it back).
  if (GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(box))) gtk_window_present(parent);
  gtk_widget_destroy(GTK_WIDGET(box));
}

// Gone without an answer (its window closed at exit): the page is answered no.
void destroyed(GtkWidget*, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  answer(*pending, false);
  webkit_script_dialog_unref(pending->dialog);
  delete pending;
}

}  // namespace

void ask_script_dialog(GtkWindow* parent, const std::string& title, WebKitScriptDialog* dialog, bool keep_above) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  const bool question = type != WEBKIT_SCRIPT_DIALOG_ALERT;
  const std::array<DialogButton, 2> both{{{kDialogCancel, GTK_RESPONSE_CANCEL}, {kDialogOk, GTK_RESPONSE_OK}}};
  const std::span<const DialogButton> buttons = question ? std::span(both) : std::span(both).last(1);
  // Every question of the page asks before something is changed or deleted: Enter, and a key
  // pressed by mistake, keep things as they are.
  const int safe = question ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK;
  const NativeDialog made =
      make_dialog(parent, title, webkit_script_dialog_get_message(dialog), buttons, safe, keep_above);
  GtkWidget* box = made.window;

  auto* pending = new PendingDialog{webkit_script_dialog_ref(dialog)};
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    pending->entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(pending->entry), webkit_script_dialog_prompt_get_default_text(dialog));
    gtk_container_add(GTK_CONTAINER(made.content), pending->entry);
  }
  g_signal_connect(box, "response", G_CALLBACK(&responded), pending);
  g_signal_connect(box, "destroy", G_CALLBACK(&destroyed), pending);
  gtk_widget_show_all(box);
  if (GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), safe)) gtk_widget_grab_focus(button);
}

}  // namespace kelpo::shell
