#include "rudazu/objects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace rudazu {

// ---------------------------------------------------------------- constructors

plot_object view(double x0, double y0, double x1, double y1) {
  return View{std::make_shared<view_t>(view_t{{x0, y0}, {x1, y1}})};
}

static plot_object make_text(const std::string& s, int size, align_t align, double x, double y,
                             bool is_latex) {
  return Text{
      std::make_shared<text_object>(text_object{{x, y}, s, size, align, is_latex, std::nullopt})};
}

plot_object text(const std::string& s, int size, align_t align, double x, double y) {
  return make_text(s, size, align, x, y, false);
}

plot_object latex(const std::string& s, int size, align_t align, double x, double y) {
  return make_text(s, size, align, x, y, true);
}

// The image does not depend on the position, so the cache survives the move.
void move_text(text_object& t, point p) { t.pos = p; }

plot_object box(double x0, double y0, double x1, double y1) {
  return Poly{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
}

plot_object color(double r, double g, double b) { return Color{color_t{r, g, b}}; }

plot_object axis(double x0, double y0) {
  const geometry_t& g = geometry();
  return Axis{std::make_shared<axis_object>(
      axis_object{{x0, y0}, std::nullopt, std::nullopt, {g.width, g.height}})};
}

plot_object points_of_list(std::vector<point> l) { return Points{std::move(l)}; }
plot_object lines_of_list(std::vector<point> l) { return Lines{{std::move(l)}}; }
plot_object poly_of_list(std::vector<point> l) { return Poly{std::move(l)}; }

// ---------------------------------------------------------------- sampling

std::vector<point> point_list(const std::function<double(double)>& f, double x0, double x1,
                              std::optional<double> step) {
  const double s = step ? *step : (x1 - x0) / geometry().fwidth;
  std::vector<point> out;
  if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(s) || s <= 0.0) {
    if (std::isfinite(x0) && std::isfinite(x1) && x0 <= x1) out.push_back({x0, f(x0)});
    return out;
  }
  for (double x = x0; x <= x1;) {
    out.push_back({x, f(x)});
    const double next = x + s;
    if (next <= x) break;  // the step is lost in rounding at this magnitude
    x = next;
  }
  // Samples were taken upward; callers get them from the largest x down.
  std::reverse(out.begin(), out.end());
  return out;
}

plot_object line_plot_f(const std::function<double(double)>& f, double x0, double x1,
                        std::optional<double> step) {
  return Lines{{point_list(f, x0, x1, step)}};
}

plot_object point_plot_f(const std::function<double(double)>& f, double x0, double x1,
                         std::optional<double> step) {
  return Points{point_list(f, x0, x1, step)};
}

plot_object adapt_plot(const std::function<double(double)>& f, double x0, double x1,
                       std::optional<double> step) {
  auto samples = std::make_shared<const std::vector<point>>(point_list(f, x0, x1, step));
  return Adapt{std::make_shared<adapt_cache>(),
               [samples](const std::optional<view_t>& v) -> plot_object {
                 if (!v) return Lines{{*samples}};
                 return Lines{lines_crop(*samples, *v)};
               }};
}

// ---------------------------------------------------------------- cropping

static bool inside(const point& p, const view_t& v) {
  return (v.p1.x - v.p0.x) * (p.x - v.p0.x) >= 0 && (v.p0.x - v.p1.x) * (p.x - v.p1.x) >= 0 &&
         (v.p1.y - v.p0.y) * (p.y - v.p0.y) >= 0 && (v.p0.y - v.p1.y) * (p.y - v.p1.y) >= 0;
}

