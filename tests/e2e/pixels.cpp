// kelpo-e2e-pixels PICTURE RRGGBB: prints the share of the picture's pixels in that colour
// (each channel within 8), for checks of screenshots.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gdk-pixbuf/gdk-pixbuf.h>

// Splits the colour into channels, loads the picture, counts the pixels near that colour and
// prints the count as a fraction of the whole. Exit code 2 means wrong arguments and 1 an
// unreadable picture.
int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[2]).size() != 6) {
    std::fprintf(stderr, "usage: kelpo-e2e-pixels PICTURE RRGGBB\n");
    return 2;
  }
  const long colour = std::strtol(argv[2], nullptr, 16);
  // Red comes first: ff8000 gives 255, 128, 0.
  const int want[3] = {static_cast<int>((colour >> 16) & 0xff), static_cast<int>((colour >> 8) & 0xff),
                       static_cast<int>(colour & 0xff)};
  GError* error = nullptr;
  GdkPixbuf* picture = gdk_pixbuf_new_from_file(argv[1], &error);
  if (!picture) {
    std::fprintf(stderr, "cannot read %s: %s\n", argv[1], error ? error->message : "");
    return 1;
  }
  const int width = gdk_pixbuf_get_width(picture);
  const int height = gdk_pixbuf_get_height(picture);
  const int channels = gdk_pixbuf_get_n_channels(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture);
  const guchar* pixels = gdk_pixbuf_read_pixels(picture);
  long matching = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Rows may end in padding, so the row offset uses the stride, not width times channels; an
      // alpha channel is stepped over and never compared.
      const guchar* p = pixels + y * stride + x * channels;
      if (std::abs(p[0] - want[0]) <= 8 && std::abs(p[1] - want[1]) <= 8 && std::abs(p[2] - want[2]) <= 8) ++matching;
    }
  std::printf("%.4f\n", static_cast<double>(matching) / (static_cast<double>(width) * height));
  g_object_unref(picture);
  return 0;
}
