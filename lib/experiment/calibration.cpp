/*
 * Reads observed daily counts from comma-separated text, checks the ranges of parameters to fit,
 * scores model curves against the data, and writes a fitted scenario back as TOML along with PNG
 * figures. parse_observed keeps each data column sorted by day, and mismatch and fit_png then take
 * one model curve per data column, in the same order. check_fit and parse_fit test a KEY=LOW:HIGH
 * range in one of two ways: against the parameter table, or, for intervention keys, by applying
 * both ends to a scratch copy of the scenario. Mistakes in the user's input raise InputError,
 * while inconsistent internal arguments raise rizuze::Failure.
 */
#include "experiment/calibration.h"

#include <cairo.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

#include "rizuze/parameters.h"

namespace experiment {

namespace {

// A value as a message quotes it: cut short when long, so that a message stays a line.
std::string shown(std::string_view v) {
  // The first 40 characters are kept: a value of 100 characters shows those 40, then `..." (100
  // characters)`.
  constexpr std::size_t most = 40;
  if (v.size() <= most) return "\"" + std::string(v) + "\"";
  return "\"" + std::string(v.substr(0, most)) + "...\" (" + std::to_string(v.size()) +
         " characters)";
}

// Spaces and tabs go from both ends, but a carriage return only from the end, so lines ending in
// CRLF parse like lines ending in LF.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// There is no quoting: every comma separates, and each cell is trimmed. A line without a comma
// gives one cell, and a trailing comma gives an empty last cell.
std::vector<std::string_view> split(std::string_view line) {
  std::vector<std::string_view> cells;
  for (;;) {
    const std::size_t comma = line.find(',');
    cells.push_back(trim(line.substr(0, comma)));
    // With no comma, substr(0, npos) took the whole rest, so the last cell is already pushed.
    if (comma == std::string_view::npos) return cells;
    line.remove_prefix(comma + 1);
  }
}

// A decimal number, finite, and nothing after it.
std::optional<double> number_of(std::string_view s) {
  // from_chars does not accept a leading '+', so it is dropped here and "+3" reads as 3.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // An empty string fails to parse, "3x" fails because characters remain, and "inf" or "nan" parse
  // but are rejected as not finite.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The column's position in model_columns picks the state at the same position in
// stats::all_fields; "infected", the measures and unknown names (at equals the list's size) get
// infected_color.
rudazu::color_t column_color(const std::string& column) {
  const auto& names = model_columns();
  const auto at = std::find(names.begin(), names.end(), column) - names.begin();
  if (at < stats::field_count) return state_color(stats::all_fields[static_cast<std::size_t>(at)]);
  return infected_color;
}

// cairo's write callback: it appends each chunk to the std::string given as closure and never
// reports an error.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The unread rest of a PNG held in memory; take consumes it from the front.
struct Reader {
  std::string_view bytes;
};

cairo_status_t take(void* closure, unsigned char* data, unsigned int length) {
  auto* r = static_cast<Reader*>(closure);
  // A request longer than what is left is a read error, so a truncated panel sets a failed surface
  // status rather than reading past the end.
  if (r->bytes.size() < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, r->bytes.data(), length);
  r->bytes.remove_prefix(length);
  return CAIRO_STATUS_SUCCESS;
}

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// PNG files one below the other, as one PNG file.
std::string stack_png(const std::vector<std::string>& panels) {
  // Each Surface destroys its image when the vector goes, including when a throw leaves early.
  std::vector<Surface> images;
  int width = 0, height = 0;
  for (const std::string& p : panels) {
    Reader r{p};
    images.emplace_back(cairo_image_surface_create_from_png_stream(take, &r),
                        cairo_surface_destroy);
    if (cairo_surface_status(images.back().get()) != CAIRO_STATUS_SUCCESS)
      throw rizuze::Failure("a panel of the fit figure could not be read back");
    // The page is as wide as the widest panel and as tall as all of them: panels of 800x300 and
    // 640x300 give 800x600, and the narrower panel leaves white on its right.
    width = std::max(width, cairo_image_surface_get_width(images.back().get()));
    height += cairo_image_surface_get_height(images.back().get());
  }
  // RGB24 has no alpha, so the page is painted white before the panels go on it.
  Surface page(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height),
               cairo_surface_destroy);
  cairo_t* cr = cairo_create(page.get());
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  double y = 0;
  for (const Surface& s : images) {
    // Each panel goes at x 0 and at the running height of the panels above it.
    cairo_set_source_surface(cr, s.get(), 0, y);
    cairo_paint(cr);
    y += cairo_image_surface_get_height(s.get());
  }
  cairo_destroy(cr);
  std::string bytes;
  if (cairo_surface_write_to_png_stream(page.get(), append, &bytes) != CAIRO_STATUS_SUCCESS)
    throw rizuze::Failure("the fit figure could not be drawn");
  return bytes;
}

}  // namespace

// The order matters: column_color and column_band use the position of a name to index state
// colours and curves.states, and "infected" and the four measures come after the states.
const std::vector<std::string>& model_columns() {
  static const std::vector<std::string> names{
      "healthy", "latent",   "carrier",  "sick",   "critical",   "recovered", "dormant",
      "dead",    "infected", "isolated", "traced", "vaccinated", "doses"};
  return names;
}

// These four columns come from interventions; check_columns rejects them for a scenario without
// any.
bool is_measure_column(std::string_view column) {
  return column == "isolated" || column == "traced" || column == "vaccinated" || column == "doses";
}

// The first non-blank line is the header. It must name "day" exactly once, and every other name
// must be a model column, each at most once. Each later non-blank line is a row with as many cells
// as the header. `name` serves only to begin messages as name:line:.
Observed parse_observed(std::string_view text, const std::string& name, double days) {
  Observed o;
  int line_number = 0;
  std::vector<std::string_view> header;
  std::size_t day_at = 0;
  // Day mapped to its line, so a repeated day can point at its first line.
  std::map<int, int> seen;  // day -> line
  bool rows = false;
  while (!text.empty()) {
    // On a last line without a newline, find gives npos: substr takes the rest and remove_prefix
    // empties the text, ending the loop.
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++line_number;
    const std::string at = name + ":" + std::to_string(line_number) + ": ";
    // Blank lines still advance line_number, so messages name the text's real lines.
    if (trim(line).empty()) continue;
    const std::vector<std::string_view> cells = split(line);
    if (header.empty()) {
      header = cells;
      const auto day = std::find(header.begin(), header.end(), "day");
      if (day == header.end())
        throw InputError(at + "the data has no \"day\" column (its header is " + shown(trim(line)) +
                         ")");
      day_at = static_cast<std::size_t>(day - header.begin());
      if (std::count(header.begin(), header.end(), "day") > 1)
        throw InputError(at + "the column day stands twice");
      for (std::size_t k = 0; k < header.size(); ++k) {
        if (k == day_at) continue;
        const std::string column(header[k]);
        const auto& known = model_columns();
        if (std::find(known.begin(), known.end(), column) == known.end()) {
          std::string list;
          for (const std::string& c : known) list += (list.empty() ? "" : ", ") + c;
          throw InputError(at + "unknown column " + shown(column) + " (the model counts " + list +
                           ")");
        }
        for (const Observed::Column& c : o.columns)
          if (c.name == column) throw InputError(at + "the column " + column + " stands twice");
        o.columns.push_back({column, {}, {}});
      }
      if (o.columns.empty()) throw InputError(at + "the data has no column besides \"day\"");
      continue;
    }
    if (cells.size() != header.size())
      throw InputError(at + "the row has " + std::to_string(cells.size()) +
                       " values but the header " + std::to_string(header.size()) + " columns");
    // "3.0" is accepted as day 3, while "2.5" and "-1" are rejected.
    const std::optional<double> day = number_of(cells[day_at]);
    if (!day || *day < 0 || *day != std::floor(*day))
      throw InputError(at + "day must be a whole number of days from 0 (got " +
                       shown(cells[day_at]) + ")");
    // With 100 scenario days, day 100 is accepted and day 101 is not.
    if (*day > days)
      throw InputError(at + "day " + std::string(cells[day_at]) + " is beyond the scenario's " +
                       number(days) + " days");
    const int d = static_cast<int>(*day);
    if (const auto [it, fresh] = seen.emplace(d, line_number); !fresh)
      throw InputError(at + "day " + std::to_string(d) + " stands twice (also on line " +
                       std::to_string(it->second) + ")");
    rows = true;
    // The columns were pushed in header order with day skipped, so counting the non-day cells
    // keeps o.columns[column] matched to cells[k].
    std::size_t column = 0;
    for (std::size_t k = 0; k < cells.size(); ++k) {
      if (k == day_at) continue;
      Observed::Column& c = o.columns[column++];
      // The day still counts as seen for duplicates, but only filled cells move last_day.
      if (cells[k].empty()) continue;  // not observed that day
      const std::optional<double> v = number_of(cells[k]);
      if (!v) throw InputError(at + c.name + " must be a number (got " + shown(cells[k]) + ")");
      if (*v < 0)
        throw InputError(at + c.name + " must be a count, not negative (got " +
                         std::string(cells[k]) + ")");
      c.days.push_back(d);
      c.values.push_back(*v);
      o.last_day = std::max(o.last_day, d);
    }
  }
  if (header.empty()) throw InputError(name + ": the data is empty: it needs a header and rows");
  if (!rows) throw InputError(name + ": the data has a header but no rows");
  for (Observed::Column& c : o.columns) {
    // A column empty on every row is an error, so each returned column holds at least one value.
    if (c.days.empty()) throw InputError(name + ": the column " + c.name + " has no values");
    // Rows may come in any order: the column is kept by day.
    std::vector<std::size_t> order(c.days.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    // The days in a column are unique, as repeated days were rejected, so this unstable sort still
    // gives one order.
    std::sort(order.begin(), order.end(),
              [&c](std::size_t a, std::size_t b) { return c.days[a] < c.days[b]; });
    Observed::Column sorted{c.name, {}, {}};
    for (std::size_t k : order) {
      sorted.days.push_back(c.days[k]);
      sorted.values.push_back(c.values[k]);
    }
    c = std::move(sorted);
  }
  return o;
}

Observed read_observed(const std::string& path, double days) {
  return parse_observed(read_scenario_text(path), path, days);
}

// Model parameters only: booleans are refused, the range must be finite with LOW below HIGH, LOW
// is tested against the minimum (open or closed) and HIGH against the maximum.
FitRange check_fit(const std::string& key, double low, double high) {
  const rizuze::ParameterInfo* info = rizuze::find_parameter(key);
  if (info == nullptr) throw InputError("--fit: " + rizuze::unknown_parameter_message(key));
  if (info->type == rizuze::ParameterType::Bool)
    throw InputError("--fit: " + key + " is true or false, not a number: it cannot be fitted");
  if (!std::isfinite(low) || !std::isfinite(high) || !(low < high))
    throw InputError("--fit " + key + ": the range " + number(low) + ":" + number(high) +
                     " is empty (LOW must be below HIGH)");
  const rizuze::ParameterRange& r = info->range;
  // With an open minimum of 0, LOW 0 is rejected and LOW 0.001 is accepted.
  const bool low_inside = r.min_open ? low > r.min : low >= r.min;
  if (!low_inside || high > r.max)
    throw InputError("--fit " + key + ": the range " + number(low) + ":" + number(high) +
                     " is not inside the parameter's range " + rizuze::format_range(*info));
  const bool whole = info->type == rizuze::ParameterType::Int;
  // A whole parameter needs a whole number inside: 2.2:2.8 gives floor 2 below ceil 3 and is
  // rejected, while 2.2:3 passes.
  if (whole && std::floor(high) < std::ceil(low))
    throw InputError("--fit " + key + ": the range " + number(low) + ":" + number(high) +
                     " holds no whole number, and " + key + " is whole");
  return {key, low, high, whole};
}

namespace {

struct FitSpec {
  std::string key;
  double low, high;
};

// KEY=LOW:HIGH, with LOW and HIGH numbers.
FitSpec split_fit(std::string_view spec) {
  const std::size_t eq = spec.find('=');
  // The colon is searched from the '=' on: "beta=0.1:0.5" gives key beta, LOW 0.1 and HIGH 0.5.
  const std::size_t colon = spec.find(':', eq == std::string_view::npos ? 0 : eq);
  if (eq == std::string_view::npos || colon == std::string_view::npos)
    throw InputError("--fit " + shown(spec) + ": write it KEY=LOW:HIGH");
  // The key is only trimmed here; check_fit decides whether it exists.
  const std::string key(trim(spec.substr(0, eq)));
  const std::string_view low = trim(spec.substr(eq + 1, colon - eq - 1));
  const std::string_view high = trim(spec.substr(colon + 1));
  const std::optional<double> l = number_of(low), h = number_of(high);
  if (!l || !h)
    throw InputError("--fit " + key + ": LOW and HIGH must be numbers (got " + shown(low) +
                     " and " + shown(high) + ")");
  return {key, *l, *h};
}

}  // namespace

FitRange parse_fit(std::string_view spec) {
  const FitSpec f = split_fit(spec);
  return check_fit(f.key, f.low, f.high);
}

// Plain parameters go to the table check. For intervention keys, the field is the part after the
// dot, and the searched ends are tried through apply_set; a whole field tries ceil(LOW) and
// floor(HIGH), so 1.5:4.2 tries 2 and 4.
FitRange check_fit(const Scenario& s, const std::string& key, double low, double high) {
  if (!is_intervention_key(key)) return check_fit(key, low, high);
  if (!std::isfinite(low) || !std::isfinite(high) || !(low < high))
    throw InputError("--fit " + key + ": the range " + number(low) + ":" + number(high) +
                     " is empty (LOW must be below HIGH)");
  const std::string field = key.substr(key.find('.') + 1);
  const bool whole = rizuze::intervention_field_whole(field);
  if (whole && std::floor(high) < std::ceil(low))
    throw InputError("--fit " + key + ": the range " + number(low) + ":" + number(high) +
                     " holds no whole number, and " + field + " is whole");
  // The ends of what is searched must be values the field takes: the scenario's own
  // check says why not.
  Scenario scratch = s;
  for (const double end : {whole ? std::ceil(low) : low, whole ? std::floor(high) : high}) {
    try {
      // scratch is a copy, so the caller's scenario stays as it was.
      apply_set(scratch, key + "=" + number(end));
    } catch (const InputError& e) {
      std::string why = e.what();
      const std::size_t colon = why.find(": ");
      // Everything up to the first ": " of apply_set's message is dropped, so its reason follows
      // the --fit wording.
      if (colon != std::string::npos) why.erase(0, colon + 2);
      throw InputError("--fit " + key + ": the range " + number(low) + ":" + number(high) +
                       " does not fit: " + why);
    }
  }
  return {key, low, high, whole};
}

FitRange parse_fit(const Scenario& s, std::string_view spec) {
  const FitSpec f = split_fit(spec);
  return check_fit(s, f.key, f.low, f.high);
}

void check_columns(const Scenario& s, const Observed& data) {
  for (const Observed::Column& c : data.columns)
    if (is_measure_column(c.name) && s.interventions.empty())
      throw InputError("the data's column " + c.name +
                       " is a measure of interventions, and the scenario has none");
}

// W must be a finite number from 0. The column name is trimmed but not checked against the data
// here.
std::pair<std::string, double> parse_weight(std::string_view spec) {
  const std::size_t eq = spec.find('=');
  if (eq == std::string_view::npos)
    throw InputError("--weight " + shown(spec) + ": write it COLUMN=W");
  const std::string column(trim(spec.substr(0, eq)));
  const std::optional<double> w = number_of(trim(spec.substr(eq + 1)));
  if (!w || *w < 0)
    throw InputError("--weight " + column + ": the weight must be a number from 0 (got " +
                     shown(trim(spec.substr(eq + 1))) + ")");
  return {column, *w};
}

// Each term is weight times the sum, over observed days, of |observed − model on that day|,
// divided by the column's largest observed absolute value (1 when all are zero). For values 10 and
// 20 on days 0 and 1, a model of 12 and 16 and weight 1, the term is (2+4)/20 = 0.3. The total
// adds the terms.
Mismatch mismatch(const Observed& data, const std::vector<std::vector<double>>& model,
                  const std::vector<double>& weights) {
  if (model.size() != data.columns.size() || weights.size() != data.columns.size())
    throw rizuze::Failure("the mismatch needs a model curve and a weight per data column");
  Mismatch m;
  for (std::size_t c = 0; c < data.columns.size(); ++c) {
    const Observed::Column& col = data.columns[c];
    double sum = 0, largest = 0;
    for (std::size_t k = 0; k < col.days.size(); ++k) {
      // The model curve is indexed by day number from 0, so a value on day 5 needs at least 6
      // model entries.
      const auto d = static_cast<std::size_t>(col.days[k]);
      if (d >= model[c].size())
        throw rizuze::Failure("the model has no value of " + col.name + " on day " +
                              std::to_string(d));
      sum += std::abs(col.values[k] - model[c][d]);
      largest = std::max(largest, std::abs(col.values[k]));
    }
    // Dividing by the largest observed value puts columns of very different sizes on one scale.
    const double term = weights[c] * sum / (largest > 0 ? largest : 1.0);
    m.terms.push_back(term);
    m.total += term;
  }
  return m;
}

// curves_of is rebuilt on every call. State names index curves.states by position, and "infected"
// has its own band; measure names and unknown names throw.
Band column_band(const SetSummary& s, std::string_view column) {
  const SetCurves curves = curves_of(s);
  const auto& names = model_columns();
  const auto at = std::find(names.begin(), names.end(), column) - names.begin();
  if (at < stats::field_count) return curves.states[static_cast<std::size_t>(at)];
  if (column == "infected") return curves.infected;
  throw rizuze::Failure("the model counts no column named " + std::string(column));
}

// The column's place in measure_columns of the set indexes every day's spreads, giving one band
// entry per day of m.days.
Band measure_band(const MeasureSummary& m, std::string_view column) {
  const std::vector<std::string> names = measure_columns(*m.set);
  const auto at =
      static_cast<std::size_t>(std::find(names.begin(), names.end(), column) - names.begin());
  if (at == names.size())
    throw rizuze::Failure("the interventions measure no column named " + std::string(column));
  Band b;
  for (const std::vector<Spread>& day : m.days) {
    b.mean.push_back(day[at].mean);
    b.p05.push_back(day[at].p05);
    b.p95.push_back(day[at].p95);
  }
  return b;
}

namespace {

// An [[intervention]] table: its kind and name, and the fields that differ from the
// kind's defaults; `never` is written as TOML's inf.
std::string intervention_toml(const rizuze::Intervention& i) {
  using rizuze::never;
  // Only fields that differ from the kind's defaults are written, so a default intervention gives
  // just kind and name.
  const rizuze::Intervention d = rizuze::default_intervention(i.kind);
  std::string t = "\n[[intervention]]\nkind = \"" + std::string(rizuze::kind_name(i.kind)) +
                  "\"\nname = \"" + i.name + "\"\n";
  // Both ages are written when either differs, with `never` as the upper bound written as 1000.
  if (i.min_age != d.min_age || i.max_age != d.max_age)
    t += "ages = [" + std::to_string(i.min_age) + ", " +
         std::to_string(i.max_age == never ? 1000 : i.max_age) + "]\n";
  const auto is_trigger = [](std::string_view f) {
    return f == "measure" || f == "on_above" || f == "off_below" || f == "min_days";
  };
  // With a trigger, the trigger's fields are written here, and start and end are left out below.
  if (i.trigger) {
    t += std::string("measure = \"") +
         (i.trigger->measure == rizuze::TriggerMeasure::sick ? "sick" : "infected") + "\"\n";
    t += "on_above = " + number(i.trigger->on_above) +
         "\noff_below = " + number(i.trigger->off_below) +
         "\nmin_days = " + std::to_string(i.trigger->min_days) + "\n";
  }
  for (const std::string_view field : rizuze::intervention_fields(i.kind)) {
    if (field == "ages" || field == "order" || is_trigger(field)) continue;
    if (i.trigger && (field == "start" || field == "end")) continue;
    const double v = rizuze::intervention_field(i, field);
    if (v == rizuze::intervention_field(d, field)) continue;
    // Infinite values, such as `never`, are written as inf.
    t += std::string(field) + " = " + (std::isinf(v) ? std::string("inf") : number(v)) + "\n";
  }
  if (i.kind == rizuze::InterventionKind::vaccinate && i.order != d.order)
    t += std::string("order = \"") +
         (i.order == rizuze::DoseOrder::oldest     ? "oldest"
          : i.order == rizuze::DoseOrder::youngest ? "youngest"
                                                   : "random") +
         "\"\n";
  return t;
}

}  // namespace

// Every parameter of the table is written with its value from s.base, then the interventions, then
// an [experiment] table. A scenario with sweeps is refused, as only its base would be written.
std::string scenario_toml(const Scenario& s, int replicates, std::uint64_t seed,
                          const std::string& comment) {
  if (!s.sweeps.empty()) throw rizuze::Failure("a scenario with sweeps has no single set");
  std::string text;
  // Each line of the comment becomes a "# " line; a trailing newline adds no empty comment line,
  // as the loop stops once rest is empty.
  std::string_view rest = comment;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    text += "# " + std::string(rest.substr(0, end)) + "\n";
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  if (!comment.empty()) text += "\n";
  for (const rizuze::ParameterInfo& info : rizuze::parameter_table())
    text += std::string(info.name) + " = " +
            rizuze::format_value(rizuze::get_parameter(s.base, info.name)) + "\n";
  for (const rizuze::Intervention& i : s.interventions) text += intervention_toml(i);
  // A seed beyond TOML's integers stands as a string of digits.
  const std::string seed_text = std::to_string(seed);
  // TOML integers are signed 64-bit, so 2^63 would be written as "9223372036854775808", in quotes.
  const bool fits_toml = seed <= static_cast<std::uint64_t>(INT64_MAX);
  text += "\n[experiment]\nreplicates = " + std::to_string(replicates) +
          "\nseed = " + (fits_toml ? seed_text : "\"" + seed_text + "\"") + "\n";
  return text;
}

// One panel per data column, drawing the model band of that column with the observed points, and
// the panels stacked top to bottom in column order.
std::string fit_png(const Observed& data, const std::vector<Band>& model,
                    const std::string& title) {
  if (model.size() != data.columns.size())
    throw rizuze::Failure("the fit figure needs a model curve per data column");
  std::vector<std::string> panels;
  for (std::size_t c = 0; c < data.columns.size(); ++c) {
    const Observed::Column& col = data.columns[c];
    // The day numbers become doubles for the panel's x values.
    const std::vector<double> days(col.days.begin(), col.days.end());
    const Figure f = fit_panel(col.name, column_color(col.name), model[c], days, col.values, title);
    panels.push_back(rudazu::png_bytes(f.objects, f.page));
  }
  return stack_png(panels);
}

// The mismatch of each step of the search, drawn by progress_figure and encoded as PNG bytes.
std::string progress_png(const std::vector<double>& mismatches) {
  const Figure f = progress_figure(mismatches);
  return rudazu::png_bytes(f.objects, f.page);
}

}  // namespace experiment
