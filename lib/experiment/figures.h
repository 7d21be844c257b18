#pragma once
// The experiment's figures: curves of the replicates' statistics by day, as the engine's
// plot objects laid out on a page, and their PNG files drawn by the file device.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "experiment/summary.h"
#include "health_state.h"
#include "rudazu/file_device.h"
#include "rudazu/objects.h"
#include "stats.h"

namespace experiment {

// Statistics of one curve across replicates, indexed by whole day 0..days; the three
// vectors have the same length.
struct Band {
  std::vector<double> mean, p05, p95;
};

struct SetCurves {
  int set = 1;        // numbered from 1
  std::string label;  // the swept values, e.g. "carrier_percent = 5"; empty without a sweep
  // The name and value of the set's one swept parameter, when only one is swept and it
  // is a number: a sweep of many sets colours its curves by this value.
  std::optional<std::pair<std::string, double>> swept_number;
  Band infected;  // Latent+Carrier+Sick+Critical summed per replicate, then its statistics
  std::array<Band, 8> states;  // by HealthState
  // With interventions: the days each is on in at least half of the replicates, and the
  // means of the measures (isolated, traced, vaccinated, doses) by day.
  struct Shading {
    std::string name;
    std::vector<bool> on;  // by whole day
  };
  std::vector<Shading> shading;
  std::vector<std::pair<std::string, std::vector<double>>> measures;
};

struct MeasureSummary;
// Adds to the curves what the set's interventions did across its replicates.
void add_interventions(SetCurves& c, const MeasureSummary& m);

// The curves of a set's summary.
SetCurves curves_of(const SetSummary& s);

// The objects of one figure and the page they are laid out for: the plotting area is the
// page's drawing area; title, axis names and legend stand in the margins. Curves of a
// single day (runs shorter than one) show as a marker on their band, in the middle of the
// day axis.
struct Figure {
  std::vector<rudazu::plot_object> objects;
  rudazu::page page;
};

inline constexpr int figure_width = 900, figure_height = 560;

// One colour per state, the same in every figure.
rudazu::color_t state_color(rizuze::HealthState s);
// The colour of the infected curve of one set.
inline constexpr rudazu::color_t infected_color{0.80, 0.11, 0.16};
// Sets take the colours of a fixed cycle, by their number, when a figure shows at most
// this many of them; more sets take the colours of a sequential scale instead.
inline constexpr std::size_t most_cycle_sets = 10;
rudazu::color_t set_color(int set);
// The sequential scale, from dark blue (t = 0) through teal to green (t = 1); every shade
// stands out on white.
rudazu::color_t scale_color(double t);
// The most entries a legend lists; a longer one lists that many, spread along the sets, and
// a note of how many more there are.
inline constexpr std::size_t most_legend_entries = 12;
// The shade of a band drawn under a curve of colour c.
rudazu::color_t band_color(rudazu::color_t c);

// The mean infected curve with its p05-p95 band.
Figure infected_figure(const SetCurves& s);
// The means of the measures of the set's interventions, with the days each is on shaded.
Figure measures_figure(const SetCurves& s);
// One mean curve per state, each with its band.
Figure states_figure(const SetCurves& s);
// The mean infected curve of every set. Up to most_cycle_sets sets: one colour of the
// cycle per set, each named in the legend. More sets: colours of the sequential scale,
// by the value of the one numeric parameter swept, shown on a colour bar; by the set's
// number otherwise, with a legend of most_legend_entries of them.
Figure sweep_figure(const std::vector<SetCurves>& sets);

// One world's course: its count of each state at every whole day, one line per state
// (a single run has no band).
Figure course_figure(const std::vector<stats::Stat>& daily, const std::string& title);

// figures/set-<n>-infected.png and figures/set-<n>-states.png in dir (figures/ is created),
// and figures/set-<n>-measures.png when the set has interventions.
void write_set_figures(const std::filesystem::path& dir, const SetCurves& s);
// figures/sweep-infected.png in dir.
void write_sweep_figure(const std::filesystem::path& dir, const std::vector<SetCurves>& sets);

}  // namespace experiment