static bool finite(const point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Where q-p meets one side a-b, when both segments reach the meeting point within tol of
// their parameter range.
static std::optional<point> side_crossing(const point& q, const point& p, const point& a,
                                          const point& b, double tol, bool report_parallel) {
  const double dx = p.x - q.x, dy = p.y - q.y;
  const double ex = b.x - a.x, ey = b.y - a.y;
  const double det = ex * dy - dx * ey;
  if (det == 0.0) {
    if (report_parallel) std::puts("Bof");
    return std::nullopt;
  }
  const double rx = a.x - q.x, ry = a.y - q.y;
  const double t = (ex * ry - rx * ey) / det;
  const double u = (dx * ry - dy * rx) / det;
  if (!(t >= -tol && t <= 1.0 + tol && u >= -tol && u <= 1.0 + tol)) return std::nullopt;
  const double uc = std::clamp(u, 0.0, 1.0);
  // Taken on the side so that the point lies exactly on a horizontal or vertical border.
  return point{a.x + uc * ex, a.y + uc * ey};
}

static point border_crossing(const point& q, const point& p, const view_t& v) {
  const point corners[5] = {v.p0, {v.p1.x, v.p0.y}, v.p1, {v.p0.x, v.p1.y}, v.p0};
  for (int i = 0; i < 4; ++i)
    if (auto c = side_crossing(q, p, corners[i], corners[i + 1], 0.0, true)) return *c;
  // One end inside and the other outside always cross the border; only rounding at a
  // corner or on the border itself can put the parameters a hair outside [0, 1].
  constexpr double tol = 1e-9;
  for (int i = 0; i < 4; ++i)
    if (auto c = side_crossing(q, p, corners[i], corners[i + 1], tol, false)) return *c;
  throw Empty_Intersection();
}

std::vector<std::vector<point>> lines_crop(const std::vector<point>& points, const view_t& v) {
  std::vector<std::vector<point>> runs;
  std::vector<point> run;
  const point* q = nullptr;
  for (const point& p : points) {
    if (inside(p, v)) {
      if (run.empty() && q && finite(*q)) run.push_back(border_crossing(*q, p, v));
      run.push_back(p);
    } else if (!run.empty()) {
      if (finite(p)) run.push_back(border_crossing(*q, p, v));
      runs.push_back(std::move(run));
      run.clear();
    }
    q = &p;
  }
  if (!run.empty()) runs.push_back(std::move(run));
  // Runs are handed out last first, each from its end back to its start.
  for (auto& r : runs) std::reverse(r.begin(), r.end());
  std::reverse(runs.begin(), runs.end());
  return runs;
}

// ---------------------------------------------------------------- queries

bool has_anim(const plot_object& o) {
  if (std::holds_alternative<Move3d>(o.v) || std::holds_alternative<User>(o.v)) return true;
  if (const auto* s = std::get_if<Sheet>(&o.v))
    return std::any_of(s->objects.begin(), s->objects.end(), has_anim);
  return false;
}

bool has_pause(const plot_object& o) {
  if (std::holds_alternative<Pause>(o.v) || std::holds_alternative<Freeze>(o.v)) return true;
  if (const auto* s = std::get_if<Sheet>(&o.v))
    return std::any_of(s->objects.begin(), s->objects.end(), has_pause);
  return false;
}

namespace {

struct extent {
  bool any = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  void add(const point& p) {
    if (!any) {
      x0 = x1 = p.x;
      y0 = y1 = p.y;
      any = true;
      return;
    }
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  std::optional<view_t> result() const {
    if (!any) return std::nullopt;
    return view_t{{x0, y0}, {x1, y1}};
  }
};

view_t around(const point& c) { return {{c.x - 1.0, c.y - 1.0}, {c.x + 1.0, c.y + 1.0}}; }

}  // namespace

std::optional<view_t> maxview(const plot_object& o) {
  extent e;
  if (const auto* p = std::get_if<Points>(&o.v)) {
    for (const point& q : p->points) e.add(q);
    return e.result();
  }
  if (const auto* p = std::get_if<Poly>(&o.v)) {
    for (const point& q : p->points) e.add(q);
    return e.result();
  }
  if (const auto* l = std::get_if<Lines>(&o.v)) {
    for (const auto& line : l->lines)
      for (const point& q : line) e.add(q);
    return e.result();
  }
  if (const auto* v = std::get_if<View>(&o.v)) return *v->view;
  if (const auto* a = std::get_if<Axis>(&o.v)) return around(a->axis->origin);
  if (const auto* t = std::get_if<Text>(&o.v)) return around(t->text->pos);
  if (const auto* a = std::get_if<Adapt>(&o.v)) return maxview(a->function(std::nullopt));
  return std::nullopt;
}

// ---------------------------------------------------------------- mapping

namespace {

// The affine map from a view to a device box. A view of zero width or height centres its
// single coordinate value on -0.5 so that something is still drawn.
struct mapping {
  double ox, sx, oy, sy, bx0, by0;
  mapping(const view_t& v, const bbox_t& bb) : bx0(bb.x0), by0(bb.y0) {
    if (v.p1.x == v.p0.x) {
      ox = -0.5;
      sx = bb.x1 - bb.x0;
    } else {
      ox = v.p0.x;
      sx = (bb.x1 - bb.x0) / (v.p1.x - v.p0.x);
    }
    if (v.p1.y == v.p0.y) {
      oy = -0.5;
      sy = bb.y1 - bb.y0;
    } else {
      oy = v.p0.y;
      sy = (bb.y1 - bb.y0) / (v.p1.y - v.p0.y);
    }
  }
  point operator()(const point& p) const { return {bx0 + (p.x - ox) * sx, by0 + (p.y - oy) * sy}; }
};

}  // namespace

std::vector<point> rescale_list(const std::vector<point>& points, const std::optional<view_t>& v,
                                const bbox_t& bb) {
  if (!v) {
    if (!points.empty()) throw View_expected();
    std::puts("Warning: no view provided for rescale_list");
    return {};
  }
  const mapping m(*v, bb);
  std::vector<point> out;
  out.reserve(points.size());
  for (auto it = points.rbegin(); it != points.rend(); ++it) out.push_back(m(*it));
  return out;
}

// Called for every text of every frame: maps the point directly instead of going through
// a one-element list.
point draw_of_point(const point& p, const std::optional<view_t>& v, const bbox_t& bb) {
  if (!v) throw View_expected();
  return mapping(*v, bb)(p);
}

std::pair<double, double> point_of_pixel(std::pair<int, int> wh, const std::optional<view_t>& v) {
  if (!v) throw View_expected();
  return {wh.first * (v->p1.x - v->p0.x) / geometry().fwidth,
          wh.second * (v->p1.y - v->p0.y) / geometry().fheight};
}

// ---------------------------------------------------------------- axes

double nice(double d) {
  if (d == 0.0) throw Division_by_zero();
  const double e = std::log10(std::fabs(d));
  const double k = std::floor(e);
  const double r = e - k > std::log10(5.0) ? std::pow(10.0, k + 1) : 5.0 * std::pow(10.0, k);
  return d < 0 ? -r : r;
}

namespace {

// Multiples n * spacing from the first one past `from`, while within `reach` of `from`.
// n is a double because floor(from / spacing) need not fit an int; the loop stops if n
// can no longer be advanced.
template <class F>
void for_multiples(double from, double spacing, double reach, F&& emit) {
  double n = std::floor(from / spacing) + 1.0;
  while (std::fabs(n * spacing - from) <= reach) {
    emit(n * spacing);
    const double next = n + 1.0;
    if (next == n) break;
    n = next;
  }
}

std::string label_text(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", value + 0.0);  // + 0.0 turns -0 into 0
  return buf;
}

}  // namespace

const axis_drawing& axis_compute(axis_object& a, const view_t& v) {
  const std::pair<int, int> window{geometry().width, geometry().height};
  if (!render().refresh_flag && a.view && *a.view == v && a.window == window && a.drawing)
    return *a.drawing;
  a.view = v;
  a.window = window;

  const double ox = a.origin.x, oy = a.origin.y;
  const point p0 = v.p0, p1 = v.p1;
  const auto [dx18, dy18] = point_of_pixel({iscale(18), iscale(18)}, v);
  // Plain variables, not structured bindings: the lambdas below capture them.
  const std::pair<double, double> px4 = point_of_pixel({iscale(4), iscale(4)}, v);
  const double dx4 = px4.first, dy4 = px4.second;

  const double xt = nice(dx18), yt = nice(dy18);
  const double xl = nice(1.7 * dx18), yl = nice(1.2 * dy18);

  axis_drawing d;
  auto seg = [&d](point a0, point a1) {
    d.segments.push_back(a0);
    d.segments.push_back(a1);
  };

  for_multiples(p0.x, xt, std::fabs(p1.x - p0.x - dx4), [&](double x) {
    seg({x, oy - dy4}, {x, oy + dy4});
  });
  for_multiples(p0.y, yt, std::fabs(p1.y - p0.y - dy4), [&](double y) {
    seg({ox - dx4, y}, {ox + dx4, y});
  });

  seg({p0.x, oy}, {p1.x, oy});
  seg({ox, p0.y}, {ox, p1.y});

  const double X = std::max(p0.x, p1.x), Y = std::max(p0.y, p1.y);
  const double ax = std::fabs(dx4), ay = std::fabs(dy4);
  seg({X - ax, oy + ay}, {X, oy});
  seg({X - ax, oy - ay}, {X, oy});
  seg({ox - ax, Y - ay}, {ox, Y});
  seg({ox + ax, Y - ay}, {ox, Y});

  // Numbers go below the horizontal axis and left of the vertical one, unless that would
  // push them out of the view.
  const double label_y = oy - 3.0 * dy4 > p0.y ? oy - 2.5 * dy4 : oy + 2.5 * dy4;
  const bool room_left = ox - 4.0 * dx4 > p0.x;
  const double label_x = room_left ? ox - 1.5 * dx4 : ox + 1.5 * dx4;
  const align_t vertical_align = room_left ? RIGHT : LEFT;

  for_multiples(p0.x, xl, std::fabs(p1.x - p0.x), [&](double x) {
    d.labels.push_back(text_object{{x, label_y}, label_text(x), 10, CENTER, false, std::nullopt});
  });
  for_multiples(p0.y, yl, std::fabs(p1.y - p0.y), [&](double y) {
    d.labels.push_back(
        text_object{{label_x, y}, label_text(y), 10, vertical_align, false, std::nullopt});
  });

  a.drawing = std::move(d);
  return *a.drawing;
}

}  // namespace rudazu
