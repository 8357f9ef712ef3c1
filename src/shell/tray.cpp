/*
 * Serves the tray icon over D-Bus from the state that the setters leave behind. A setter for menu,
 * icon, tool tip or visibility goes through m_main.call, exports the item on first use and stores
 * the new value; hosts are told by signal, or by a new menu root, and read the rest back through
 * property(). Becoming visible requests the bus name, and registration with the watcher waits
 * until that name is acquired. Clicks arrive through method() or a menu item and end in one of the
 * two stored handlers. The GLib callbacks hold raw pointers into the object, so remove() has to
 * unhook them before it dies.
 */
#include "shell/tray.hpp"

#include <unistd.h>

#include <cstring>

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include "shell/config.hpp"

namespace kelpo::shell {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/StatusNotifierItem/Menu";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemIdKey = "kelpo-menu-id";

// GDBus checks incoming calls against this description before on_method or on_property runs. A
// property added here needs a branch in property() that returns the same type.
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Parsed on the first call and kept for the life of the process. Null when the XML does not parse,
// in which case export_item registers nothing.
GDBusInterfaceInfo* item_interface() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  return node ? node->interfaces[0] : nullptr;
}

// The picture as the protocol carries it: one pixmap, ARGB32 with the bytes in network order.
GVariant* pixmaps(const std::vector<core::Image>& images) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  for (const core::Image& image : images) {
    // The loop below reads four bytes per pixel, so a picture whose buffer does not match its
    // dimensions is left out. The width is widened first so that the product is computed as
    // size_t.
    if (image.width == 0 || image.rgba.size() != std::size_t{image.width} * image.height * 4) continue;
    std::vector<std::uint8_t> argb(image.rgba.size());
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
      // Alpha moves from last to first: the RGBA bytes 10 20 30 FF become FF 10 20 30. Writing
      // single bytes gives network order on every machine.
      argb[i] = image.rgba[i + 3];
      argb[i + 1] = image.rgba[i];
      argb[i + 2] = image.rgba[i + 1];
      argb[i + 3] = image.rgba[i + 2];
    }
    // The array copies the bytes, so argb may go at the end of each round. The builder takes over
    // the floating reference.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", static_cast<gint32>(image.width), static_cast<gint32>(image.height), bytes);
  }
  return g_variant_builder_end(&list);
}

// With no children to infer it from, the element type has to be given.
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// The pointer is the one export_item registered; remove() unregisters the object before it becomes
// invalid.
void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
               GDBusMethodInvocation* invocation, gpointer self) {
  static_cast<StatusNotifierTray*>(self)->method(method, parameters, invocation);
}

GVariant* on_property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                      gpointer self) {
  return static_cast<StatusNotifierTray*>(self)->property(name);
}

// No setter is given, as every property in kItemXml is read-only.
const GDBusInterfaceVTable kVtable{on_method, on_property, nullptr, {}};

// The handler argument is the address of m_menu_handler, not a copy, so a handler set later also
// serves menus already published. An empty handler or an item without an id does nothing.
void on_item_activated(DbusmenuMenuitem* item, guint, gpointer handler) {
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
  auto& call = *static_cast<std::function<void(std::string_view)>*>(handler);
  if (call && id) call(id);
}

}  // namespace

// Nothing touches the bus yet. Process 4321 gets the name "org.kde.StatusNotifierItem-4321-1", so
// two running programs do not compete for one name.
StatusNotifierTray::StatusNotifierTray(MainThread& main, std::string id)
    : m_main(main),
      m_id(std::move(id)),
      m_bus_name("org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1") {}

// Harmless after an explicit remove(), which clears each handle as it lets it go.
StatusNotifierTray::~StatusNotifierTray() { remove(); }

