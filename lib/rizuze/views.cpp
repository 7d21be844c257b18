/*
 * Turns a world's persons into drawing objects for the rudazu library and shows them as still
 * pictures or a live animation. look_of maps a person's state to a glyph, a colour and a size.
 * glyph_of builds and keeps each person's text object on the person, so a frame only re-emits it.
 * append_descending writes persons as colour and glyph pairs, emitting a colour only when it
 * changes. The frame callback from animate advances the world one step to the elapsed time, then
 * draws the status line and the persons over the background and map box.
 */
#include "rizuze/views.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "rizuze/interventions.h"
#include "rizuze/step.h"
#include "rudazu/rudazumain.h"
#include "stats.h"

namespace rizuze {
namespace {

using rudazu::color_t;
using rudazu::plot_object;

// Glyph points at one of the shared glyph strings; size becomes an int only when the glyph object
// is built.
struct Look {
  const std::string* glyph;
  color_t color;
  double size;
};

// The Dormant colour takes its blue from the immunity curve's current value, so it shifts as
// immunity changes. Dead persons are drawn at 0.8 of the size.
Look look_of(double s, const Person& p) {
  switch (p.state) {
    case Healthy:
      return {&glyph_disc, color_healthy, s};
    case Latent:
      return {&glyph_disc, color_latent, s};
    case Carrier:
      return {&glyph_sun, {0.0, 0.0, 1.0}, s};
    case Sick:
      return {&glyph_sun, {1.0, 0.0, 0.0}, s};
    case Critical:
      return {&glyph_sun, {0.0, 0.0, 0.0}, s};
    case Recovered:
      return {&glyph_sun, color_recovered, s};
    case Dormant:
      return {&glyph_disc, {color_dormant.r, color_dormant.g, p.immunity.curve.value}, s};
    case Dead:
      return {&glyph_diamond, {0.0, 0.0, 0.0}, 0.8 * s};
  }
  return {&glyph_disc, color_healthy, s};
}

// The person's cached glyph, built on first use. The cache outlives the frame: the
// movement step moves it and a change of state that changes the glyph clears it.
const std::shared_ptr<rudazu::text_object>& glyph_of(const Look& look, Person& p) {
  // Only the first call sets text, size and position; later looks of the same person reuse them
  // until p.plot is reset. Colour is emitted separately, so a colour change needs no rebuild.
  // Example: range 3.7 gives s = 7.4, so size 7.
  if (!p.plot) {
    p.plot = std::make_shared<rudazu::text_object>();
    p.plot->pos = {p.pos.x, p.pos.y};
    p.plot->text = *look.glyph;
    p.plot->size = static_cast<int>(look.size);
    p.plot->align = rudazu::CENTER;
  }
  return p.plot;
}

color_t color_of(const Look& look, const Person& p) {
  return p.isolated ? color_isolated : look.color;
}

// Appends the persons from the highest id down to the lowest, each as its colour then
// its glyph, leaving out a colour equal to the one already in force. This is the
// stripped accumulation in one pass: the frame builds no per-person sequence.
// `vaccinated`, by slot, marks the persons of the world who have had a dose; null when
// none has.
void append_descending(double s, const PersonSet& persons, std::vector<plot_object>& out,
                       const std::uint8_t* vaccinated = nullptr) {
  // Empty at the start, so the first person always gets a colour object.
  std::optional<color_t> current;
  const auto& items = persons.items();
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    Person& p = **it;
    const Look look = look_of(s, p);
    color_t c = color_of(look, p);
    // Applied after color_of, so a vaccinated Healthy or Dormant person gets the vaccinated colour
    // even when isolated.
    if (vaccinated != nullptr && vaccinated[p.slot] && (p.state == Healthy || p.state == Dormant))
      c = color_vaccinated;
    if (!current || *current != c) {
      out.emplace_back(rudazu::Color{c});
      current = c;
    }
    out.emplace_back(rudazu::Text{glyph_of(look, p)});
  }
}

rudazu::view_t map_view(const World& w) { return {{0.0, 0.0}, {w.width, w.height}}; }

plot_object view_object(const rudazu::view_t& v) {
  return rudazu::View{std::make_shared<rudazu::view_t>(v)};
}

}  // namespace

std::vector<plot_object> plot_person(double size, Person& p) {
  const Look look = look_of(size, p);
  std::vector<plot_object> out;
  out.reserve(2);
  // The glyph comes first here, followed by its colour.
  out.emplace_back(rudazu::Text{glyph_of(look, p)});
  out.emplace_back(rudazu::Color{color_of(look, p)});
  return out;
}

// Keeps every non-colour object and drops each Color equal to the last one kept. Example: Color A,
// Text, Color A, Text becomes Color A, Text, Text.
std::vector<plot_object> strip_color(std::vector<plot_object> objects) {
  std::vector<plot_object> out;
  out.reserve(objects.size());
  std::optional<color_t> current;
  for (auto& o : objects) {
    if (const auto* c = std::get_if<rudazu::Color>(&o.v)) {
      if (current && *current == c->color) continue;
      current = c->color;
    }
    out.push_back(std::move(o));
  }
  return out;
}

