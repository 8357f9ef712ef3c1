/*
 * Decodes PNG icons embedded in the program into RGBA images, and keeps one of them as a file in
 * the user's icon theme. Loading runs through decode, which yields a pixbuf with alpha, and
 * image_of, which copies its pixels out. Installing and removing work on the undecoded PNG bytes
 * instead, and both do nothing without desktop folders or the embedded icon.
 */
#include <cstring>
#include <memory>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "core/desktop/autostart.hpp"
#include "platform/desktop_files.hpp"
#include "shell/config.hpp"

namespace kelpo::shell {

namespace {

// Window managers show a window's icon at many sizes; they scale down from this one. So do the
// desktop's lists that show the program by the icon in the user's theme.
constexpr std::string_view kWindowIcon = "/128x128.png";

struct GObjectUnref {
  void operator()(void* p) const { g_object_unref(p); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, GObjectUnref>;

Pixbuf decode(std::string_view name) {
  const std::optional<std::string> png = get_asset(embedded_icons(), name);
  if (!png) return nullptr;
  std::unique_ptr<GdkPixbufLoader, GObjectUnref> loader(gdk_pixbuf_loader_new());
  const bool written =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr);
  // A loader has to be closed before its last reference goes, even after a failed write, so both
  // calls run before either result is tested.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  if (!written || !closed) return nullptr;
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  // image_of copies four bytes a pixel, which holds only for 8-bit samples. The pixbuf returned
  // below is a new one, so it outlives the loader.
  if (!decoded || gdk_pixbuf_get_bits_per_sample(decoded) != 8) return nullptr;
  // An icon without an alpha channel is opaque.
  return Pixbuf(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
}

std::optional<core::Image> image_of(GdkPixbuf* rgba) {
  if (!rgba) return std::nullopt;
  core::Image image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba));
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
  // Rows in the pixbuf may be padded to a longer stride, so they are copied one by one into a
  // packed buffer: 128x128 gives 512 bytes a row and 65536 in all.
  const std::size_t row_bytes = std::size_t{image.width} * 4;
  image.rgba.resize(row_bytes * image.height);
  for (std::uint32_t row = 0; row < image.height; ++row)
    std::memcpy(image.rgba.data() + row * row_bytes, pixels + std::size_t(row) * stride, row_bytes);
  return image;
}

}  // namespace

std::optional<core::Image> load_window_icon() { return load_icon(kWindowIcon); }

std::optional<core::Image> load_icon(std::string_view name) {
  const Pixbuf rgba = decode(name);
  return image_of(rgba.get());
}

std::optional<core::Image> load_icon_at(std::string_view name, std::uint32_t side) {
  const Pixbuf rgba = decode(name);
  // Both sides become `side`, so an icon that is not square is stretched.
  if (!rgba || side == 0) return std::nullopt;
  const Pixbuf scaled(
      gdk_pixbuf_scale_simple(rgba.get(), static_cast<int>(side), static_cast<int>(side), GDK_INTERP_HYPER));
  return image_of(scaled.get());
}

std::optional<std::filesystem::path> application_icon_file(const std::optional<platform::DesktopFolders>& desktop) {
  if (!desktop) return std::nullopt;
  return desktop->theme_icon(core::kApplicationIconName, 128);
}

void install_application_icon(const std::optional<platform::DesktopFolders>& desktop) {
  const auto file = application_icon_file(desktop);
  const std::optional<std::string> png = get_asset(embedded_icons(), kWindowIcon);
  if (!file || !png) return;
  (void)platform::write_own_file(*file, *png, 0644, [&png](std::string_view bytes) { return bytes == *png; });
}

// The comparison accepts only bytes equal to the embedded PNG, so a file with other contents does
// not count as the program's own.
void remove_application_icon(const std::optional<platform::DesktopFolders>& desktop) {
  const auto file = application_icon_file(desktop);
  const std::optional<std::string> png = get_asset(embedded_icons(), kWindowIcon);
  if (!file || !png) return;
  (void)platform::remove_own_file(*file, [&png](std::string_view bytes) { return bytes == *png; });
}

}  // namespace kelpo::shell
