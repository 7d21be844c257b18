#pragma once
// PNG encoding of 32-bit xRGB pixel rows, tuned for speed: the figures are mostly flat
// colour, which the fastest deflate level already packs well.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace rudazu {

struct Png_error : std::runtime_error {
  explicit Png_error(const std::string& what) : std::runtime_error(what) {}
};

// `rows` holds height rows of `stride` bytes, each starting with width pixels stored as
// native 32-bit words 0xXXRRGGBB (cairo's RGB24 layout). Throws Png_error.
std::string encode_png(const unsigned char* rows, int width, int height, int stride);

}  // namespace rudazu
