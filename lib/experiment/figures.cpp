#include "experiment/figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <variant>

#include "experiment/measures.h"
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
// The colour bar: its width, its ticks' length, and its top and bottom below the top
// margin and above the bottom one, pixels.
constexpr double bar_width = 14, bar_tick = 4, bar_top = 30, bar_bottom = 40;
// The side of the marker of a single day's value, pixels.
constexpr double marker_side = 8;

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

// Samples of a sequential scale (dark blue, teal, green) at equal steps, short of its
// light yellow end, which a thin line on white would hardly show.
constexpr std::array<color_t, 9> scale_samples = {{
    {0.267, 0.005, 0.329},
    {0.283, 0.141, 0.458},
    {0.254, 0.265, 0.530},
    {0.207, 0.372, 0.553},
    {0.164, 0.471, 0.558},
    {0.128, 0.567, 0.551},
    {0.135, 0.659, 0.518},
    {0.267, 0.749, 0.441},
    {0.478, 0.821, 0.318},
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

// The least step of the 1, 2, 5 series (and at least 1: days and persons are whole) that
// puts min_gap pixels between ticks when `range` spans `pixels`.
double tick_step(double range, double pixels, double min_gap) {
  const double least = range * min_gap / pixels;
  for (double decade = 1;; decade *= 10)
    for (double m : {1.0, 2.0, 5.0})
      if (m * decade >= least) return m * decade;
}

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

// The step of the 1, 2, 5 series, fractions included, that puts at most `most` + 1 ticks
// on `range`.
double scale_step(double range, int most) {
  const double least = range / most;
  double step = std::pow(10.0, std::floor(std::log10(least)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * step >= least * (1 - 1e-9)) return m * step;
  return 10 * step;
}

// A value on the colour bar, with no more digits than the step of its ticks needs.
std::string scale_number(double v, double step) {
  const int decimals = std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 6);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string text = buf;
  if (text == "-0" || text.find_first_not_of("-0.") == std::string::npos) text = "0";
  return text;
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
  double first = 0;  // the view's left edge: 0, or half a day before a single day
  double days, top;  // the view's right and top edges
  double x_step, y_step;

  double area_width() const { return page.width - page.left_margin - page.right_margin; }
  double area_height() const { return page.height - page.top_margin - page.bottom_margin; }
  double wx(double px) const {
    return first + (px - page.left_margin) * (days - first) / area_width();
  }
  double wy(double py) const {
    return (page.height - page.bottom_margin - py) * top / area_height();
  }
  point at(double px, double py) const { return {wx(px), wy(py)}; }
  double right() const { return page.width - page.right_margin; }
  double bottom() const { return page.height - page.bottom_margin; }
};

struct LegendEntry {
  color_t color;
  bool line, band;  // what the sample shows
  std::string text;
};

// Right of the plotting area stands a key: a column of samples `sample` pixels wide, and
// texts 8 pixels further whose widest is `widest` pixels.
Layout make_layout(std::size_t points, double ymax, double sample, double widest) {
  Layout l;
  l.page = rudazu::page{figure_width, figure_height};
  l.page.left_margin = left_margin;
  l.page.top_margin = top_margin;
  l.page.bottom_margin = bottom_margin;
  l.page.right_margin = static_cast<int>(std::clamp(legend_gap + sample + 8 + widest + 16,
                                                    double(min_right_margin), figure_width / 2.0));
  // A single day still gets an axis of one day's length, with the day in its middle.
  l.days = points > 1 ? double(points - 1) : points == 1 ? 0.5 : 1.0;
  l.first = points == 1 ? -0.5 : 0.0;
  l.x_step = tick_step(l.days - l.first, l.area_width(), min_x_label_gap);
  const double y = ymax > 0 ? ymax : 1.0;
  l.y_step = tick_step(y, l.area_height(), min_y_label_gap);
  // Some headroom above the highest curve, up to the next numbered tick.
  l.top = std::ceil(y * 1.03 / l.y_step) * l.y_step;
  l.view = {{l.first, 0}, {l.days, l.top}};
  return l;
}

Layout make_layout(std::size_t points, double ymax, const std::vector<LegendEntry>& legend) {
  double widest = 0;
  for (const auto& e : legend) widest = std::max(widest, text_width(e.text, label_size));
  return make_layout(points, ymax, sample_width, widest);
}

plot_object lines(std::vector<point> pts) { return rudazu::Lines{{std::move(pts)}}; }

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

// A square of marker_side pixels around p.
plot_object marker(const Layout& l, point p) {
  const double w = marker_side / 2 * (l.days - l.first) / l.area_width();
  const double h = marker_side / 2 * l.top / l.area_height();
  return rudazu::box(p.x - w, p.y - h, p.x + w, p.y + h);
}

// A single day's band: a bar of a marker's width from p05 to p95.
plot_object single_day_band(const Layout& l, const Band& b) {
  const double w = marker_side / 2 * (l.days - l.first) / l.area_width();
  return rudazu::box(-w, b.p05[0], w, b.p95[0]);
}

// The first day's tick at or after the view's left edge.
double first_tick(const Layout& l) { return std::ceil(l.first / l.x_step) * l.x_step + 0.0; }

void add_grid(std::vector<plot_object>& out, const Layout& l) {
  out.emplace_back(rudazu::Color{grid_ink});
  std::vector<std::vector<point>> grid;
  for (double x = first_tick(l); x < l.days; x += l.x_step)
    if (x > l.first) grid.push_back({{x, 0}, {x, l.top}});
  for (double y = l.y_step; y < l.top; y += l.y_step) grid.push_back({{l.first, y}, {l.days, y}});
  out.emplace_back(rudazu::Lines{std::move(grid)});
}

// The frame of the plotting area, ticks outwards with their numbers, and the axis names.
void add_axes(std::vector<plot_object>& out, const Layout& l) {
  out.emplace_back(rudazu::Color{ink});
  out.push_back(
      lines({{l.first, 0}, {l.days, 0}, {l.days, l.top}, {l.first, l.top}, {l.first, 0}}));
  const double tick = 5;  // pixels
  const double left = l.page.left_margin, bottom = l.bottom();
  std::vector<std::vector<point>> ticks;
  for (double x = first_tick(l); x <= l.days + 1e-9; x += l.x_step) {
    ticks.push_back({{x, 0}, {x, l.wy(bottom + tick)}});
    out.push_back(rudazu::text(number(x), label_size, rudazu::CENTER, x, l.wy(bottom + 16)));
  }
  for (double y = 0; y <= l.top + 1e-9; y += l.y_step) {
    ticks.push_back({{l.first, y}, {l.wx(left - tick), y}});
    out.push_back(rudazu::text(number(y), label_size, rudazu::RIGHT, l.wx(left - 8), y));
  }
  out.emplace_back(rudazu::Lines{std::move(ticks)});
  const point day = l.at(left + l.area_width() / 2, bottom + 40);
  out.push_back(rudazu::text("Day", name_size, rudazu::CENTER, day.x, day.y));
  const point persons = l.at(left - 8, l.page.top_margin - 16);
  out.push_back(rudazu::text("Persons", name_size, rudazu::LEFT, persons.x, persons.y));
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

// The colour of the shading of intervention k.
color_t shading_color(std::size_t k) { return set_palette[(k + 4) % set_palette.size()]; }

// Each intervention's on days as boxes of its tint, in a strip of the plotting area's
// height of its own, so that none hides another; and their legend entries.
void add_shading(std::vector<plot_object>& out, const Layout& l,
                 const std::vector<SetCurves::Shading>& shading) {
  const double n = static_cast<double>(shading.size());
  for (std::size_t k = 0; k < shading.size(); ++k) {
    const std::vector<bool>& on = shading[k].on;
    out.emplace_back(rudazu::Color{band_color(shading_color(k))});
    const double y0 = l.top * static_cast<double>(k) / n,
                 y1 = l.top * static_cast<double>(k + 1) / n;
    for (std::size_t d = 0; d < on.size();) {
      if (!on[d]) {
        ++d;
        continue;
      }
      std::size_t e = d;
      while (e < on.size() && on[e]) ++e;
      // Day d's value holds until the next day: the box ends at e, or the axis.
      out.push_back(rudazu::box(double(d), y0, std::min(double(e), l.days), y1));
      d = e;
    }
  }
}

void add_shading_legend(std::vector<LegendEntry>& legend,
                        const std::vector<SetCurves::Shading>& shading) {
  for (std::size_t k = 0; k < shading.size(); ++k)
    legend.push_back({shading_color(k), false, true, shading[k].name + " on"});
}

// Bands first, so that no band hides a curve; then the curves, the frame and the texts.
Figure assemble(const Layout& l, const std::vector<std::pair<const Band*, color_t>>& curves,
                bool bands, const std::string& title, const std::string& subtitle,
                const std::vector<LegendEntry>& legend,
                const std::vector<SetCurves::Shading>& shading = {}) {
  Figure f;
  f.page = l.page;
  f.objects.push_back(rudazu::View{std::make_shared<rudazu::view_t>(l.view)});
  if (!shading.empty()) add_shading(f.objects, l, shading);
  add_grid(f.objects, l);
  if (bands)
    for (const auto& [band, c] : curves) {
      f.objects.emplace_back(rudazu::Color{band_color(c)});
      f.objects.push_back(band->mean.size() == 1 ? single_day_band(l, *band) : band_polygon(*band));
    }
  for (const auto& [band, c] : curves) {
    f.objects.emplace_back(rudazu::Color{c});
    // A line through one point draws nothing.
    f.objects.push_back(band->mean.size() == 1 ? marker(l, {0, band->mean[0]}) : mean_curve(*band));
  }
  add_axes(f.objects, l);
  add_titles(f.objects, l, title, subtitle);
  add_legend(f.objects, l, legend);
  return f;
}

// The colour bar of a sequential scale from `low` (its bottom) to `high`, right of the
// plotting area, under its name.
void add_color_bar(std::vector<plot_object>& out, const Layout& l, const std::string& name,
                   double low, double high) {
  const double x0 = l.right() + legend_gap, x1 = x0 + bar_width;
  const double top = l.page.top_margin + bar_top, bottom = l.bottom() - bar_bottom;
  constexpr int shades = 128;
  for (int k = 0; k < shades; ++k) {
    out.emplace_back(rudazu::Color{scale_color((k + 0.5) / shades)});
    const point a = l.at(x0, bottom - (bottom - top) * k / shades);
    const point b = l.at(x1, bottom - (bottom - top) * (k + 1) / shades);
    out.push_back(rudazu::box(a.x, a.y, b.x, b.y));
  }
  out.emplace_back(rudazu::Color{ink});
  out.push_back(
      lines({l.at(x0, bottom), l.at(x1, bottom), l.at(x1, top), l.at(x0, top), l.at(x0, bottom)}));
  const point title = l.at(x0, top - 16);
  out.push_back(rudazu::text(name, name_size, rudazu::LEFT, title.x, title.y));
  const double step = scale_step(high - low, 5);
  std::vector<std::vector<point>> ticks;
  for (double v = std::ceil(low / step - 1e-9) * step; v <= high + step * 1e-9; v += step) {
    const double y = bottom - (bottom - top) * (v - low) / (high - low);
    ticks.push_back({l.at(x1, y), l.at(x1 + bar_tick, y)});
    const point t = l.at(x1 + bar_tick + 4, y);
    out.push_back(rudazu::text(scale_number(v, step), label_size, rudazu::LEFT, t.x, t.y));
  }
  out.emplace_back(rudazu::Lines{std::move(ticks)});
}

// The layout of a figure whose key is the colour bar of add_color_bar.
Layout color_bar_layout(std::size_t points, double ymax, const std::string& name, double low,
                        double high) {
  // The bar and its ticks stand for the samples of a legend, and its numbers for the texts;
  // its name, above, starts where the bar does.
  const double sample = bar_width + bar_tick - 4;
  const double step = scale_step(high - low, 5);
  double widest = text_width(name, name_size) - sample - 8;
  for (double v : {low, high, std::ceil(low / step) * step})
    widest = std::max(widest, text_width(scale_number(v, step), label_size));
  return make_layout(points, ymax, sample, widest);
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

color_t scale_color(double t) {
  const double at = std::clamp(t, 0.0, 1.0) * static_cast<double>(scale_samples.size() - 1);
  const std::size_t k = std::min(static_cast<std::size_t>(at), scale_samples.size() - 2);
  const double f = at - static_cast<double>(k);
  const color_t a = scale_samples[k], b = scale_samples[k + 1];
  return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

color_t band_color(color_t c) {
  constexpr double towards_white = 0.72;
  auto mix = [](double x) { return x + (1.0 - x) * towards_white; };
  return {mix(c.r), mix(c.g), mix(c.b)};
}

Figure infected_figure(const SetCurves& s) {
  check_band(s.infected, "infected persons");
  std::vector<LegendEntry> legend{{infected_color, true, false, "mean"},
                                  {infected_color, false, true, "5th–95th percentile"}};
  add_shading_legend(legend, s.shading);
  const Layout l = make_layout(s.infected.mean.size(), highest(s.infected), legend);
  return assemble(l, {{&s.infected, infected_color}}, true, set_title("Infected persons", s),
                  "Latent + Carrier + Sick + Critical; " + band_note, legend, s.shading);
}

Figure measures_figure(const SetCurves& s) {
  std::vector<Band> bands;
  std::vector<LegendEntry> legend;
  double ymax = 0;
  std::size_t points = 0;
  for (const auto& [name, mean] : s.measures) {
    bands.push_back({mean, mean, mean});
    ymax = std::max(ymax, highest(mean));
    points = std::max(points, mean.size());
  }
  std::vector<std::pair<const Band*, color_t>> curves;
  for (std::size_t k = 0; k < bands.size(); ++k) {
    curves.push_back({&bands[k], set_palette[k % set_palette.size()]});
    legend.push_back({set_palette[k % set_palette.size()], true, false, s.measures[k].first});
  }
  add_shading_legend(legend, s.shading);
  const Layout l = make_layout(points, ymax, legend);
  return assemble(l, curves, false, set_title("Interventions", s),
                  "persons isolated, traced and vaccinated, doses given; mean of the replicates",
                  legend, s.shading);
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
  const std::string title = "Infected persons across the sweep",
                    subtitle =
                        "Latent + Carrier + Sick + Critical; mean of the replicates of each set";
  const auto name = [](const SetCurves& s) {
    return s.label.empty() ? "set " + std::to_string(s.set) : s.label;
  };
  double ymax = 0;
  std::size_t points = 0;
  for (const SetCurves& s : sets) {
    check_band(s.infected, "infected persons of set " + std::to_string(s.set));
    ymax = std::max(ymax, highest(s.infected.mean));
    points = std::max(points, s.infected.mean.size());
  }
  std::vector<std::pair<const Band*, color_t>> curves;
  std::vector<LegendEntry> legend;
  if (sets.size() <= most_cycle_sets) {
    for (const SetCurves& s : sets) {
      curves.push_back({&s.infected, set_color(s.set)});
      legend.push_back({set_color(s.set), true, false, name(s)});
    }
    return assemble(make_layout(points, ymax, legend), curves, false, title, subtitle, legend);
  }

  // Too many sets for colours of their own: a sequential scale, by the swept number when
  // there is one, else by the sets' order.
  const auto& key = sets.front().swept_number;
  const bool by_number = std::all_of(sets.begin(), sets.end(), [&key](const SetCurves& s) {
    return s.swept_number && key && s.swept_number->first == key->first;
  });
  const auto scaled = [&](const SetCurves& s) {
    return by_number ? s.swept_number->second : static_cast<double>(s.set);
  };
  double low = scaled(sets.front()), high = low;
  for (const SetCurves& s : sets) {
    low = std::min(low, scaled(s));
    high = std::max(high, scaled(s));
  }
  const auto color = [&](const SetCurves& s) {
    return scale_color(high > low ? (scaled(s) - low) / (high - low) : 0.0);
  };
  for (const SetCurves& s : sets) curves.push_back({&s.infected, color(s)});
  if (by_number) {
    const Layout l = color_bar_layout(points, ymax, key->first, low, high);
    Figure f = assemble(l, curves, false, title, subtitle, {});
    add_color_bar(f.objects, l, key->first, low, high);
    return f;
  }
  // A legend of sets spread from the first to the last, and a note of the others.
  const std::size_t shown = std::min(sets.size(), most_legend_entries);
  for (std::size_t k = 0; k < shown; ++k) {
    const SetCurves& s = sets[k * (sets.size() - 1) / (shown - 1)];
    legend.push_back({color(s), true, false, name(s)});
  }
  if (shown < sets.size())
    legend.push_back({ink, false, false,
                      "… and " + std::to_string(sets.size() - shown) + " more sets in between"});
  return assemble(make_layout(points, ymax, legend), curves, false, title, subtitle, legend);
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
  if (!s.measures.empty()) write(dir, stem + "-measures.png", measures_figure(s));
}

void add_interventions(SetCurves& c, const MeasureSummary& m) {
  if (m.set == nullptr || m.set->interventions.empty()) return;
  const std::vector<std::string> columns = measure_columns(*m.set);
  constexpr std::size_t counts = 4;  // the columns before the interventions' states
  for (std::size_t k = 0; k < columns.size(); ++k) {
    std::vector<double> by_day;
    for (const auto& day : m.days) by_day.push_back(k < day.size() ? day[k].mean : 0.0);
    if (k < counts) {
      c.measures.push_back({columns[k], std::move(by_day)});
    } else {
      SetCurves::Shading sh{m.set->interventions[k - counts].name, {}};
      // On in at least half of the replicates.
      for (const double share : by_day) sh.on.push_back(share >= 0.5);
      c.shading.push_back(std::move(sh));
    }
  }
}

void write_sweep_figure(const std::filesystem::path& dir, const std::vector<SetCurves>& sets) {
  write(dir, "sweep-infected.png", sweep_figure(sets));
}

SetCurves curves_of(const SetSummary& s) {
  SetCurves c;
  c.set = s.set->number;
  c.label = s.set->label();
  if (s.set->swept.size() == 1) {
    const auto& [key, value] = s.set->swept.front();
    if (const auto* i = std::get_if<std::int64_t>(&value))
      c.swept_number = {key, static_cast<double>(*i)};
    else if (const auto* d = std::get_if<double>(&value))
      c.swept_number = {key, *d};
  }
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

}  // namespace experiment
