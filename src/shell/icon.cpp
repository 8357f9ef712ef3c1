#include <cstring>
#include <memory>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "shell/config.hpp"

namespace kelpo::shell {

namespace {

// Window managers show a window's icon at many sizes; they scale down from this one.
constexpr std::string_view kWindowIcon = "/128x128.png";

struct GObjectUnref {
  void operator()(void* p) const { g_object_unref(p); }
};

}  // namespace

std::optional<core::Image> load_window_icon() { return load_icon(kWindowIcon); }

std::optional<core::Image> load_icon(std::string_view name) {
  const std::optional<std::string> png = get_asset(embedded_icons(), name);
  if (!png) return std::nullopt;

  std::unique_ptr<GdkPixbufLoader, GObjectUnref> loader(gdk_pixbuf_loader_new());
  const bool written =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  if (!written || !closed) return std::nullopt;
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (!decoded || gdk_pixbuf_get_bits_per_sample(decoded) != 8) return std::nullopt;

  // An icon without an alpha channel is opaque.
  std::unique_ptr<GdkPixbuf, GObjectUnref> rgba(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
  if (!rgba) return std::nullopt;

  core::Image image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba.get()));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba.get()));
  const int stride = gdk_pixbuf_get_rowstride(rgba.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba.get());
  const std::size_t row_bytes = std::size_t{image.width} * 4;
  image.rgba.resize(row_bytes * image.height);
  for (std::uint32_t row = 0; row < image.height; ++row)
    std::memcpy(image.rgba.data() + row * row_bytes, pixels + std::size_t(row) * stride, row_bytes);
  return image;
}

}  // namespace kelpo::shell