// The connection is released last because the steps before it still use it. m_exported stays true,
// so a later export_item does not put the item back.
void StatusNotifierTray::remove() {
  if (m_popup) {
    gtk_widget_destroy(m_popup);
    m_popup = nullptr;
  }
  release_name();
  if (m_watch) g_bus_unwatch_name(m_watch);
  m_watch = 0;
  // Cleared by hand, since the watch that would report the watcher's absence has just ended.
  m_watcher_present.store(false);
  if (m_menu_server) g_object_unref(m_menu_server);
  m_menu_server = nullptr;
  if (m_object && m_bus) g_dbus_connection_unregister_object(m_bus, m_object);
  m_object = 0;
  if (m_bus) g_object_unref(m_bus);
  m_bus = nullptr;
}

void StatusNotifierTray::export_item() {
  if (m_exported) return;
  // Set before the attempt, so a missing bus or a failed registration is not tried again by each
  // later setter.
  m_exported = true;
  // Without a session bus there is no tray to show in; everything else goes on.
  m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!m_bus || !item_interface()) return;
  m_object = g_dbus_connection_register_object(m_bus, kItemPath, item_interface(), &kVtable, this, nullptr, nullptr);
  // The menu is served on the same connection: hosts ask the item's own name for it.
  m_menu_server = dbusmenu_server_new(kMenuPath);
  // Gives the server a root at once, even if no entries were set yet; set_menu replaces it.
  publish_menu();
  // The watch also reports the state it finds at the start, so a watcher that is already running
  // leads to watcher_appeared as well.
  m_watch = g_bus_watch_name_on_connection(
      m_bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, gpointer self) {
        static_cast<StatusNotifierTray*>(self)->watcher_appeared();
      },
      [](GDBusConnection*, const char*, gpointer self) { static_cast<StatusNotifierTray*>(self)->watcher_vanished(); },
      this, nullptr);
}

// Takes over a floating parameters value in either case: emitting consumes it, and without a bus
// or object it is sunk and freed here. Callers must not use it afterwards.
void StatusNotifierTray::signal(const char* name, GVariant* parameters) {
  if (!m_bus || !m_object) {
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    return;
  }
  // The null destination broadcasts the signal to whoever listens.
  g_dbus_connection_emit_signal(m_bus, nullptr, kItemPath, kItemInterface, name, parameters, nullptr);
}

// Only starts the request; the name is ours when name_acquired runs. A nonzero m_name means a
// request is already active, and a second one would lose the id needed to give the first up.
void StatusNotifierTray::own_name() {
  if (!m_bus || m_name) return;
  m_name = g_bus_own_name_on_connection(
      m_bus, m_bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const char*, gpointer self) { static_cast<StatusNotifierTray*>(self)->name_acquired(); },
      nullptr, this, nullptr);
}

void StatusNotifierTray::release_name() {
  if (m_name) g_bus_unown_name(m_name);
  m_name = 0;
  // Without this, showing the item again could register a name that the new request has not
  // acquired yet.
  m_name_owned = false;
}

void StatusNotifierTray::name_acquired() {
  m_name_owned = true;
  register_with_watcher();
}

// A restarted watcher knows nothing of earlier items, so the item registers anew each time one
// appears. If the name is not acquired yet, name_acquired does it later.
void StatusNotifierTray::watcher_appeared() {
  m_watcher_present.store(true);
  register_with_watcher();
}

void StatusNotifierTray::watcher_vanished() { m_watcher_present.store(false); }

void StatusNotifierTray::register_with_watcher() {
  // Only a shown item is registered; a watcher that comes later is told when it appears.
  if (!m_bus || !m_visible || !m_name_owned) return;
  // The call must not start a watcher by itself, and no callback is given, so a failed
  // registration goes unreported; the next appearance of a watcher tries again.
  g_dbus_connection_call(m_bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", m_bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
                         nullptr, nullptr, nullptr);
}

