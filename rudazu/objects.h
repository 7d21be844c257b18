#pragma once
// The engine's drawing objects, their constructors, the mapping from world to draw
// coordinates, cropping and axes. Pure: no SDL and no GL.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "rudazu/settings.h"

namespace rudazu {

// Named errors raised to the caller of display.
struct View_expected : std::runtime_error {
  View_expected() : std::runtime_error("View_expected") {}
};
struct Empty_Intersection : std::runtime_error {
  Empty_Intersection() : std::runtime_error("Empty_Intersection") {}
};
struct Division_by_zero : std::runtime_error {
  Division_by_zero() : std::runtime_error("Division_by_zero") {}
};
struct Not_implemented : std::runtime_error {
  explicit Not_implemented(const std::string& what) : std::runtime_error(what) {}
};
struct Not_compiled : std::runtime_error {
  explicit Not_compiled(const std::string& what) : std::runtime_error(what) {}
};

struct point {
  double x = 0.0, y = 0.0;
  friend bool operator==(const point&, const point&) = default;
};

// The world rectangle to be shown: p0 lower-left, p1 upper-right.
struct view_t {
  point p0, p1;
  friend bool operator==(const view_t&, const view_t&) = default;
};

enum align_t { CENTER, LEFT, RIGHT };

// A text rendered to a texture: tw x th pixels of (luminance, alpha), tw and th
// powers of two; w x h is the size of the rendered string.
struct text_image_t {
  std::vector<unsigned char> pixels;
  int tw = 0, th = 0;
  int w = 0, h = 0;
  // Which rendering made the pixels: copies of one rendered image share it, and are
  // known to hold the same pixels without comparing them. 0 for an image made otherwise.
  std::uint64_t rendering = 0;
};

struct text_object {
  point pos;         // anchor, world coordinates; moved by move_text
  std::string text;  // UTF-8
  int size = 12;     // points
  align_t align = CENTER;
  bool latex = false;
  std::optional<text_image_t> image;  // filled by the first drawing
};

struct axis_drawing {
  std::vector<point> segments;  // end points, two per segment
  std::vector<text_object> labels;
};

struct axis_object {
  point origin;
  std::optional<view_t> view;  // view of the last computed drawing
  std::optional<axis_drawing> drawing;
  std::pair<int, int> window;  // drawing-area size when it was computed
};

struct plot_object;

struct Points {
  std::vector<point> points;
};
struct Lines {
  std::vector<std::vector<point>> lines;
};
struct Poly {
  std::vector<point> points;
};
struct View {
  std::shared_ptr<view_t> view;
};
struct Axis {
  std::shared_ptr<axis_object> axis;
};
struct Color {
  color_t color;
};
struct Text {
  std::shared_ptr<text_object> text;
};
struct Matrix {};
struct Grid {};
struct Surf3d {};
struct Curve3d {};
struct Move3d {};
struct Pause {
  int n = 0;
};
struct Freeze {
  int n = 0;
};
struct Clear {
  color_t color;
};
struct adapt_cache {
  std::optional<view_t> view;
  std::shared_ptr<plot_object> object;
};
struct Adapt {
  std::shared_ptr<adapt_cache> cache;
  std::function<plot_object(const std::optional<view_t>&)> function;
};
struct User {
  std::function<void(const view_t&, plot_device)> function;
};
struct Sheet {
  std::vector<plot_object> objects;
};

// The tag is the index of the alternative.
struct plot_object {
  std::variant<Points, Lines, Poly, View, Axis, Color, Text, Matrix, Grid, Surf3d, Curve3d, Move3d,
               Pause, Freeze, Clear, Adapt, User, Sheet>
      v;
  template <class T>
  plot_object(T alt) : v(std::move(alt)) {}
};

plot_object view(double x0, double y0, double x1, double y1);
plot_object text(const std::string& s, int size, align_t align, double x, double y);
inline plot_object text(const std::string& s, double x, double y) {
  return text(s, 12, CENTER, x, y);
}
plot_object latex(const std::string& s, int size, align_t align, double x, double y);
inline plot_object latex(const std::string& s, double x, double y) {
  return latex(s, 18, CENTER, x, y);
}
void move_text(text_object& t, point p);
plot_object box(double x0, double y0, double x1, double y1);
plot_object color(double r, double g, double b);
plot_object axis(double x0, double y0);
plot_object points_of_list(std::vector<point> l);
plot_object lines_of_list(std::vector<point> l);
plot_object poly_of_list(std::vector<point> l);

// Default step: (x1 - x0) / fwidth, read at the time of the call. Samples come out from the
// largest x down to x0. Arguments with which the sampling could not end (a step that is not
// a positive finite number, a bound that is not finite) give the single sample at x0 when
// x0 <= x1 and both bounds are finite, else nothing; sampling also stops once adding the
// step no longer moves x.
std::vector<point> point_list(const std::function<double(double)>& f, double x0, double x1,
                              std::optional<double> step = std::nullopt);
plot_object line_plot_f(const std::function<double(double)>& f, double x0, double x1,
                        std::optional<double> step = std::nullopt);
plot_object point_plot_f(const std::function<double(double)>& f, double x0, double x1,
                         std::optional<double> step = std::nullopt);
plot_object adapt_plot(const std::function<double(double)>& f, double x0, double x1,
                       std::optional<double> step = std::nullopt);
// Splits a polyline into the runs inside v, each started or ended on the border where it
// enters or leaves. A segment with a non-finite end point has no crossing: the run simply
// starts or stops at its inside point.
std::vector<std::vector<point>> lines_crop(const std::vector<point>& points, const view_t& v);

bool has_anim(const plot_object& o);
bool has_pause(const plot_object& o);
std::optional<view_t> maxview(const plot_object& o);

std::vector<point> rescale_list(const std::vector<point>& points, const std::optional<view_t>& v,
                                const bbox_t& bb);
point draw_of_point(const point& p, const std::optional<view_t>& v, const bbox_t& bb);
std::pair<double, double> point_of_pixel(std::pair<int, int> wh, const std::optional<view_t>& v);

// The rounding rule of axis spacings: the smallest of 5 x 10^k and 10^(k+1) not below |d|.
double nice(double d);
// Recomputes the axis drawing for the current view when its cache is stale.
const axis_drawing& axis_compute(axis_object& a, const view_t& v);

}  // namespace rudazu
