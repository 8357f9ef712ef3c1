#pragma once
// The tray icon as a status notifier item of our own on the session bus: the item
// ("org.kde.StatusNotifierItem" at /StatusNotifierItem) with its picture, title, tool tip and
// status, and its menu as a dbusmenu (/StatusNotifierItem/Menu). The desktop's tray host shows
// it and calls Activate on a left click (the item is no menu, so the click is the program's),
// ContextMenu or the menu on a right click. While shown the item owns its bus name and is
// registered with the desktop's status notifier watcher, also one that starts later; while hidden
// it gives the name up, so every host drops it. Without a session bus or a watcher nothing shows
// and nothing fails; whether a watcher runs is followed as it comes and goes.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/seam/host.hpp"
#include "shell/main_thread.hpp"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GVariant GVariant;
typedef struct _GtkWidget GtkWidget;
typedef struct _DbusmenuServer DbusmenuServer;

namespace kelpo::shell {

// The sizes of the tray's pictures: what trays draw at the common panel heights.
inline constexpr std::uint32_t kTrayIconSizes[] = {16, 22, 24, 32, 48};

class StatusNotifierTray final : public core::Tray {
 public:
  StatusNotifierTray(MainThread& main, std::string id);
  ~StatusNotifierTray() override;
  // On the main thread once its loop has ended: the item leaves the bus. The object stays
  // usable: what is asked of it afterwards goes to the ended loop and fails.
  void remove();

  Result<void> set_menu(std::vector<core::MenuEntry> entries) override;
  Result<void> set_icon(const std::vector<core::Image>& sizes) override;
  Result<void> set_tooltip(std::string text) override;
  Result<void> set_visible(bool visible) override;
  void set_menu_handler(std::function<void(std::string_view id)> handler) override;
  void set_icon_handler(std::function<void(core::TrayIconEvent event)> handler) override;
  std::vector<core::Image> base_pictures() const override;
  bool has_host() const override { return m_watcher_present.load(); }

  // The bus callbacks (main thread).
  GVariant* property(const char* name) const;
  void method(const char* name, GVariant* parameters, GDBusMethodInvocation* invocation);
  void watcher_appeared();
  void watcher_vanished();
  void name_acquired();

 private:
  // Main thread, each of them.
  void export_item();
  void signal(const char* name, GVariant* parameters);
  void own_name();
  void release_name();
  void register_with_watcher();
  void publish_menu();
  void show_context_menu(std::int32_t x, std::int32_t y);

  MainThread& m_main;
  std::string m_id;
  std::string m_bus_name;
  GDBusConnection* m_bus = nullptr;
  bool m_exported = false;
  unsigned m_object = 0;
  unsigned m_name = 0;
  bool m_name_owned = false;
  unsigned m_watch = 0;
  // The desktop's watcher, as its name owner was last seen; read from any thread.
  std::atomic<bool> m_watcher_present = false;
  DbusmenuServer* m_menu_server = nullptr;
  GtkWidget* m_popup = nullptr;

  std::vector<core::MenuEntry> m_entries;
  std::vector<core::Image> m_icons;
  std::string m_title;
  bool m_visible = false;
  std::function<void(std::string_view)> m_menu_handler;
  std::function<void(core::TrayIconEvent)> m_icon_handler;
};

}  // namespace kelpo::shell
