#pragma once
// Reads a PNG file or PNG bytes back through cairo, for checking pixels.
#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace rudazu_test {

struct rgb {
  int r = 0, g = 0, b = 0;
  int darkness() const { return 765 - r - g - b; }
  friend bool operator==(const rgb&, const rgb&) = default;
};

class png_image {
 public:
  explicit png_image(const std::string& file)
      : s_(cairo_image_surface_create_from_png(file.c_str())) {
    check(file);
  }
  static png_image from_bytes(const std::string& bytes) {
    struct reader {
      const std::string* s;
      std::size_t at = 0;
    } r{&bytes};
    auto read = [](void* c, unsigned char* data, unsigned int n) {
      auto* rd = static_cast<reader*>(c);
      if (rd->at + n > rd->s->size()) return CAIRO_STATUS_READ_ERROR;
      std::memcpy(data, rd->s->data() + rd->at, n);
      rd->at += n;
      return CAIRO_STATUS_SUCCESS;
    };
    return png_image(cairo_image_surface_create_from_png_stream(read, &r), "bytes");
  }
  png_image(png_image&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
  ~png_image() {
    if (s_) cairo_surface_destroy(s_);
  }

  int width() const { return cairo_image_surface_get_width(s_); }
  int height() const { return cairo_image_surface_get_height(s_); }
  // (x, y) in page pixels, y downwards from the top edge.
  rgb at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width() || y >= height()) throw std::out_of_range("pixel");
    const unsigned char* row = cairo_image_surface_get_data(s_) +
                               static_cast<std::size_t>(y) * cairo_image_surface_get_stride(s_);
    std::uint32_t p;
    std::memcpy(&p, row + 4 * x, 4);
    return {int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)};
  }

 private:
  png_image(cairo_surface_t* s, const std::string& what) : s_(s) { check(what); }
  void check(const std::string& what) {
    if (cairo_surface_status(s_) != CAIRO_STATUS_SUCCESS)
      throw std::runtime_error("cannot read PNG " + what + ": " +
                               cairo_status_to_string(cairo_surface_status(s_)));
    cairo_surface_flush(s_);
  }
  cairo_surface_t* s_;
};

// A line 1.5 pixels wide that falls between two rows or columns covers its neighbours in
// part only: looks for a pixel that satisfies pred at (x, y) or one pixel away.
template <class Pred>
bool near(const png_image& img, int x, int y, Pred pred) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (pred(img.at(x + dx, y + dy))) return true;
  return false;
}

}  // namespace rudazu_test