std::vector<plot_object> plot_persons(double size, const PersonSet& set) {
  std::vector<plot_object> out;
  out.reserve(2 * set.size());
  append_descending(size, set, out);
  return out;
}

std::vector<plot_object> plot_inhabitants(const rudazu::view_t& v, World& w) {
  std::vector<plot_object> out;
  // Two objects per person at most, plus the view object.
  out.reserve(2 * w.persons.size() + 1);
  out.push_back(view_object(v));
  append_descending(2.0 * w.range, w.persons, out, detail::vaccinated_flags(w));
  return out;
}

// Visits every cell, empty ones included. Each cell's persons are plotted in descending id and
// joined in cell order before repeated colours are stripped.
std::vector<plot_object> plot_world_old(World& w, std::optional<rudazu::view_t> v) {
  const double s = 2.0 * w.range;
  CellIndex index;
  file_by_cell(w, index);
  std::vector<plot_object> cells;
  std::vector<Person*> cell;
  for (std::size_t c = 0; c < w.grid.cell_count(); ++c) {
    cell.clear();
    index.for_each_in(c, [&](std::uint32_t s) { cell.push_back(&w.population[s]); });
    for (auto& o : plot_persons(s, PersonSet(cell))) cells.push_back(std::move(o));
  }
  auto stripped = strip_color(std::move(cells));
  std::vector<plot_object> out;
  out.push_back(view_object(v.value_or(map_view(w))));
  for (auto& o : stripped) out.push_back(std::move(o));
  return out;
}

void world_to_dev(World& w, std::optional<std::string> output, rudazu::plot_device d) {
  const auto v = map_view(w);
  std::vector<plot_object> objects;
  objects.push_back(view_object(v));
  objects.emplace_back(rudazu::Color{color_background});
  objects.push_back(rudazu::box(0.0, 0.0, w.width, w.height));
  objects.emplace_back(rudazu::Sheet{plot_inhabitants(v, w)});
  // Flushes pending pr output before display takes over.
  std::fflush(stdout);
  rudazu::display(std::move(objects), d, false, std::move(output));
}

void show_world(World& w) { world_to_dev(w, std::nullopt, rudazu::GL); }

void save_image(World& w, const std::string& file) { world_to_dev(w, file, rudazu::BMP); }

std::string status_line(const World& w) {
  // Example: days = 3.75 gives day 3 and hours 18.
  const double days = get_days(w);
  const int day = static_cast<int>(days);
  const int hours = static_cast<int>(24.0 * (days - std::floor(days)));
  // Critical persons are in hospital, not counted among the sick.
  const auto sick = static_cast<unsigned>(stats::get_field(Sick, w.stats));
  char line[96];
  std::snprintf(line, sizeof line, "Day %i, %02i hours. Sick:%u", day, hours, sick);
  return line;
}

std::vector<plot_object> animate(World& w, bool started, std::optional<rudazu::view_t> v) {
  // The flag lives in a shared_ptr so every copy of the frame callback sees it cleared after the
  // first frame, and the clock is reset only once.
  auto started_cell = std::make_shared<bool>(started);
  const rudazu::view_t start_view =
      v.value_or(rudazu::view_t{{0.0, 0.0}, {w.width, 1.05 * w.height}});
  auto frame = [&w, started_cell](const rudazu::view_t& view, rudazu::plot_device d) {
    if (*started_cell) {
      *started_cell = false;
      if (w.last_time) {
        // Restarts the display clock at the world's last time so the next step continues from
        // there instead of jumping ahead.
        rudazu::reset_time(*w.last_time);
        pr("Resetting time to t0=%i", rudazu::elapsed());
      } else {
        pr("Resuming even though we haven't started yet... Weird.");
      }
    }
    const Time t = rudazu::elapsed();
    step(w, t);
    const std::string status = status_line(w);
    rudazu::object_plot(d, rudazu::Color{rudazu::black}, std::nullopt);
    rudazu::object_plot(d, rudazu::text(status, 12, rudazu::LEFT, 0.0, 1.02 * w.height), view);
    // Drawn as one group, the glyphs are drawn together.
    rudazu::draw(d, rudazu::Sheet{plot_inhabitants(view, w)}, view);
  };
  std::vector<plot_object> objects;
  objects.push_back(view_object(start_view));
  objects.emplace_back(rudazu::Color{color_background});
  objects.push_back(rudazu::box(0.0, 0.0, w.width, w.height));
  objects.emplace_back(rudazu::User{frame});
  return objects;
}

void run(World& w) {
  // True when the world has already been stepped, so the animation resumes its clock.
  const bool started = w.last_time.has_value();
  std::fflush(stdout);
  rudazu::display(animate(w, started));
  const Time t = remove_option(w.last_time);
  pr("Simulation stopped at time t=%i (=%f days). Can be resumed using 'run' again.", t,
     get_days(w));
  stats::print_stats(w.stats);
}

void pr_color(const color_t& c) { pr("r=%f g=%f b=%f", c.r, c.g, c.b); }

}  // namespace rizuze
