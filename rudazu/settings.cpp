/*
 * Keeps the drawing-area geometry and render settings as function-local statics, so every caller
 * shares one copy and reset_settings restores both to their initial values. The other functions
 * read or write those two records: scaling by gl_scale, device choice, window resizing, depth
 * numbering and colour conversion.
 */
#include "rudazu/settings.h"

#include <algorithm>
#include <cmath>

#include "rudazu/objects.h"

namespace rudazu {

geometry_t& geometry() {
  static geometry_t g;
  return g;
}

render_settings& render() {
  static render_settings r;
  return r;
}

void reset_settings() {
  geometry() = geometry_t{};
  render() = render_settings{};
}

double get_gl_scale() { return render().gl_scale; }
void set_gl_scale(double s) { render().gl_scale = s; }
double scale(double x) { return x * render().gl_scale; }
// Rounds half up for non-negative products: with gl_scale 1.5, n = 3 gives trunc(4.5 + 0.5) = 5.
int iscale(int n) { return static_cast<int>(std::trunc(n * render().gl_scale + 0.5)); }

void set_device(plot_device d) {
  // The device that actually opens a window for d: figure formats go through the
  // figure writer, bitmaps through the GL window.
  static constexpr plot_device window_of[] = {X11, GL, FIG, FIG, FIG, FIG, FIG, GL, GL, GL};
  render().default_device = d;
  render().window_device = window_of[d];
}

void set_default_gl(window_backend_t b) { render().window_backend = b; }

void resize_window(int w, int h) {
  geometry_t& g = geometry();
  // The margins come off the window size, with at least 5 pixels left: w = 100 gives 80, and w =
  // 20 gives 5.
  g.width = std::max(w - g.left_margin - g.right_margin, 5);
  g.fwidth = g.width;
  g.height = std::max(h - g.top_margin - g.bottom_margin, 5);
  g.fheight = g.height;
}

int get_window_height() { return geometry().height; }
int get_frame_length() { return render().frame_length; }
void set_frame_length(int ms) { render().frame_length = ms; }

int get_depth(std::optional<int> depth) {
  if (depth) return *depth;
  // Depth starts at 900 and falls by one per counted object, never below 0.
  return std::max(0, 900 - render().object_counter);
}

void pause_init() {
  render().key_pressed = false;
  render().pause_state = pause_state_t{};
}

void force_refresh() { render().refresh_flag = true; }

bbox_t bounding_box(plot_device d) {
  switch (d) {
    case GL:
    case BMP:
    case PNG:
    case IMG:
      return {0.0, 0.0, 1.0, 1.0};
    case X11:
      return {1.0, 1.0, geometry().fwidth, geometry().fheight};
    case FIG:
    case XFIG:
    case EPS:
    case PDF:
    case GV:
      break;
  }
  throw Not_implemented("bounding_box of a figure device");
}

std::pair<double, double> draw_of_pixel(std::pair<int, int> wh, const bbox_t& bb) {
  // Converts a pixel size into draw units: 64 pixels across a unit box with fwidth 640 gives 0.1.
  return {(bb.x1 - bb.x0) * wh.first / geometry().fwidth,
          (bb.y1 - bb.y0) * wh.second / geometry().fheight};
}

void float_of_color(const color_t& c, double& r, double& g, double& b) {
  r = c.r;
  g = c.g;
  b = c.b;
}

void int_of_color(const color_t& c, int& r, int& g, int& b) {
  // Truncates, so 1.0 maps to 255 and 0.999 to 254.
  r = static_cast<int>(c.r * 255.0);
  g = static_cast<int>(c.g * 255.0);
  b = static_cast<int>(c.b * 255.0);
}

int rgb_of_color(const color_t& c) {
  int r, g, b;
  int_of_color(c, r, g, b);
  // Packs the channels as 0xRRGGBB, so red gives 255 * 65536.
  return r * 65536 + g * 256 + b;
}

}  // namespace rudazu
