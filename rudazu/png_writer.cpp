#include "rudazu/png_writer.h"

#include <png.h>
#include <zlib.h>

#include <cstring>
#include <new>
#include <vector>

namespace rudazu {

namespace {

struct sink {
  std::string* out;
  char message[200] = "";
};

void on_error(png_structp png, png_const_charp msg) {
  auto* s = static_cast<sink*>(png_get_error_ptr(png));
  std::strncpy(s->message, msg, sizeof s->message - 1);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, png_size_t n) {
  auto* s = static_cast<sink*>(png_get_io_ptr(png));
  try {
    s->out->append(reinterpret_cast<const char*>(data), n);
  } catch (const std::bad_alloc&) {
    png_error(png, "out of memory");
  }
}

void on_flush(png_structp) {}

// Everything that a longjmp may skip is trivially destructible and was made before the
// setjmp: libpng reports its errors by jumping back here.
bool encode(png_structp png, png_infop info, sink* s, const unsigned char* rows, int width,
            int height, int stride, unsigned char* row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, s, on_write, on_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Measured on a 900 x 560 figure: a third of the default level's time for a file an
  // eighth larger; row filters cost time and gain nothing on flat colour.
  png_set_compression_level(png, Z_BEST_SPEED);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const unsigned char* src = rows + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      std::uint32_t p;
      std::memcpy(&p, src + 4 * x, 4);
      row[3 * x] = static_cast<unsigned char>(p >> 16);
      row[3 * x + 1] = static_cast<unsigned char>(p >> 8);
      row[3 * x + 2] = static_cast<unsigned char>(p);
    }
    png_write_row(png, row);
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

std::string encode_png(const unsigned char* rows, int width, int height, int stride) {
  std::string out;
  sink s{&out};
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, on_error, on_warning);
  if (png == nullptr) throw Png_error("cannot start the PNG encoder");
  png_infop info = png_create_info_struct(png);
  const bool ok = info != nullptr && encode(png, info, &s, rows, width, height, stride, row.data());
  png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  if (!ok) throw Png_error(s.message[0] != '\0' ? s.message : "cannot encode PNG");
  return out;
}

}  // namespace rudazu
