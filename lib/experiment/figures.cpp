#include "experiment/figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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

  double area_width() const { return page.width - page.left_margin - page.right_margin; }
  double area_height() const { return page.height - page.top_margin - page.bottom_margin; }
  double wx(double px) const { return (px - page.left_margin) * days / area_width(); }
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

Layout make_layout(std::size_t points, double ymax, const std::vector<LegendEntry>& legend) {
  Layout l;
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
  l.y_step = tick_step(y, l.area_height(), min_y_label_gap);
  // Some headroom above the highest curve, up to the next numbered tick.
  l.top = std::ceil(y * 1.03 / l.y_step) * l.y_step;
  l.view = {{0, 0}, {l.days, l.top}};
  return l;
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
  if (!s.measures.empty()) write(dir, stem + "-measures.png", measures_figure(s));
}

void add_interventions(SetCurves& c, const ParameterSet& set, const std::vector<RunResult>& runs) {
  if (set.interventions.empty()) return;
  const std::vector<std::vector<double>> mean = mean_measures(set, runs);
  const std::vector<std::string> columns = measure_columns(set);
  constexpr std::size_t counts = 4;  // the columns before the interventions' states
  for (std::size_t k = 0; k < columns.size(); ++k) {
    std::vector<double> by_day;
    for (const auto& day : mean) by_day.push_back(day[k]);
    if (k < counts) {
      c.measures.push_back({columns[k], std::move(by_day)});
    } else {
      SetCurves::Shading sh{set.interventions[k - counts].name, {}};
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
