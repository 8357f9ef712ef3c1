#include "shell/look.hpp"

#include <utility>

#include <fmt/format.h>

namespace kelpo::shell {

namespace {

constexpr const char* kPageClass = "kelpo-page";
constexpr const char* kDialogClass = "kelpo-dialog";
constexpr const char* kDefaultClass = "kelpo-default";
// The dialog's whole inside, framed: without a window manager's frame it would melt into the
// page's cards under it.
constexpr const char* kFrameClass = "kelpo-dialog-frame";
// The dialog's inner margin: the message and the row of buttons keep to it alike.
constexpr int kDialogMargin = 20;

// The page's theme: second card #1c3350 (the dialog stands apart from the page's cards under it),
// lines #2b4466, text #edf2f7, blue #2f5f93 with its lighter border #8ab9ff. The default answer is
// a filled button, as the page's main buttons are; the others are outlined, as its secondary
// buttons.
std::string native_css() {
  return fmt::format(R"css(
window.{page} {{ background-color: #{r:02x}{g:02x}{b:02x}; }}
.{dialog} {{ background-color: #1c3350; color: #edf2f7; font-size: 14px; }}
.{dialog} .{frame} {{ border: 1px solid #2b4466; }}
.{dialog} label {{ color: #edf2f7; }}
.{dialog} .dialog-action-area, .{dialog} .dialog-action-box {{ margin: 0; padding: 0; border: none; }}
.{dialog} button {{
  background-image: none; background-color: transparent; color: #edf2f7;
  border: 1px solid #2b4466; border-radius: 6px; box-shadow: none; text-shadow: none;
  -gtk-icon-shadow: none; padding: 6px 14px; min-width: 64px; outline-offset: 1px;
}}
.{dialog} button label {{ color: inherit; }}
.{dialog} button:hover {{ background-color: #23406a; }}
.{dialog} button.{default} {{ background-color: #2f5f93; border-color: #8ab9ff; color: #ffffff; font-weight: bold; }}
.{dialog} button.{default}:hover {{ background-color: #3a6ea6; }}
.{dialog} button:focus {{ outline-color: #8ab9ff; outline-style: solid; outline-width: 2px; }}
)css",
                     fmt::arg("page", kPageClass), fmt::arg("dialog", kDialogClass), fmt::arg("frame", kFrameClass),
                     fmt::arg("default", kDefaultClass), fmt::arg("r", kPageBackground.r),
                     fmt::arg("g", kPageBackground.g), fmt::arg("b", kPageBackground.b));
}

void add_class(GtkWidget* widget, const char* name) {
  gtk_style_context_add_class(gtk_widget_get_style_context(widget), name);
}

}  // namespace

void install_native_look() {
  static bool installed = false;
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen || std::exchange(installed, true)) return;
  // What the program does not style itself (the tray's menu) follows the dark variant of the
  // desktop's theme.
  if (GtkSettings* settings = gtk_settings_get_for_screen(screen))
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  GtkCssProvider* provider = gtk_css_provider_new();
  const std::string css = native_css();
  gtk_css_provider_load_from_data(provider, css.c_str(), static_cast<gssize>(css.size()), nullptr);
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

void paint_as_page(GtkWindow* window) { add_class(GTK_WIDGET(window), kPageClass); }

void paint_as_page(WebKitWebView* view) {
  const GdkRGBA colour{kPageBackground.r / 255.0, kPageBackground.g / 255.0, kPageBackground.b / 255.0, 1.0};
  webkit_web_view_set_background_color(view, &colour);
}

NativeDialog make_dialog(GtkWindow* parent, const std::string& title, const char* message,
                         std::span<const DialogButton> buttons, int default_response, bool keep_above) {
  GtkWidget* box = gtk_dialog_new();
  GtkWindow* window = GTK_WINDOW(box);
  gtk_window_set_transient_for(window, parent);
  gtk_window_set_modal(window, TRUE);
  gtk_window_set_destroy_with_parent(window, TRUE);
  gtk_window_set_title(window, title.c_str());
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_skip_pager_hint(window, TRUE);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_window_set_keep_above(window, keep_above);
  add_class(box, kDialogClass);
  // Read out as an alert named by its title, as a window is.
  AtkObject* accessible = gtk_widget_get_accessible(box);
  atk_object_set_role(accessible, ATK_ROLE_ALERT);
  atk_object_set_name(accessible, title.c_str());

  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(box));
  gtk_container_set_border_width(GTK_CONTAINER(area), 0);
  if (GtkWidget* inside = gtk_bin_get_child(GTK_BIN(box))) {
    gtk_container_set_border_width(GTK_CONTAINER(inside), 0);
    add_class(inside, kFrameClass);
  }
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_margin_start(content, kDialogMargin);
  gtk_widget_set_margin_end(content, kDialogMargin);
  gtk_widget_set_margin_top(content, kDialogMargin);
  GtkWidget* label = gtk_label_new(message);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  // A message may hold a folder path without blanks: it wraps anywhere rather than widening the
  // dialog past the screen.
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 70);
  gtk_box_pack_start(GTK_BOX(content), label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(area), content, TRUE, TRUE, 0);

  GtkWidget* actions = nullptr;
  for (const DialogButton& b : buttons) {
    GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(box), b.label, b.response);
    if (b.response == default_response) add_class(button, kDefaultClass);
    actions = gtk_widget_get_parent(button);
  }
  if (actions) {
    gtk_container_set_border_width(GTK_CONTAINER(actions), 0);
    gtk_box_set_spacing(GTK_BOX(actions), 8);
    gtk_widget_set_margin_start(actions, kDialogMargin);
    gtk_widget_set_margin_end(actions, kDialogMargin);
    gtk_widget_set_margin_top(actions, 18);
    gtk_widget_set_margin_bottom(actions, kDialogMargin);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(box), default_response);
  gtk_widget_show_all(area);

  // A dialog to the window manager: to be moved and closed, not minimised, maximised or resized.
  gtk_widget_realize(box);
  if (GdkWindow* gdk = gtk_widget_get_window(box)) {
    gdk_window_set_functions(gdk, GdkWMFunction(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
    gdk_window_set_decorations(gdk, GdkWMDecoration(GDK_DECOR_BORDER | GDK_DECOR_TITLE));
  }
  return {box, content};
}

}  // namespace kelpo::shell
