#include "experiment/figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "failure.h"
#include "stats.h"

namespace experiment {

using rizuze::HealthState;
using rudazu::color_t;
using rudazu::plot_object;
using rudazu::point;

namespace {

constexpr color_t ink{0.15, 0.15, 0.15};       // frame, ticks, labels, titles
constexpr color_t note_ink{0.38, 0.38, 0.38};  // subtitles
constexpr color_t grid_ink{0.90, 0.90, 0.90};  // grid lines behind the curves

// Text sizes, pixels.
constexpr int title_size = 16, subtitle_size = 11, name_size = 12, label_size = 11;
// Room around the plotting area, pixels; the right margin grows with the legend's labels.
constexpr int left_margin = 78, top_margin = 78, bottom_margin = 58, min_right_margin = 150;
// Legend geometry, pixels from the plotting area's right edge and top.
constexpr double legend_gap = 20, sample_width = 28, legend_row = 22;
// Least distance between two numbered ticks, pixels.
constexpr double min_x_label_gap = 52, min_y_label_gap = 38;

constexpr std::array<color_t, 8> state_palette = {{
    {0.12, 0.47, 0.71},  // Healthy: blue
    {0.58, 0.40, 0.74},  // Latent: purple
    {1.00, 0.50, 0.05},  // Carrier: orange
    {0.84, 0.15, 0.16},  // Sick: red
    {0.55, 0.34, 0.29},  // Critical: brown
    {0.17, 0.63, 0.17},  // Recovered: green
    {0.09, 0.75, 0.81},  // Dormant: cyan
    {0.20, 0.20, 0.20},  // Dead: near black
}};

constexpr std::array<color_t, 10> set_palette = {{
    {0.12, 0.47, 0.71},
    {1.00, 0.50, 0.05},
    {0.17, 0.63, 0.17},
    {0.84, 0.15, 0.16},
    {0.58, 0.40, 0.74},
    {0.55, 0.34, 0.29},
    {0.89, 0.47, 0.76},
    {0.50, 0.50, 0.50},
    {0.74, 0.74, 0.13},
    {0.09, 0.75, 0.81},
}};

void check_band(const Band& b, const std::string& what) {
  if (b.p05.size() != b.mean.size() || b.p95.size() != b.mean.size())
    throw rizuze::Failure("the band of " + what + " has " + std::to_string(b.mean.size()) +
                          " means but " + std::to_string(b.p05.size()) + " p05 and " +
                          std::to_string(b.p95.size()) + " p95");
  for (const auto* v : {&b.mean, &b.p05, &b.p95})
    for (double x : *v)
      if (!std::isfinite(x)) throw rizuze::Failure("the band of " + what + " is not finite");
}

// The least step of the 1, 2, 5 series (and at least 1 where the values are whole, as days
// and persons are) that puts min_gap pixels between ticks when `range` spans `pixels`.
double tick_step(double range, double pixels, double min_gap, bool whole = true) {
  const double least = range * min_gap / pixels;
  double decade = 1;
  if (!whole && least > 0) decade = std::pow(10.0, std::floor(std::log10(least)));
  for (;; decade *= 10)
    for (double m : {1.0, 2.0, 5.0})
      if (m * decade >= least) return m * decade;
}

std::string number(double v, bool whole = true) {
  char buf[32];
  std::snprintf(buf, sizeof buf, whole ? "%.0f" : "%.6g", v);
  return buf;
}

// An estimate of a text's width in DejaVu Sans, for sizing the legend's margin.
double text_width(const std::string& s, int size) {
  std::size_t chars = 0;
  for (unsigned char c : s) chars += (c & 0xC0) != 0x80;
  return 0.62 * size * static_cast<double>(chars);
}

// One figure's layout: the page, the view of the plotting area, and where page pixels
// (counted from the top-left corner) fall in the view's coordinates.
struct Layout {
  rudazu::page page;
  rudazu::view_t view;
  double days, top;  // the view's right and top edges
  double x_step, y_step;
  std::string x_name = "Day", y_name = "Persons";
  bool whole_y = true;  // the values are counts: numbered ticks are whole

