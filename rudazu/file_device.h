#pragma once
// The file device: draws plot objects onto a page through cairo and writes it as PNG, SVG
// or PDF. It needs no display and never touches SDL or GL.
#include <stdexcept>
#include <string>
#include <vector>

#include "rudazu/objects.h"

namespace rudazu {

// A figure could not be drawn or written; the text names the file and says why.
struct Figure_error : std::runtime_error {
  explicit Figure_error(const std::string& what) : std::runtime_error(what) {}
};

// A page of width x height pixels (points in PDF). Views map onto the drawing area inside
// the margins, as they map onto the window's drawing area; objects placed outside a view
// still land on the page, in the margins.
struct page {
  int width = 660, height = 500;
  int left_margin = 10, right_margin = 10, top_margin = 10, bottom_margin = 10;
};

inline page page_of_size(int width, int height) { return page{width, height}; }

enum class figure_format { png, svg, pdf };

// From the file's extension (.png, .svg or .pdf, in any case); Figure_error otherwise.
figure_format format_of_path(const std::string& path);

// Draws the objects as the window draws one frame of them (a View governs what follows it
// in its sheet) and writes the page to `path` in the format its extension names. The file
// appears whole or not at all: it is written under a temporary name in its folder and
// renamed into place. A `User` object is an animation and cannot be drawn to a file.
//
// While drawing, the engine's geometry is that of the page's drawing area with a scale of
// 1, so that axes space their ticks in page pixels; the settings are restored afterwards.
void write_figure(const std::string& path, const std::vector<plot_object>& objects, const page& p);
inline void write_figure(const std::string& path, const std::vector<plot_object>& objects,
                         int width, int height) {
  write_figure(path, objects, page_of_size(width, height));
}

// The page as the bytes of a PNG file.
std::string png_bytes(const std::vector<plot_object>& objects, const page& p);
inline std::string png_bytes(const std::vector<plot_object>& objects, int width, int height) {
  return png_bytes(objects, page_of_size(width, height));
}

}  // namespace rudazu