// Builds a whole new tree from m_entries instead of changing the old one, so ids and labels cannot
// be left over from the previous menu.
void StatusNotifierTray::publish_menu() {
  if (!m_menu_server) return;
  DbusmenuMenuitem* root = dbusmenu_menuitem_new();
  for (const core::MenuEntry& entry : m_entries) {
    DbusmenuMenuitem* item = dbusmenu_menuitem_new();
    if (const auto* it = std::get_if<core::MenuItem>(&entry)) {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, it->label.c_str());
      dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, it->enabled);
      // The item owns its copy of the id, because m_entries may be replaced while the item still
      // exists.
      g_object_set_data_full(G_OBJECT(item), kItemIdKey, g_strdup(it->id.c_str()), g_free);
      g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_item_activated), &m_menu_handler);
    } else {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
    }
    dbusmenu_menuitem_child_append(root, item);
    // The parent holds its own reference after the append, so ours is dropped here; the same goes
    // for the root and the server below.
    g_object_unref(item);
  }
  dbusmenu_server_set_root(m_menu_server, root);
  g_object_unref(root);
}

// Returns a new floating value that GDBus takes over. Each property declared in kItemXml has a
// branch, so the null at the end is for names outside it.
GVariant* StatusNotifierTray::property(const char* name) const {
  const std::string_view n = name;
  if (n == "Category") return g_variant_new_string("ApplicationStatus");
  if (n == "Id") return g_variant_new_string(m_id.c_str());
  if (n == "Title") return g_variant_new_string(m_title.c_str());
  if (n == "Status") return g_variant_new_string(m_visible ? "Active" : "Passive");
  if (n == "WindowId") return g_variant_new_int32(0);
  if (n == "IconPixmap") return pixmaps(m_icons);
  if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap") return no_pixmaps();
  if (n == "IconName" || n == "OverlayIconName" || n == "AttentionIconName" || n == "AttentionMovieName")
    return g_variant_new_string("");
  // The "@" inserts a finished value, here the empty picture list. The text goes in the title
  // field of the tool tip.
  if (n == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), m_title.c_str(), "");
  if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (n == "Menu") return g_variant_new_object_path(kMenuPath);
  return nullptr;
}

// The arguments can be unpacked without a type check because GDBus has compared them with
// kItemXml. Those of Activate, SecondaryActivate and Scroll are dropped: the handler learns only
// which event came.
void StatusNotifierTray::method(const char* name, GVariant* parameters, GDBusMethodInvocation* invocation) {
  const std::string_view n = name;
  if (n == "ContextMenu") {
    gint32 x = 0, y = 0;
    g_variant_get(parameters, "(ii)", &x, &y);
    show_context_menu(x, y);
  } else if (m_icon_handler) {
    if (n == "Activate") m_icon_handler(core::TrayIconEvent::activate);
    if (n == "SecondaryActivate") m_icon_handler(core::TrayIconEvent::secondary_activate);
    if (n == "Scroll") m_icon_handler(core::TrayIconEvent::scroll);
  }
  // Every call is answered once, also when no handler is set, or the host would wait for its
  // timeout. This uses up the invocation.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

void StatusNotifierTray::show_context_menu(std::int32_t x, std::int32_t y) {
  // A host that draws no menu of its own asks the item to show it, at the pointer.
  if (m_popup) gtk_widget_destroy(m_popup);
  // The menu stays in m_popup after it closes, until the next one replaces it or remove() destroys
  // it.
  m_popup = gtk_menu_new();
  for (const core::MenuEntry& entry : m_entries) {
    GtkWidget* widget = nullptr;
    if (const auto* item = std::get_if<core::MenuItem>(&entry)) {
      widget = gtk_menu_item_new_with_label(item->label.c_str());
      gtk_widget_set_sensitive(widget, item->enabled);
      g_object_set_data_full(G_OBJECT(widget), kItemIdKey, g_strdup(item->id.c_str()), g_free);
      g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* w, gpointer handler) {
                         const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(w), kItemIdKey));
                         auto& call = *static_cast<std::function<void(std::string_view)>*>(handler);
                         if (call && id) call(id);
                       }),
                       &m_menu_handler);
    } else {
      widget = gtk_separator_menu_item_new();
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(m_popup), widget);
  }
  gtk_widget_show_all(m_popup);
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen) return;
  // A one-pixel rectangle in root window coordinates stands for the pointer. With both anchors
  // north-west, the menu's top left corner lands on it.
  const GdkRectangle at{x, y, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(m_popup), gdk_screen_get_root_window(screen), &at, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, nullptr);
}