  double area_width() const { return page.width - page.left_margin - page.right_margin; }
  double area_height() const { return page.height - page.top_margin - page.bottom_margin; }
  double wx(double px) const { return (px - page.left_margin) * days / area_width(); }
  double wy(double py) const {
    return (page.height - page.bottom_margin - py) * top / area_height();
  }
  point at(double px, double py) const { return {wx(px), wy(py)}; }
  // Where a point of the view falls on the page, in pixels from the top-left corner.
  double px(double x) const { return page.left_margin + x * area_width() / days; }
  double py(double y) const { return page.height - page.bottom_margin - y * area_height() / top; }
  double right() const { return page.width - page.right_margin; }
  double bottom() const { return page.height - page.bottom_margin; }
};

struct LegendEntry {
  color_t color;
  bool line, band;  // what the sample shows
  std::string text;
  bool dots = false;  // the sample is a dot, as observed values are drawn
};

Layout make_layout(std::size_t points, double ymax, const std::vector<LegendEntry>& legend,
                   bool whole_y = true) {
  Layout l;
  l.whole_y = whole_y;
  double widest = 0;
  for (const auto& e : legend) widest = std::max(widest, text_width(e.text, label_size));
  l.page = rudazu::page{figure_width, figure_height};
  l.page.left_margin = left_margin;
  l.page.top_margin = top_margin;
  l.page.bottom_margin = bottom_margin;
  l.page.right_margin = static_cast<int>(std::clamp(legend_gap + sample_width + 8 + widest + 16,
                                                    double(min_right_margin), figure_width / 2.0));
  // A single day still gets an axis of one day's length.
  l.days = points > 1 ? double(points - 1) : 1.0;
  l.x_step = tick_step(l.days, l.area_width(), min_x_label_gap);
  const double y = ymax > 0 ? ymax : 1.0;
  l.y_step = tick_step(y, l.area_height(), min_y_label_gap, whole_y);
  // Some headroom above the highest curve, up to the next numbered tick.
  l.top = std::ceil(y * 1.03 / l.y_step) * l.y_step;
  l.view = {{0, 0}, {l.days, l.top}};
  return l;
}

plot_object lines(std::vector<point> pts) { return rudazu::Lines{{std::move(pts)}}; }

// A square dot of 5 pixels around each point of the view: a value observed, or tried.
void add_dots(std::vector<plot_object>& out, const Layout& l, const std::vector<point>& pts) {
  constexpr double r = 2.5;
  for (const point& p : pts) {
    const double x = l.px(p.x), y = l.py(p.y);
    out.push_back(rudazu::box(l.wx(x - r), l.wy(y + r), l.wx(x + r), l.wy(y - r)));
  }
}

plot_object mean_curve(const Band& b) {
  std::vector<point> pts;
  pts.reserve(b.mean.size());
  for (std::size_t d = 0; d < b.mean.size(); ++d) pts.push_back({double(d), b.mean[d]});
  return lines(std::move(pts));
}

// The p95 curve forth and the p05 curve back, as one polygon.
plot_object band_polygon(const Band& b) {
  std::vector<point> pts;
  pts.reserve(2 * b.mean.size());
  for (std::size_t d = 0; d < b.p95.size(); ++d) pts.push_back({double(d), b.p95[d]});
  for (std::size_t d = b.p05.size(); d-- > 0;) pts.push_back({double(d), b.p05[d]});
  return rudazu::Poly{std::move(pts)};
}

void add_grid(std::vector<plot_object>& out, const Layout& l) {
  out.emplace_back(rudazu::Color{grid_ink});
  std::vector<std::vector<point>> grid;
  for (double x = l.x_step; x < l.days; x += l.x_step) grid.push_back({{x, 0}, {x, l.top}});
  for (double y = l.y_step; y < l.top; y += l.y_step) grid.push_back({{0, y}, {l.days, y}});
  out.emplace_back(rudazu::Lines{std::move(grid)});
}

// The frame of the plotting area, ticks outwards with their numbers, and the axis names.
void add_axes(std::vector<plot_object>& out, const Layout& l) {
  out.emplace_back(rudazu::Color{ink});
  out.push_back(lines({{0, 0}, {l.days, 0}, {l.days, l.top}, {0, l.top}, {0, 0}}));
  const double tick = 5;  // pixels
  const double left = l.page.left_margin, bottom = l.bottom();
  std::vector<std::vector<point>> ticks;
  for (double x = 0; x <= l.days + 1e-9; x += l.x_step) {
    ticks.push_back({{x, 0}, {x, l.wy(bottom + tick)}});
    out.push_back(rudazu::text(number(x), label_size, rudazu::CENTER, x, l.wy(bottom + 16)));
  }
  for (double y = 0; y <= l.top + 1e-9; y += l.y_step) {
    ticks.push_back({{0, y}, {l.wx(left - tick), y}});
    out.push_back(rudazu::text(number(y, l.whole_y), label_size, rudazu::RIGHT, l.wx(left - 8), y));
  }
  out.emplace_back(rudazu::Lines{std::move(ticks)});
  const point day = l.at(left + l.area_width() / 2, bottom + 40);
  out.push_back(rudazu::text(l.x_name, name_size, rudazu::CENTER, day.x, day.y));
  const point persons = l.at(left - 8, l.page.top_margin - 16);
  out.push_back(rudazu::text(l.y_name, name_size, rudazu::LEFT, persons.x, persons.y));
}

void add_titles(std::vector<plot_object>& out, const Layout& l, const std::string& title,
                const std::string& subtitle) {
  const double centre = l.page.left_margin + l.area_width() / 2;
  out.emplace_back(rudazu::Color{ink});
  const point t = l.at(centre, 20);
  out.push_back(rudazu::text(title, title_size, rudazu::CENTER, t.x, t.y));
  out.emplace_back(rudazu::Color{note_ink});
  const point s = l.at(centre, 42);
  out.push_back(rudazu::text(subtitle, subtitle_size, rudazu::CENTER, s.x, s.y));
}

// Right of the plotting area, so that it never covers a curve.
void add_legend(std::vector<plot_object>& out, const Layout& l,
                const std::vector<LegendEntry>& entries) {
  const double x0 = l.right() + legend_gap, x1 = x0 + sample_width;
  // Rows close up when there are many entries, so that all of them stay on the page.
  const double room = l.page.height - l.page.top_margin - 20;
  const double row = std::min(legend_row, room / std::max<double>(1, entries.size()));
  double y = l.page.top_margin + 10;
  for (const auto& e : entries) {
    if (e.band) {
      out.emplace_back(rudazu::Color{band_color(e.color)});
      const point a = l.at(x0, y - 6), b = l.at(x1, y + 6);
      out.push_back(rudazu::box(a.x, a.y, b.x, b.y));
    }
    if (e.line) {
      out.emplace_back(rudazu::Color{e.color});
      out.push_back(lines({l.at(x0, y), l.at(x1, y)}));
    }
    if (e.dots) {
      out.emplace_back(rudazu::Color{e.color});
      add_dots(out, l, {l.at((x0 + x1) / 2, y)});
    }
    out.emplace_back(rudazu::Color{ink});
    const point t = l.at(x1 + 8, y);
    out.push_back(rudazu::text(e.text, label_size, rudazu::LEFT, t.x, t.y));
    y += row;
  }
}

double highest(const std::vector<double>& v) {
  double m = 0;
  for (double x : v) m = std::max(m, x);
  return m;
}

double highest(const Band& b) { return std::max(highest(b.mean), highest(b.p95)); }

std::string set_title(const std::string& what, const SetCurves& s) {
  std::string t = what + ", set " + std::to_string(s.set);
  if (!s.label.empty()) t += " (" + s.label + ")";
  return t;
}

const std::string band_note = "line: mean of the replicates; band: their 5th to 95th percentile";

// Bands first, so that no band hides a curve; then the curves, the frame and the texts.
Figure assemble(const Layout& l, const std::vector<std::pair<const Band*, color_t>>& curves,
                bool bands, const std::string& title, const std::string& subtitle,
                const std::vector<LegendEntry>& legend) {
  Figure f;
  f.page = l.page;
  f.objects.push_back(rudazu::View{std::make_shared<rudazu::view_t>(l.view)});
  add_grid(f.objects, l);
  if (bands)
    for (const auto& [band, c] : curves) {
      f.objects.emplace_back(rudazu::Color{band_color(c)});
      f.objects.push_back(band_polygon(*band));
    }
  for (const auto& [band, c] : curves) {
    f.objects.emplace_back(rudazu::Color{c});
    f.objects.push_back(mean_curve(*band));
  }
  add_axes(f.objects, l);
  add_titles(f.objects, l, title, subtitle);
  add_legend(f.objects, l, legend);
  return f;
}

void write(const std::filesystem::path& dir, const std::string& name, const Figure& f) {
  const std::filesystem::path folder = dir / "figures";
  std::filesystem::create_directories(folder);
  rudazu::write_figure((folder / name).string(), f.objects, f.page);
}

}  // namespace

color_t state_color(HealthState s) { return state_palette.at(static_cast<std::size_t>(s)); }

color_t set_color(int set) {
  const int n = static_cast<int>(set_palette.size());
  return set_palette[static_cast<std::size_t>(((set - 1) % n + n) % n)];
}

color_t band_color(color_t c) {
  constexpr double towards_white = 0.72;
  auto mix = [](double x) { return x + (1.0 - x) * towards_white; };
  return {mix(c.r), mix(c.g), mix(c.b)};
}

Figure infected_figure(const SetCurves& s) {
  check_band(s.infected, "infected persons");
  const std::vector<LegendEntry> legend{{infected_color, true, false, "mean"},
                                        {infected_color, false, true, "5th–95th percentile"}};
  const Layout l = make_layout(s.infected.mean.size(), highest(s.infected), legend);
  return assemble(l, {{&s.infected, infected_color}}, true, set_title("Infected persons", s),
                  "Latent + Carrier + Sick + Critical; " + band_note, legend);
}

Figure states_figure(const SetCurves& s) {
  std::vector<std::pair<const Band*, color_t>> curves;
  std::vector<LegendEntry> legend;
  double ymax = 0;
  std::size_t points = 0;
  for (HealthState st : stats::all_fields) {
    const Band& b = s.states[static_cast<std::size_t>(st)];
    check_band(b, stats::field_to_string(st));
    curves.push_back({&b, state_color(st)});
    legend.push_back({state_color(st), true, true, stats::field_to_string(st)});
    ymax = std::max(ymax, highest(b));
    points = std::max(points, b.mean.size());
  }
  const Layout l = make_layout(points, ymax, legend);
  return assemble(l, curves, true, set_title("Persons by health state", s), band_note, legend);
}

Figure sweep_figure(const std::vector<SetCurves>& sets) {
  if (sets.empty()) throw rizuze::Failure("a sweep figure needs at least one set");
  std::vector<std::pair<const Band*, color_t>> curves;
  std::vector<LegendEntry> legend;
  double ymax = 0;
  std::size_t points = 0;
  for (const SetCurves& s : sets) {
    check_band(s.infected, "infected persons of set " + std::to_string(s.set));
    curves.push_back({&s.infected, set_color(s.set)});
    legend.push_back({set_color(s.set), true, false,
                      s.label.empty() ? "set " + std::to_string(s.set) : s.label});
    ymax = std::max(ymax, highest(s.infected.mean));
    points = std::max(points, s.infected.mean.size());
  }
  const Layout l = make_layout(points, ymax, legend);
  return assemble(l, curves, false, "Infected persons across the sweep",
                  "Latent + Carrier + Sick + Critical; mean of the replicates of each set", legend);
}

Figure course_figure(const std::vector<stats::Stat>& daily, const std::string& title) {
  std::array<Band, stats::field_count> bands;
  double ymax = 0;
  for (const stats::Stat& day : daily)
    for (std::size_t k = 0; k < bands.size(); ++k) {
      const auto v = static_cast<double>(day[k]);
      bands[k].mean.push_back(v);
      ymax = std::max(ymax, v);
    }
  std::vector<std::pair<const Band*, color_t>> curves;
  std::vector<LegendEntry> legend;
  for (HealthState st : stats::all_fields) {
    curves.push_back({&bands[static_cast<std::size_t>(st)], state_color(st)});
    legend.push_back({state_color(st), true, false, stats::field_to_string(st)});
  }
  const Layout l = make_layout(daily.size(), ymax, legend);
  return assemble(l, curves, false, title, "persons in each state at every whole day", legend);
}

void write_set_figures(const std::filesystem::path& dir, const SetCurves& s) {
  const std::string stem = "set-" + std::to_string(s.set);
  write(dir, stem + "-infected.png", infected_figure(s));
  write(dir, stem + "-states.png", states_figure(s));
}

void write_sweep_figure(const std::filesystem::path& dir, const std::vector<SetCurves>& sets) {
  write(dir, "sweep-infected.png", sweep_figure(sets));
}

SetCurves curves_of(const SetSummary& s) {
  SetCurves c;
  c.set = s.set->number;
  c.label = s.set->label();
  const auto add = [](Band& b, const Spread& x) {
    b.mean.push_back(x.mean);
    b.p05.push_back(x.p05);
    b.p95.push_back(x.p95);
  };
  for (const DaySpread& day : s.days) {
    add(c.infected, day.infected);
    for (std::size_t k = 0; k < c.states.size(); ++k) add(c.states[k], day.states[k]);
  }
  return c;
}

Figure fit_panel(const std::string& column, color_t c, const Band& model,
                 const std::vector<double>& days, const std::vector<double>& values,
                 const std::string& subtitle) {
  check_band(model, column);
  const std::vector<LegendEntry> legend{{c, true, false, "model: mean"},
                                        {c, false, true, "model: 5th–95th percentile"},
                                        {ink, false, false, "data", true}};
  const Layout l =
      make_layout(model.mean.size(), std::max(highest(model), highest(values)), legend);
  Figure f = assemble(l, {{&model, c}}, true, column, subtitle, legend);
  std::vector<point> observed;
  for (std::size_t k = 0; k < days.size() && k < values.size(); ++k)
    observed.push_back({days[k], values[k]});
  f.objects.emplace_back(rudazu::Color{ink});
  add_dots(f.objects, l, observed);
  return f;
}

Figure progress_figure(const std::vector<double>& mismatches) {
  if (mismatches.empty()) throw rizuze::Failure("a progress figure needs at least one trial");
  Band best;
  std::vector<point> tried;
  double lowest = mismatches.front();
  for (std::size_t k = 0; k < mismatches.size(); ++k) {
    lowest = std::min(lowest, mismatches[k]);
    best.mean.push_back(lowest);
    tried.push_back({double(k), mismatches[k]});
  }
  best.p05 = best.p95 = best.mean;
  const std::vector<LegendEntry> legend{{note_ink, false, false, "trial", true},
                                        {infected_color, true, false, "best so far"}};
  Layout l = make_layout(mismatches.size(), highest(mismatches), legend, false);
  l.x_name = "Trial";
  l.y_name = "Mismatch";
  Figure f = assemble(l, {{&best, infected_color}}, false, "Calibration progress",
                      "the mismatch of each trial, and the least one so far", legend);
  f.objects.emplace_back(rudazu::Color{note_ink});
  add_dots(f.objects, l, tried);
  return f;
}

}  // namespace experiment
