#include "shell/tray.hpp"

#include <cstdlib>
#include <cstring>
#include <system_error>

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "shell/config.hpp"

namespace kelpo::shell {

namespace {

constexpr std::string_view kNoPicture = "cannot write the tray picture";
constexpr const char* kItemIdKey = "kelpo-menu-id";

}  // namespace

IndicatorTray::IndicatorTray(MainThread& main, std::string id, std::filesystem::path picture_dir)
    : m_main(main), m_id(std::move(id)), m_picture_dir(std::move(picture_dir)) {}

IndicatorTray::~IndicatorTray() { remove(); }

void IndicatorTray::remove() {
  if (m_indicator) g_object_unref(m_indicator);
  m_indicator = nullptr;
  if (!m_picture.empty()) {
    std::error_code ec;
    std::filesystem::remove(m_picture, ec);
    m_picture.clear();
  }
}

AppIndicator* IndicatorTray::indicator() {
  if (!m_indicator) {
    m_indicator = app_indicator_new(m_id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_PASSIVE);
    // The indicator needs a menu before it can be shown.
    app_indicator_set_menu(m_indicator, GTK_MENU(gtk_menu_new()));
  }
  return m_indicator;
}

Result<void> IndicatorTray::set_menu(std::vector<core::MenuEntry> entries) {
  return m_main.call([this, entries = std::move(entries)]() -> Result<void> {
    GtkWidget* menu = gtk_menu_new();
    for (const core::MenuEntry& entry : entries) {
      GtkWidget* widget = nullptr;
      if (const auto* item = std::get_if<core::MenuItem>(&entry)) {
        widget = gtk_menu_item_new_with_label(item->label.c_str());
        gtk_widget_set_sensitive(widget, item->enabled);
        g_object_set_data_full(G_OBJECT(widget), kItemIdKey, g_strdup(item->id.c_str()), g_free);
        g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* w, gpointer data) {
                           auto* self = static_cast<IndicatorTray*>(data);
                           const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(w), kItemIdKey));
                           if (self->m_menu_handler && id) self->m_menu_handler(id);
                         }),
                         this);
      } else {
        widget = gtk_separator_menu_item_new();
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
    gtk_widget_show_all(menu);
    app_indicator_set_menu(indicator(), GTK_MENU(menu));
    return {};
  });
}

Result<void> IndicatorTray::set_icon(const core::Image& image) {
  if (image.width == 0 || image.height == 0 || image.rgba.size() != std::size_t{image.width} * image.height * 4)
    return fail("the tray picture has the wrong size");
  return m_main.call([this, image]() -> Result<void> {
    if (g_mkdir_with_parents(m_picture_dir.c_str(), 0700) != 0) return fail(std::string(kNoPicture));
    // The indicator notices a new picture by its name, so each one gets a new name.
    const std::string name = m_id + "-" + std::to_string(++m_picture_count);
    const std::filesystem::path file = m_picture_dir / (name + ".png");
    const std::filesystem::path temporary = m_picture_dir / (name + ".png.part");

    auto* pixels = static_cast<guchar*>(g_memdup2(image.rgba.data(), image.rgba.size()));
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
        pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width), static_cast<int>(image.height),
        static_cast<int>(image.width * 4), [](guchar* p, gpointer) { g_free(p); }, nullptr);
    const gboolean saved = gdk_pixbuf_save(pixbuf, temporary.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    std::error_code ec;
    if (!saved) {
      std::filesystem::remove(temporary, ec);
      return fail(std::string(kNoPicture));
    }
    std::filesystem::rename(temporary, file, ec);
    if (ec) {
      std::filesystem::remove(temporary, ec);
      return fail(std::string(kNoPicture), ec.message());
    }
    // Named by its full path: an icon theme path of our own crashes the indicator library.
    app_indicator_set_icon_full(indicator(), file.c_str(), "Kelpo");
    if (!m_picture.empty()) std::filesystem::remove(m_picture, ec);
    m_picture = file;
    return {};
  });
}

Result<void> IndicatorTray::set_tooltip(std::string text) {
  return m_main.call([this, text = std::move(text)]() -> Result<void> {
    // The indicator's title is what tray hosts show on hover.
    app_indicator_set_title(indicator(), text.c_str());
    return {};
  });
}

Result<void> IndicatorTray::set_visible(bool visible) {
  return m_main.call([this, visible]() -> Result<void> {
    app_indicator_set_status(indicator(), visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    return {};
  });
}

core::Image IndicatorTray::base_picture() const {
  // Decoded once: the refresh task draws on it each time the status changes.
  static const std::optional<core::Image> picture = load_icon("/32x32.png");
  return picture.value_or(core::Image{});
}

void IndicatorTray::set_menu_handler(std::function<void(std::string_view id)> handler) {
  m_main.call([this, handler = std::move(handler)]() mutable -> Result<void> {
    m_menu_handler = std::move(handler);
    return {};
  });
}

}  // namespace kelpo::shell