Result<void> StatusNotifierTray::set_menu(std::vector<core::MenuEntry> entries) {
  return m_main.call([this, entries = std::move(entries)]() mutable -> Result<void> {
    // The first export publishes the old entries, so the new ones are stored and published after
    // it.
    export_item();
    m_entries = std::move(entries);
    publish_menu();
    return {};
  });
}

// Checks before going to the main thread, so a bad picture leaves the current icons untouched. A
// 16 by 16 picture needs 16 * 16 * 4 = 1024 bytes.
Result<void> StatusNotifierTray::set_icon(const std::vector<core::Image>& sizes) {
  if (sizes.empty()) return fail("the tray picture has no size");
  for (const core::Image& image : sizes)
    if (image.width == 0 || image.height == 0 || image.rgba.size() != std::size_t{image.width} * image.height * 4)
      return fail("the tray picture has the wrong size");
  // The pictures are copied into the lambda, as the caller keeps its vector.
  return m_main.call([this, sizes]() -> Result<void> {
    export_item();
    m_icons = sizes;
    signal("NewIcon", nullptr);
    return {};
  });
}

Result<void> StatusNotifierTray::set_tooltip(std::string text) {
  return m_main.call([this, text = std::move(text)]() mutable -> Result<void> {
    export_item();
    // Hosts show the title or the tool tip on hover: both carry the text.
    m_title = std::move(text);
    signal("NewTitle", nullptr);
    signal("NewToolTip", nullptr);
    return {};
  });
}

Result<void> StatusNotifierTray::set_visible(bool visible) {
  return m_main.call([this, visible]() -> Result<void> {
    export_item();
    if (visible == m_visible) return {};
    // Has to change before own_name, because register_with_watcher, run once the name is acquired,
    // refuses a hidden item.
    m_visible = visible;
    // Sent before the name is given up, so that hosts hear "Passive" while the item still has it.
    signal("NewStatus", g_variant_new("(s)", visible ? "Active" : "Passive"));
    if (visible)
      own_name();
    else
      release_name();
    return {};
  });
}

std::vector<core::Image> StatusNotifierTray::base_pictures() const {
  // Decoded once: the refresh task draws on them each time the status changes. The 32 px picture
  // is the built-in one; the others are made from the large icon, which scales down cleanly.
  // Never destroyed: the refresh task may still draw while the process runs its exit handlers.
  static const std::vector<core::Image>& pictures = *new std::vector<core::Image>([] {
    std::vector<core::Image> out;
    for (const std::uint32_t side : kTrayIconSizes) {
      auto picture = side == 32 ? load_icon("/32x32.png") : load_icon_at("/128x128.png", side);
      // A size whose picture cannot be loaded is left out, so the result can be shorter than
      // kTrayIconSizes; callers cannot pair the two by index.
      if (picture) out.push_back(std::move(*picture));
    }
    return out;
  }());
  return pictures;
}

// The swap goes through m_main.call because the menu callbacks read the handler on the main thread
// without a lock.
void StatusNotifierTray::set_menu_handler(std::function<void(std::string_view id)> handler) {
  m_main.call([this, handler = std::move(handler)]() mutable -> Result<void> {
    m_menu_handler = std::move(handler);
    return {};
  });
}

void StatusNotifierTray::set_icon_handler(std::function<void(core::TrayIconEvent event)> handler) {
  m_main.call([this, handler = std::move(handler)]() mutable -> Result<void> {
    m_icon_handler = std::move(handler);
    return {};
  });
}

}  // namespace kelpo::shell
