#include "core/desktop/window_geometry.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

#include "base/fileio.hpp"
#include "base/json.hpp"
#include "core/desktop/quit.hpp"
#include "core/desktop/windows.hpp"
#include "core/seam/app.hpp"

namespace kelpo::core {
namespace {

namespace fs = std::filesystem;
using json::Json;

// A whole number of the JSON value within [low, high].
template <class T>
std::optional<T> whole_number(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
    return static_cast<T>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        (v >= 0 && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
      return std::nullopt;
    return static_cast<T>(v);
  }
  return std::nullopt;
}

std::optional<SavedGeometry> from_values(const Json& x, const Json& y, const Json& width, const Json& height) {
  const auto sx = whole_number<std::int32_t>(x);
  const auto sy = whole_number<std::int32_t>(y);
  const auto sw = whole_number<std::uint32_t>(width);
  const auto sh = whole_number<std::uint32_t>(height);
  if (!sx || !sy || !sw || !sh) return std::nullopt;
  return SavedGeometry{*sx, *sy, *sw, *sh};
}

bool contains(const Rect& r, std::int64_t x, std::int64_t y) {
  return r.x <= x && x < std::int64_t{r.x} + r.width && r.y <= y && y < std::int64_t{r.y} + r.height;
}

// Where "main" is now; none when the window cannot say.
std::optional<SavedGeometry> current_geometry(Host& host) {
  const auto position = host.outer_position("main");
  const auto size = host.inner_size("main");
  if (!position || !size) return std::nullopt;
  return SavedGeometry{position->x, position->y, size->width, size->height};
}

void write_geometry(App& app, const SavedGeometry& geometry) {
  const auto& file = app.data.window();
  if (!file) return;
  std::error_code ec;
  fs::create_directories(file->parent_path(), ec);
  (void)fileio::replace_file(*file, saved_geometry_json(geometry), fileio::Flush::no);
}

}  // namespace

std::optional<SavedGeometry> parse_saved_geometry(std::string_view bytes) {
  // The strict reader refuses a member given twice and anything but white space after the value.
  const auto value = json::parse_strict(bytes);
  if (!value) return std::nullopt;
  if (value->is_array()) {
    if (value->size() != 4) return std::nullopt;
    return from_values((*value)[0], (*value)[1], (*value)[2], (*value)[3]);
  }
  if (!value->is_object()) return std::nullopt;
  for (const char* key : {"x", "y", "width", "height"})
    if (!value->contains(key)) return std::nullopt;
  return from_values(value->at("x"), value->at("y"), value->at("width"), value->at("height"));
}

std::string saved_geometry_json(const SavedGeometry& g) {
  Json o = Json::object();
  o["x"] = g.x;
  o["y"] = g.y;
  o["width"] = g.width;
  o["height"] = g.height;
  return json::dump_compact(o);
}

std::optional<Placement> restored_placement(const SavedGeometry& saved, std::span<const Monitor> monitors) {
  const std::uint32_t wanted_width = std::max(saved.width, kMainMinWidth);
  const std::uint32_t wanted_height = std::max(saved.height, kMainMinHeight);
  // A point just inside the frame's top left corner, in 64 bits: a position near the 32-bit
  // limit plus the offset must not wrap onto a monitor.
  const std::int64_t px = std::int64_t{saved.x} + 80;
  const std::int64_t py = std::int64_t{saved.y} + 16;
  const auto monitor =
      std::find_if(monitors.begin(), monitors.end(), [&](const Monitor& m) { return contains(m.bounds, px, py); });
  if (monitor == monitors.end()) return std::nullopt;
  const Size inner{std::min(std::max(monitor->bounds.width, kMainMinWidth), wanted_width),
                   std::min(std::max(monitor->bounds.height, kMainMinHeight), wanted_height)};
  return Placement{{saved.x, saved.y}, inner};
}

bool GeometrySaves::begin(runtime::TimePoint now, bool forced) {
  std::lock_guard g(m_mutex);
  // A clock that reads earlier than the last save counts as too soon.
  if (!forced && m_last && now < *m_last + kGeometrySavePause) return false;
  // Recorded before the geometry is read: a save that then fails still holds back the next ones.
  m_last = now;
  m_held_back.reset();
  return true;
}

void GeometrySaves::hold(const SavedGeometry& geometry) {
  std::lock_guard g(m_mutex);
  m_held_back = geometry;
}

std::optional<SavedGeometry> GeometrySaves::take_held_back() {
  std::lock_guard g(m_mutex);
  return std::exchange(m_held_back, std::nullopt);
}

void save_window_geometry(App& app, bool forced) {
  Host& host = app.host;
  if (!host.has_window("main")) return;
  // A window that is not shown is at no place of the user's: it answers where it was first put,
  // or 0,0, and saving that would open it there next time. A failed query counts as not shown.
  if (!host.is_visible("main").value_or(false)) return;
  // A query that fails counts as "no".
  if (host.is_minimized("main").value_or(false) || host.is_maximized("main").value_or(false)) return;
  if (!app.geometry.begin(app.clock.now(), forced)) {
    if (const auto geometry = current_geometry(host)) app.geometry.hold(*geometry);
    return;
  }
  if (const auto geometry = current_geometry(host)) write_geometry(app, *geometry);
}

void save_held_back_geometry(App& app) {
  if (const auto geometry = app.geometry.take_held_back()) write_geometry(app, *geometry);
}

void restore_window_geometry(App& app) {
  Host& host = app.host;
  if (!host.has_window("main")) return;
  const std::vector<Monitor> monitors = host.monitors().value_or(std::vector<Monitor>{});
  std::optional<Placement> placement;
  if (const auto& file = app.data.window())
    if (const auto bytes = fileio::read_file(*file))
      if (const auto saved = parse_saved_geometry(*bytes)) placement = restored_placement(*saved, monitors);
  if (!placement) {
    (void)host.center("main");
    return;
  }
  (void)host.set_inner_size("main", placement->inner);
  (void)host.set_outer_position("main", placement->position);
}

bool on_window_event(App& app, std::string_view label, WindowEvent event) {
  if (label == "panel") {
    if (event != WindowEvent::close_requested) return false;
    hide_panel(app.host);
    return true;
  }
  switch (event) {
    case WindowEvent::moved:
    case WindowEvent::resized:
      save_window_geometry(app, /*forced=*/false);
      return false;
    case WindowEvent::close_requested:
      save_window_geometry(app, /*forced=*/true);
      // Signed out, the close goes ahead and ends the program: without a user there is no tray
      // icon, and nothing else would bring the window back.
      if (!app.flags.close_hides_main.load()) return false;
      // Without a tray on the desktop the icon, and with it "Uygulamadan çık", is nowhere to be
      // seen: the close is the user's way to quit, asked about as the tray's quit asks.
      if (!app.host.tray().has_host()) {
        spawn_tray_quit(app);
        return true;
      }
      (void)app.host.hide("main");
      give_tray_hint(app);
      return true;
  }
  return false;
}

void give_tray_hint(App& app) {
  const auto marker = app.data.tray_hint();
  if (!marker) return;
  std::error_code ec;
  (void)fs::status(*marker, ec);
  if (!ec) return;
  fs::create_directories(marker->parent_path(), ec);
  (void)fileio::replace_file(*marker, "1", fileio::Flush::no);
  app.host.notifier().notify(std::string(kTrayHintTitle), std::string(kTrayHintText));
}

}  // namespace kelpo::core
