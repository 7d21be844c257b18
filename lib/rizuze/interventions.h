#pragma once
// Interventions: policies that act on persons while an epidemic runs. They are one phase
// of the step, taken before persons move, over persons by ascending id. Each acts at the
// first step of every whole day it is on; between two such steps their effects (who is
// isolated, who stands still, the factors on infection rates) stay as they were left.
// Their state is held by the world, and their draws come from a stream of their own, so
// a world without interventions makes exactly the draws it made before they existed.
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rizuze/parameters.h"
#include "rizuze/world.h"

namespace rizuze {

enum class InterventionKind { isolate, trace, distance, masks, vaccinate };
enum class TriggerMeasure { sick, infected };  // Sick + Critical, or every infected state
enum class DoseOrder { oldest, youngest, random };

inline constexpr int never = std::numeric_limits<int>::max();  // a day no run reaches

// A threshold trigger: the intervention switches on when the measure, as a share of the
// living persons, is above on_above, and off when it is below off_below; once switched,
// it stays so for at least min_days days.
struct Trigger {
  TriggerMeasure measure = TriggerMeasure::sick;
  double on_above = 0.0;
  double off_below = 0.0;
  int min_days = 0;
};

// One intervention as a scenario gives it. Fields that a kind does not use are ignored.
struct Intervention {
  InterventionKind kind = InterventionKind::isolate;
  std::string name;                  // unique in a world
  int start = 0;                     // the first day it is on
  int end = never;                   // the first day it is off again
  int min_age = 0, max_age = never;  // the persons it targets, in years, both included
  double share = 1.0;                // of the targeted persons, those who comply
  std::optional<Trigger> trigger;    // instead of start and end
  // isolate: the daily probability of finding a Sick or Critical person, and a Carrier.
  // trace: the probability of finding a contact.
  double find = 1.0;
  double test = 0.0;
  int delay = 0;           // days from finding to isolation; vaccinate: from dose to effect
  int max_days = never;    // isolate: the longest isolation
  int days_back = 2;       // trace: how far back contacts are traced
  int days = 14;           // trace: the length of a contact's isolation
  double factor = 1.0;     // distance: on the rate of every pair with a complier in it
  double out = 0.5;        // masks: on a wearer's rate as infector
  double in = 0.8;         // masks: on a wearer's rate as target
  int doses = 0;           // vaccinate: per day
  double doses_share = 0;  // vaccinate: per day, as a share of the persons; adds to doses
  DoseOrder order = DoseOrder::oldest;
  double efficacy = 0.9;
  int lasts = never;  // vaccinate: days of protection
};

// The intervention of the kind with the kind's defaults, named after the kind.
Intervention default_intervention(InterventionKind kind);
const char* kind_name(InterventionKind kind);
std::optional<InterventionKind> parse_kind(std::string_view text);

// The fields a scenario may give an intervention of the kind, besides kind and name:
// start, end, ages, share, measure, on_above, off_below, min_days and its own.
std::vector<std::string_view> intervention_fields(InterventionKind kind);
// Sets a numeric field ("start", "find", "doses", ...; not ages, measure or order) after
// checking its type and range; throws ParameterError naming the field otherwise, and for
// a field the kind does not have, with the nearest name suggested. Setting on_above,
// off_below, min_days or measure gives the intervention a trigger.
void set_intervention_field(Intervention& i, std::string_view field, double value);
// Whether a numeric field takes whole numbers only (days, doses).
bool intervention_field_whole(std::string_view field);
// The text fields: measure (sick, infected) and order (oldest, youngest, random).
void set_intervention_text(Intervention& i, std::string_view field, std::string_view value);
// A numeric field's value, as set_intervention_field takes it; `never` reads as infinity.
double intervention_field(const Intervention& i, std::string_view field);
// What a scenario leaves unsaid of a trigger: without off_below, it is half of on_above.
void finish_trigger(Intervention& i, bool off_below_given);
// The relations no single field's range holds: end after start, a vaccination's doses,
// a trigger's on_above not below its off_below, and min_age not above max_age.
void check_intervention(const Intervention& i);
// Also that no two have one name.
void check_interventions(const std::vector<Intervention>& list);

// The days a trigger is on, given the measure read at days 0, 1, ...: off at first, it
// switches on a day whose measure is above on_above and off a day whose measure is below
// off_below, once it has stayed as it is for min_days days.
std::vector<bool> trigger_days(const Trigger& trigger, const std::vector<double>& measure);

// What the interventions did, at one whole day.
struct MeasureRow {
  int day = 0;
  std::int64_t isolated = 0;    // persons isolated by an intervention now
  std::int64_t traced = 0;      // of them, by tracing
  std::int64_t vaccinated = 0;  // persons who have had a dose
  std::int64_t doses = 0;       // given this day
  std::vector<bool> on;         // each intervention's state, in the world's order
};

struct InterventionTotals {
  std::int64_t isolated = 0;  // persons ever isolated
  std::int64_t traced = 0;    // persons ever isolated by tracing
  std::int64_t doses = 0;     // doses given
  std::vector<int> days_on;   // each intervention's days on
};

class Interventions;

// Gives the world the interventions, replacing any it had, with their stream derived
// from `seed`; they act from the next step. An empty list takes them away. Checks the
// list first.
void set_interventions(World& w, const std::vector<Intervention>& list, std::uint64_t seed);
// The interventions the world acts on; empty when none.
const std::vector<Intervention>& world_interventions(const World& w);
// The phase of the step at time t: does nothing without interventions.
void apply_interventions(World& w, Time t);
// A row per whole day the world has reached since it was given interventions.
const std::vector<MeasureRow>& measure_rows(const World& w);
InterventionTotals intervention_totals(const World& w);
// The measures' column names: isolated, traced, vaccinated, doses, then <name>_on.
std::vector<std::string> measure_names(const World& w);

// The ids of the persons who have had a dose, ascending.
std::vector<unsigned> vaccinated_ids(const World& w);

// Building blocks for policies that no kind covers. Persons in no cell or isolated by
// other means are left alone; these give the world an empty intervention list when it
// had none.
// Takes the persons of the ids out of the grid, as isolate does; they stay out until
// readmitted.
void isolate_ids(World& w, const std::vector<unsigned>& ids, std::uint64_t seed = 0);
// Puts back in the grid the persons of the ids that an intervention or isolate_ids took
// out.
void readmit_ids(World& w, const std::vector<unsigned>& ids, std::uint64_t seed = 0);
// Vaccinates the persons of the ids now, protected from now on: their infection rate as
// targets is multiplied by 1 - efficacy. A person already vaccinated is left as it is.
void vaccinate_ids(World& w, const std::vector<unsigned>& ids, double efficacy,
                   std::uint64_t seed = 0);

namespace detail {
// The factor on the infection rate of infector p and target q. Called by the sweep for
// pairs within the spread distance, only when the world has interventions; it only
// reads, so the sweep's threads call it at once.
double intervention_factor(const World& w, const Person& p, const Person& q);
// Notes the contact of infector p and target q for tracing. Called by the sweep's ordered
// pass for each pair it tests, in order, only when the world has interventions.
void note_contact(World& w, const Person& p, const Person& q);
// By slot, 1 for the persons who have had a dose; null when nobody has.
const std::uint8_t* vaccinated_flags(const World& w);
// By slot, 1 for the persons who stand still this step; null when nobody does.
const std::uint8_t* standing_flags(const World& w);
}  // namespace detail

}  // namespace rizuze
