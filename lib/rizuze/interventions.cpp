/*
 * Runs the public-health interventions of a world: isolating found persons, tracing their
 * contacts, distancing, masks and vaccination. set_interventions checks a list and builds an
 * Interventions state with its own seeded stream. apply_interventions then calls act_on_day once
 * per new whole day. That call switches each plan by fixed days or by a hysteresis trigger,
 * releases and takes due isolations, finds persons, gives doses and rebuilds the per-slot rate
 * factors. intervention_factor and the flag arrays expose those factors, and note_contact feeds
 * the contact memory that tracing reads. Draws are made in ascending id order, so results follow
 * the seed and the ids rather than the slots.
 */
#include "rizuze/interventions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "rizuze/construction.h"

namespace rizuze {

// Why an intervention holds a person out of the grid.
enum class Held : std::uint8_t { no, found, traced, by_hand };

// Contacts remembered per person for tracing: the most recent distinct ones.
inline constexpr std::size_t contacts_kept = 8;

// One of the contacts_kept places of a slot in Interventions::contacts. note_contact overwrites
// the place with the lowest day, so empty places (day -1) fill first.
struct Contact {
  std::uint32_t slot = 0;
  std::int32_t day = -1;  // the last day met; -1 for an empty place
};

// Hysteresis state of a threshold trigger. min_days is counted from last_switch only once switched
// is set, which happens the first time the trigger turns on.
struct TriggerState {
  bool on = false;
  bool switched = false;
  int last_switch = 0;
};

namespace {

// splitmix64: one word of state, a stream of its own for the interventions.
struct Stream {
  // Seeded in set_interventions as seed ^ stream_tag.
  std::uint64_t s = 0;
  std::uint64_t next() {
    std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // The top 53 bits scaled by 2^-53, a double in [0, 1).
  double uniform() { return static_cast<double>(next() >> 11) * 0x1p-53; }
  // Uniform in 0..n-1 (n > 0), without the bias of a plain modulo.
  std::size_t below(std::size_t n) {
    // The largest multiple of n not above 2^64 - 1. Rejecting v >= limit leaves every residue
    // equally often. For n = 3, only 2^64 - 1 itself is redrawn.
    const std::uint64_t limit = ~std::uint64_t{0} - ~std::uint64_t{0} % n;
    std::uint64_t v;
    do v = next();
    while (v >= limit);
    return static_cast<std::size_t>(v % n);
  }
};

// Keeps the stream of the interventions apart from any other derived from the seed.
constexpr std::uint64_t stream_tag = 0x1e7e7e4710a5ULL;

// Before the first switch the trigger may turn on on any day; after it, only min_days after the
// latest switch. Example: min_days 7 and turned on at day 10; it can turn off at day 17 at the
// earliest, and only once value < off_below.
bool step_trigger(const Trigger& t, TriggerState& s, int day, double value) {
  const bool may_switch = !s.switched || day - s.last_switch >= t.min_days;
  if (may_switch && !s.on && value > t.on_above) {
    s.on = true;
    s.switched = true;
    s.last_switch = day;
  } else if (may_switch && s.on && value < t.off_below) {
    s.on = false;
    s.last_switch = day;
  }
  return s.on;
}

// States in which a found person's isolation is over: release_due lets such a person out, and
// take_due drops a queued isolation for one.
bool cleared(HealthState s) { return s == Healthy || s == Dormant || s == Dead; }

}  // namespace

// Per-world state, shared through w.interventions. Each per-slot vector is sized to the population
// by resize.
class Interventions {
 public:
  struct Plan {
    Intervention spec;
    TriggerState trigger;
    bool on = false;
    // Days on which the plan was on, counted in act_on_day.
    int days_on = 0;
    // Drawn once by start_plan; slots added by a later resize stay 0, so they never comply.
    std::vector<std::uint8_t> complies;  // by slot
    std::vector<std::uint32_t> queue;    // vaccinate: the compliers in dose order
    std::size_t next = 0;                // vaccinate: the queue before it is dosed
  };
  struct Pending {
    int due = 0;
    std::uint32_t slot = 0;
    Held why = Held::no;
    // An isolation waiting for its delay. While the entry is in `waiting`, `pending` is 1 for its
    // slot.
    int until = never;  // the day the isolation ends, besides the clearing of a found person
  };

  std::vector<Plan> plans;
  std::vector<Intervention> list;
  Stream stream;
  int steps_per_day = 1;
  // apply_interventions acts only on a day above this, so each day is acted on at most once.
  int day = -1;  // the last whole day acted on
  bool started = false;
  bool tracing = false;  // a trace plan exists: the sweep notes contacts
  bool rates = false;    // masks, distance or a vaccine may change infection rates

  std::vector<std::uint32_t> order;  // slots by ascending id
  // By slot.
  std::vector<Held> held;
  std::vector<int> until;          // the day a held person is let out, whatever its state
  // The bits make totals.isolated and totals.traced count each person once, however often it is
  // held.
  std::vector<std::uint8_t> ever;  // 1: ever isolated, 2: ever traced
  // 1 while the slot has an entry in `waiting`; finding and tracing skip it, so it never has two.
  std::vector<std::uint8_t> pending;
  std::vector<std::uint8_t> vaccinated;
  // Protection holds for days d with protected_from <= d < protected_to.
  std::vector<int> protected_from, protected_to;
  std::vector<float> vaccine;  // the factor on the rate as target while protected
  // Factors on the infection rate as infector (out) and as target (in), rebuilt daily by
  // refresh_rates.
  std::vector<float> out, in;
  std::vector<std::uint8_t> standing;
  bool any_standing = false;
  // Product of the factors of the distancing plans that are on. It applies to a pair when either
  // person is standing.
  double pair = 1.0;
  std::vector<Contact> contacts;  // contacts_kept per slot
  std::vector<Pending> waiting;

  std::int64_t isolated_now = 0, traced_now = 0, vaccinated_count = 0;
  std::int64_t doses_today = 0;
  InterventionTotals totals;
  std::vector<MeasureRow> rows;

  // Growing keeps existing entries and gives new ones neutral values: not held, never, factor 1.
  // Contacts are kept only when a trace plan exists.
  void resize(std::size_t n) {
    held.resize(n, Held::no);
    until.resize(n, never);
    ever.resize(n, 0);
    pending.resize(n, 0);
    vaccinated.resize(n, 0);
    protected_from.resize(n, never);
    protected_to.resize(n, never);
    vaccine.resize(n, 1.0f);
    out.resize(n, 1.0f);
    in.resize(n, 1.0f);
    standing.resize(n, 0);
    if (tracing) contacts.resize(n * contacts_kept);
    for (Plan& p : plans) p.complies.resize(n, 0);
  }
};

namespace {

using Plan = Interventions::Plan;

Interventions& state(World& w) { return *w.interventions; }

// Draws and scans follow this order. The sort is skipped when the population's slots are already
// by ascending id.
void order_slots(World& w, Interventions& s) {
  s.order.resize(w.population.size());
  std::iota(s.order.begin(), s.order.end(), 0u);
  if (!w.population.ids_ascending())
    std::sort(s.order.begin(), s.order.end(), [&](std::uint32_t a, std::uint32_t b) {
      return w.population[a].id < w.population[b].id;
    });
}

// Who of the targeted persons complies, drawn once, by ascending id; the dose order of a
// vaccination.
void start_plan(World& w, Interventions& s, Plan& plan) {
  // Ages are inclusive on both ends. A share of 1 or more takes everyone without a draw, and a
  // share of 0 or less takes no one. Otherwise one uniform draw per eligible person, in id order;
  // with share 0.3 a person complies when its draw is below 0.3.
  const Intervention& spec = plan.spec;
  for (const std::uint32_t slot : s.order) {
    const Person& p = w.population[slot];
    if (p.age < spec.min_age || p.age > spec.max_age) continue;
    if (spec.share >= 1.0 || (spec.share > 0.0 && s.stream.uniform() < spec.share))
      plan.complies[slot] = 1;
  }
  if (spec.kind != InterventionKind::vaccinate) return;
  for (const std::uint32_t slot : s.order)
    if (plan.complies[slot]) plan.queue.push_back(slot);
  // Fisher-Yates from the back: below(k) picks among the first k entries.
  if (spec.order == DoseOrder::random) {
    for (std::size_t k = plan.queue.size(); k > 1; --k)
      std::swap(plan.queue[k - 1], plan.queue[s.stream.below(k)]);
  } else {
    const bool oldest = spec.order == DoseOrder::oldest;
    // Stable, so persons of equal age keep their ascending id order.
    std::stable_sort(plan.queue.begin(), plan.queue.end(), [&](std::uint32_t a, std::uint32_t b) {
      const int x = w.population[a].age, y = w.population[b].age;
      return oldest ? x > y : x < y;
    });
  }
}

// isolate_person runs only when the person is first held. Holding a held person again just changes
// the reason and end day, keeping traced_now right when a traced hold becomes another kind.
void hold(World& w, Interventions& s, std::uint32_t slot, Held why, int until) {
  Person& p = w.population[slot];
  if (s.held[slot] == Held::no) {
    // Not held by interventions but isolated anyway; that isolation is left to whoever made it.
    if (p.isolated) return;  // out of the grid by other means
    isolate_person(w, p);
    ++s.isolated_now;
    if (!(s.ever[slot] & 1)) ++s.totals.isolated;
    s.ever[slot] |= 1;
  } else if (s.held[slot] == Held::traced) {
    --s.traced_now;
  }
  if (why == Held::traced) {
    ++s.traced_now;
    if (!(s.ever[slot] & 2)) ++s.totals.traced;
    s.ever[slot] |= 2;
    // A longer tracing isolation extends the one in force.
    s.until[slot] = s.held[slot] == Held::traced ? std::max(s.until[slot], until) : until;
  } else {
    s.until[slot] = until;
  }
  s.held[slot] = why;
}

// Returns false and changes nothing when the slot is not held or unisolate_person fails. In that
// case release_due tries again each later day.
bool release(World& w, Interventions& s, std::uint32_t slot) {
  Person& p = w.population[slot];
  if (s.held[slot] == Held::no) return false;
  try {
    unisolate_person(w, p);
  } catch (const Failure&) {
    return false;  // off the map: it stays out until its place has a cell
  }
  if (s.held[slot] == Held::traced) --s.traced_now;
  --s.isolated_now;
  s.held[slot] = Held::no;
  s.until[slot] = never;
  return true;
}

// The contacts of the slot met since `since`, by ascending id of their persons.
std::vector<std::uint32_t> contacts_since(World& w, const Interventions& s, std::uint32_t slot,
                                          int since) {
  // Places with day >= since; the day >= 0 test keeps out empty places when since is negative. The
  // result is sorted by id so the draws in trace_from follow id order.
  std::vector<std::uint32_t> met;
  if (!s.tracing) return met;
  const Contact* c = &s.contacts[slot * contacts_kept];
  for (std::size_t k = 0; k < contacts_kept; ++k)
    if (c[k].day >= 0 && c[k].day >= since) met.push_back(c[k].slot);
  std::sort(met.begin(), met.end(), [&](std::uint32_t a, std::uint32_t b) {
    return w.population[a].id < w.population[b].id;
  });
  return met;
}

// Runs for every trace plan that is on. Contacts who are dead, pending, or held as found or by
// hand are skipped. An already traced contact may be traced again, which can extend its isolation.
void trace_from(World& w, Interventions& s, std::uint32_t found, int day) {
  for (Plan& plan : s.plans) {
    if (plan.spec.kind != InterventionKind::trace || !plan.on) continue;
    const Intervention& spec = plan.spec;
    for (const std::uint32_t c : contacts_since(w, s, found, day - spec.days_back)) {
      if (!plan.complies[c] || s.pending[c] || s.held[c] == Held::found ||
          s.held[c] == Held::by_hand || w.population[c].state == Dead)
        continue;
      if (spec.find < 1.0 && !(s.stream.uniform() < spec.find)) continue;
      // The guard keeps day + delay + days from overflowing; such a hold lasts until never.
      // Example: day 30, delay 2, days 14 gives until 46.
      const int until =
          spec.days >= never - day - spec.delay ? never : day + spec.delay + spec.days;
      if (spec.delay == 0) {
        hold(w, s, c, Held::traced, until);
      } else {
        s.pending[c] = 1;
        s.waiting.push_back({day + spec.delay, c, Held::traced, until});
      }
    }
  }
}

// Sick and Critical persons are found with chance find, and Carriers with chance test; other
// states never. A traced person can be found, which turns its hold into a found one.
void find_persons(World& w, Interventions& s, Plan& plan, int day) {
  const Intervention& spec = plan.spec;
  for (const std::uint32_t slot : s.order) {
    if (!plan.complies[slot] || s.pending[slot]) continue;
    const Held held = s.held[slot];
    if (held == Held::found || held == Held::by_hand) continue;
    Person& p = w.population[slot];
    if (held == Held::no && p.isolated) continue;
    double chance = 0.0;
    if (p.state == Sick || p.state == Critical)
      chance = spec.find;
    else if (p.state == Carrier)
      chance = spec.test;
    if (chance <= 0.0) continue;
    if (chance < 1.0 && !(s.stream.uniform() < chance)) continue;
    const int until =
        spec.max_days >= never - day - spec.delay ? never : day + spec.delay + spec.max_days;
    if (spec.delay == 0) {
      hold(w, s, slot, Held::found, until);
    } else {
      s.pending[slot] = 1;
      s.waiting.push_back({day + spec.delay, slot, Held::found, until});
    }
    // Contacts are traced on the day of finding, even when the found person's own isolation waits
    // for its delay.
    trace_from(w, s, slot, day);
  }
}

// Takes the entries due by today out of `waiting` and holds them in ascending id order. Each taken
// slot's pending flag is cleared, even when its entry is dropped.
void take_due(World& w, Interventions& s, int day) {
  std::vector<Interventions::Pending> due;
  std::erase_if(s.waiting, [&](const Interventions::Pending& p) {
    if (p.due > day) return false;
    due.push_back(p);
    return true;
  });
  std::sort(due.begin(), due.end(), [&](const auto& a, const auto& b) {
    return w.population[a.slot].id < w.population[b.slot].id;
  });
  for (const auto& p : due) {
    s.pending[p.slot] = 0;
    const HealthState st = w.population[p.slot].state;
    // A found person who has cleared meanwhile is no longer worth isolating.
    if (p.why == Held::found && cleared(st)) continue;
    // A traced entry never overrides a found or by-hand hold.
    if (p.why == Held::traced &&
        (st == Dead || s.held[p.slot] == Held::found || s.held[p.slot] == Held::by_hand))
      continue;
    hold(w, s, p.slot, p.why, p.until);
  }
}

// By-hand holds are released only by readmit_ids. Found holds end at `until` or when the person
// has cleared; traced holds end only at `until`.
void release_due(World& w, Interventions& s, int day) {
  if (s.isolated_now == 0) return;
  for (const std::uint32_t slot : s.order) {
    const Held h = s.held[slot];
    if (h == Held::no || h == Held::by_hand) continue;
    if (day >= s.until[slot] || (h == Held::found && cleared(w.population[slot].state)))
      release(w, s, slot);
  }
}

// The day's doses are doses + round(doses_share x population). Example: 10 + round(0.01 x 5000) =
// 60. Only Healthy or Dormant persons are dosed; others keep their queue place and can be dosed on
// a later day.
void vaccinate_today(World& w, Interventions& s, Plan& plan, int day) {
  const Intervention& spec = plan.spec;
  std::int64_t left =
      spec.doses + std::llround(spec.doses_share * static_cast<double>(w.population.size()));
  while (plan.next < plan.queue.size() && s.vaccinated[plan.queue[plan.next]]) ++plan.next;
  for (std::size_t k = plan.next; k < plan.queue.size() && left > 0; ++k) {
    const std::uint32_t slot = plan.queue[k];
    const HealthState st = w.population[slot].state;
    if (s.vaccinated[slot] || (st != Healthy && st != Dormant)) continue;
    s.vaccinated[slot] = 1;
    // Protection starts after the delay and lasts `lasts` days. Each sum is guarded against
    // overflow and becomes never instead.
    s.protected_from[slot] = spec.delay >= never - day ? never : day + spec.delay;
    s.protected_to[slot] =
        spec.lasts >= never - s.protected_from[slot] ? never : s.protected_from[slot] + spec.lasts;
    s.vaccine[slot] = static_cast<float>(1.0 - spec.efficacy);
    ++s.vaccinated_count;
    ++s.doses_today;
    ++s.totals.doses;
    --left;
  }
}

// Rebuilt from scratch each day. Example: a vaccine of efficacy 0.9 gives in = 0.1; with a mask's
// in of 0.5 it becomes 0.05.
void refresh_rates(World& w, Interventions& s, int day) {
  if (!s.rates) return;
  s.pair = 1.0;
  std::fill(s.out.begin(), s.out.end(), 1.0f);
  std::fill(s.standing.begin(), s.standing.end(), 0);
  s.any_standing = false;
  for (std::size_t slot = 0; slot < s.in.size(); ++slot)
    s.in[slot] = s.vaccinated[slot] && day >= s.protected_from[slot] && day < s.protected_to[slot]
                     ? s.vaccine[slot]
                     : 1.0f;
  for (const Plan& plan : s.plans) {
    if (!plan.on) continue;
    const Intervention& spec = plan.spec;
    if (spec.kind == InterventionKind::masks) {
      for (std::size_t slot = 0; slot < s.in.size(); ++slot)
        if (plan.complies[slot]) {
          s.out[slot] *= static_cast<float>(spec.out);
          s.in[slot] *= static_cast<float>(spec.in);
        }
    } else if (spec.kind == InterventionKind::distance) {
      s.pair *= spec.factor;
      for (std::size_t slot = 0; slot < s.in.size(); ++slot)
        if (plan.complies[slot] && w.population[slot].state != Dead) {
          s.standing[slot] = 1;
          s.any_standing = true;
        }
    }
  }
}

// Share of the living persons in the counters. sick counts Sick and Critical; infected adds Latent
// and Carrier. Example: 1000 counted, 100 dead, 45 sick gives 0.05. Returns 0 when no one is
// living.
double measure_share(const World& w, TriggerMeasure m) {
  const stats::Stat& c = w.stats;
  const double living = static_cast<double>(stats::fields_total(c) - c[Dead]);
  if (living <= 0.0) return 0.0;
  const double sick = static_cast<double>(c[Sick] + c[Critical]);
  const double n = m == TriggerMeasure::sick ? sick : sick + c[Latent] + c[Carrier];
  return n / living;
}

void start(World& w, Interventions& s) {
  s.resize(w.population.size());
  order_slots(w, s);
  for (Plan& plan : s.plans) start_plan(w, s, plan);
  s.started = true;
}

// The order matters. Plans switch first, so today's finding and dosing follow today's triggers.
// Releases come before takes, so a person let out today can be taken again today. Dosing comes
// before refresh_rates, so protection starting today counts today.
void act_on_day(World& w, Interventions& s, int day) {
  if (!s.started) start(w, s);
  // The population size changed: per-slot state is resized and the id order rebuilt.
  if (s.held.size() != w.population.size()) {
    s.resize(w.population.size());
    order_slots(w, s);
  }
  s.day = day;
  s.doses_today = 0;
  for (Plan& plan : s.plans) {
    const Intervention& spec = plan.spec;
    plan.on = spec.trigger ? step_trigger(*spec.trigger, plan.trigger, day,
                                          measure_share(w, spec.trigger->measure))
                           : spec.start <= day && day < spec.end;
    // bool to int: adds 1 on each day the plan is on.
    plan.days_on += plan.on;
  }
  release_due(w, s, day);
  take_due(w, s, day);
  for (Plan& plan : s.plans)
    if (plan.on && plan.spec.kind == InterventionKind::isolate) find_persons(w, s, plan, day);
  for (Plan& plan : s.plans)
    if (plan.on && plan.spec.kind == InterventionKind::vaccinate) vaccinate_today(w, s, plan, day);
  refresh_rates(w, s, day);
  MeasureRow row;
  row.day = day;
  row.isolated = s.isolated_now;
  row.traced = s.traced_now;
  row.vaccinated = s.vaccinated_count;
  row.doses = s.doses_today;
  for (const Plan& plan : s.plans) row.on.push_back(plan.on);
  s.rows.push_back(std::move(row));
}

// Creates an empty state from the seed when the world has none; with an existing state the seed is
// not used.
Interventions& ensure(World& w, std::uint64_t seed) {
  if (!w.interventions) set_interventions(w, {}, seed);
  Interventions& s = state(w);
  if (!s.started) start(w, s);
  if (s.held.size() != w.population.size()) {
    s.resize(w.population.size());
    order_slots(w, s);
  }
  return s;
}

// A person is looked up among those in the grid, then among the isolated.
Person* find_person(World& w, unsigned id) {
  if (Person* p = w.persons.find(id)) return p;
  return w.isolated_persons.find(id);
}

// Validation rules of one numeric field, used by set_intervention_field.
struct FieldInfo {
  std::string_view name;
  unsigned kinds;  // bit per kind; all for the common fields
  bool whole;      // a whole number
  double min, max;
  bool may_be_never = false;  // infinity stands for never
};

constexpr unsigned bit(InterventionKind k) { return 1u << static_cast<unsigned>(k); }
constexpr unsigned all_kinds = 0x1f;
constexpr double no_max = std::numeric_limits<double>::infinity();

// One row per numeric field; a kind accepts a field when its bit is in `kinds`.
const std::vector<FieldInfo>& field_table() {
  using K = InterventionKind;
  static const std::vector<FieldInfo> table{
      {"start", all_kinds, true, 0, no_max},
      {"end", all_kinds, true, 0, no_max, true},
      {"share", all_kinds, false, 0, 1},
      {"on_above", all_kinds, false, 0, 1},
      {"off_below", all_kinds, false, 0, 1},
      {"min_days", all_kinds, true, 0, no_max},
      {"find", bit(K::isolate) | bit(K::trace), false, 0, 1},
      {"test", bit(K::isolate), false, 0, 1},
      {"delay", bit(K::isolate) | bit(K::trace) | bit(K::vaccinate), true, 0, no_max},
      {"max_days", bit(K::isolate), true, 0, no_max, true},
      {"days_back", bit(K::trace), true, 0, no_max},
      {"days", bit(K::trace), true, 0, no_max},
      {"factor", bit(K::distance), false, 0, no_max},
      {"out", bit(K::masks), false, 0, no_max},
      {"in", bit(K::masks), false, 0, no_max},
      {"doses", bit(K::vaccinate), true, 0, no_max},
      {"doses_share", bit(K::vaccinate), false, 0, 1},
      {"efficacy", bit(K::vaccinate), false, 0, 1},
      {"lasts", bit(K::vaccinate), true, 0, no_max, true},
  };
  return table;
}

// Trigger fields give null without a trigger; set_intervention_field creates the trigger before
// asking.
int* int_field(Intervention& i, std::string_view f) {
  if (f == "start") return &i.start;
  if (f == "end") return &i.end;
  if (f == "delay") return &i.delay;
  if (f == "max_days") return &i.max_days;
  if (f == "days_back") return &i.days_back;
  if (f == "days") return &i.days;
  if (f == "doses") return &i.doses;
  if (f == "lasts") return &i.lasts;
  if (f == "min_days") return i.trigger ? &i.trigger->min_days : nullptr;
  return nullptr;
}

double* real_field(Intervention& i, std::string_view f) {
  if (f == "share") return &i.share;
  if (f == "find") return &i.find;
  if (f == "test") return &i.test;
  if (f == "factor") return &i.factor;
  if (f == "out") return &i.out;
  if (f == "in") return &i.in;
  if (f == "doses_share") return &i.doses_share;
  if (f == "efficacy") return &i.efficacy;
  if (f == "on_above") return i.trigger ? &i.trigger->on_above : nullptr;
  if (f == "off_below") return i.trigger ? &i.trigger->off_below : nullptr;
  return nullptr;
}

bool is_trigger_field(std::string_view f) {
  return f == "on_above" || f == "off_below" || f == "min_days" || f == "measure";
}

// The first digit count from 1 to 17 that reads back equal is used, so 0.1 prints as 0.1. A NaN
// never reads back equal and falls back to %.17g.
std::string format_number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  // The shortest form that reads back.
  for (int digits = 1; digits <= 17; ++digits) {
    char b[32];
    std::snprintf(b, sizeof b, "%.*g", digits, v);
    if (std::strtod(b, nullptr) == v) return b;
  }
  return buf;
}

}  // namespace

Intervention default_intervention(InterventionKind kind) {
  Intervention i;
  i.kind = kind;
  i.name = kind_name(kind);
  // Protection begins 14 days after the dose unless the delay is set.
  if (kind == InterventionKind::vaccinate) i.delay = 14;
  return i;
}

const char* kind_name(InterventionKind kind) {
  switch (kind) {
    case InterventionKind::isolate:
      return "isolate";
    case InterventionKind::trace:
      return "trace";
    case InterventionKind::distance:
      return "distance";
    case InterventionKind::masks:
      return "masks";
    case InterventionKind::vaccinate:
      return "vaccinate";
  }
  return "isolate";
}

std::optional<InterventionKind> parse_kind(std::string_view text) {
  for (const auto k :
       {InterventionKind::isolate, InterventionKind::trace, InterventionKind::distance,
        InterventionKind::masks, InterventionKind::vaccinate})
    if (text == kind_name(k)) return k;
  return std::nullopt;
}

// ages and measure are text fields handled elsewhere, and order is vaccinate's only. The list also
// feeds the name suggestion of unknown fields.
std::vector<std::string_view> intervention_fields(InterventionKind kind) {
  std::vector<std::string_view> names{"ages", "measure"};
  for (const FieldInfo& f : field_table())
    if (f.kinds & bit(kind)) names.push_back(f.name);
  if (kind == InterventionKind::vaccinate) names.push_back("order");
  return names;
}

// NaN fails the range test because its comparisons are false. Whole fields must also be integral
// and below never. Positive infinity is accepted only where may_be_never is set, and stored as
// never. Example: max_days = inf becomes never, and start = 2.5 is rejected.
void set_intervention_field(Intervention& i, std::string_view field, double value) {
  const std::string name(field);
  const FieldInfo* info = nullptr;
  for (const FieldInfo& f : field_table())
    if (f.name == field && (f.kinds & bit(i.kind))) info = &f;
  if (info == nullptr) {
    std::string message = "unknown field \"" + name + "\" for " + kind_name(i.kind);
    if (const auto best = nearest_name(field, intervention_fields(i.kind)))
      message += " (did you mean \"" + std::string(*best) + "\"?)";
    throw ParameterError(message);
  }
  const bool never_value = info->may_be_never && std::isinf(value) && value > 0;
  if (!never_value && !(value >= info->min && value <= info->max))
    throw ParameterError(name + " must be " +
                         (info->max == no_max ? "at least " + format_number(info->min)
                                              : "from " + format_number(info->min) + " to " +
                                                    format_number(info->max)) +
                         " (got " + format_number(value) + ")");
  if (!never_value && info->whole && (value != std::floor(value) || value >= never))
    throw ParameterError(name + " must be a whole number of " +
                         (field == "doses" ? "doses" : "days") + " (got " + format_number(value) +
                         ")");
  // Setting any trigger field turns the plan into a triggered one.
  if (is_trigger_field(field) && !i.trigger) i.trigger = Trigger{};
  if (int* v = int_field(i, field)) {
    *v = never_value ? never : static_cast<int>(value);
  } else if (double* d = real_field(i, field)) {
    *d = value;
  }
}

bool intervention_field_whole(std::string_view field) {
  for (const FieldInfo& f : field_table())
    if (f.name == field) return f.whole;
  return false;
}

void set_intervention_text(Intervention& i, std::string_view field, std::string_view value) {
  const std::string v(value);
  if (field == "measure") {
    if (value != "sick" && value != "infected")
      throw ParameterError("measure must be sick or infected (got \"" + v + "\")");
    if (!i.trigger) i.trigger = Trigger{};
    i.trigger->measure = value == "sick" ? TriggerMeasure::sick : TriggerMeasure::infected;
  } else if (field == "order" && i.kind == InterventionKind::vaccinate) {
    if (value == "oldest")
      i.order = DoseOrder::oldest;
    else if (value == "youngest")
      i.order = DoseOrder::youngest;
    else if (value == "random")
      i.order = DoseOrder::random;
    else
      throw ParameterError("order must be oldest, youngest or random (got \"" + v + "\")");
  } else {
    set_intervention_field(i, field, 0.0);  // says what the field is, or that it is none
    throw ParameterError(std::string(field) + " must be a number (got \"" + v + "\")");
  }
}

// never reads back as infinity, and trigger fields of an untriggered plan read 0.
double intervention_field(const Intervention& i, std::string_view field) {
  Intervention& m = const_cast<Intervention&>(i);
  if (const int* v = int_field(m, field))
    return *v == never ? std::numeric_limits<double>::infinity() : *v;
  if (const double* d = real_field(m, field)) return *d;
  if (is_trigger_field(field)) return 0.0;
  throw ParameterError("unknown field \"" + std::string(field) + "\"");
}

// off_below defaults to half of on_above: 0.04 gives 0.02.
void finish_trigger(Intervention& i, bool off_below_given) {
  if (i.trigger && !off_below_given) i.trigger->off_below = i.trigger->on_above / 2.0;
}

void check_intervention(const Intervention& i) {
  const std::string who = i.name + ": ";
  if (i.end < i.start)
    throw ParameterError(who + "end (" + std::to_string(i.end) + ") is before start (" +
                         std::to_string(i.start) + ")");
  if (i.min_age > i.max_age) throw ParameterError(who + "ages must be [min, max] with min <= max");
  if (i.trigger) {
    // A triggered plan must keep start 0 and end never, since the trigger alone decides its days.
    if (i.start != 0 || i.end != never)
      throw ParameterError(who + "both fixed days (start, end) and a threshold are given");
    if (i.trigger->on_above < i.trigger->off_below)
      throw ParameterError(who + "on_above must not be below off_below");
  }
}

// Also rejects duplicate names by comparing each entry with all earlier ones.
void check_interventions(const std::vector<Intervention>& list) {
  for (std::size_t k = 0; k < list.size(); ++k) {
    check_intervention(list[k]);
    for (std::size_t j = 0; j < k; ++j)
      if (list[j].name == list[k].name)
        throw ParameterError("two interventions are named \"" + list[k].name + "\"");
  }
}

// Replays a trigger from a fresh state over a daily series, with day d taken as the d-th value.
std::vector<bool> trigger_days(const Trigger& trigger, const std::vector<double>& measure) {
  std::vector<bool> on;
  TriggerState s;
  for (std::size_t d = 0; d < measure.size(); ++d)
    on.push_back(step_trigger(trigger, s, static_cast<int>(d), measure[d]));
  return on;
}

// Replaces any earlier state. Drawing the compliers waits until act_on_day or ensure starts the
// state.
void set_interventions(World& w, const std::vector<Intervention>& list, std::uint64_t seed) {
  check_interventions(list);
  auto s = std::make_shared<Interventions>();
  s->list = list;
  s->stream.s = seed ^ stream_tag;
  s->steps_per_day = w.steps_per_day > 0 ? w.steps_per_day : 1;
  for (const Intervention& i : list) {
    s->plans.push_back({i, {}, false, 0, {}, {}, 0});
    s->tracing = s->tracing || i.kind == InterventionKind::trace;
    s->rates = s->rates || i.kind == InterventionKind::masks ||
               i.kind == InterventionKind::distance || i.kind == InterventionKind::vaccinate;
  }
  s->totals.days_on.assign(list.size(), 0);
  w.interventions = std::move(s);
}

const std::vector<Intervention>& world_interventions(const World& w) {
  static const std::vector<Intervention> none;
  return w.interventions ? w.interventions->list : none;
}

// day = t / steps_per_day. Only the first step of a new day acts. When a step jumps several days,
// only the day reached is acted on. Negative times map to -1 and never act.
void apply_interventions(World& w, Time t) {
  if (!w.interventions) return;
  Interventions& s = state(w);
  const int day = t >= 0 ? t / s.steps_per_day : -1;
  if (day <= s.day) return;
  act_on_day(w, s, day);
}

const std::vector<MeasureRow>& measure_rows(const World& w) {
  static const std::vector<MeasureRow> none;
  return w.interventions ? w.interventions->rows : none;
}

// days_on is read from the plans, since the stored totals do not keep it.
InterventionTotals intervention_totals(const World& w) {
  if (!w.interventions) return {};
  InterventionTotals t = w.interventions->totals;
  t.days_on.clear();
  for (const Plan& p : w.interventions->plans) t.days_on.push_back(p.days_on);
  return t;
}

// Column names in MeasureRow's order: the four counters, then one on-flag per intervention.
std::vector<std::string> measure_names(const World& w) {
  std::vector<std::string> names{"isolated", "traced", "vaccinated", "doses"};
  for (const Intervention& i : world_interventions(w)) names.push_back(i.name + "_on");
  return names;
}

std::vector<unsigned> vaccinated_ids(const World& w) {
  std::vector<unsigned> ids;
  if (!w.interventions) return ids;
  const Interventions& s = *w.interventions;
  for (std::size_t slot = 0; slot < s.vaccinated.size(); ++slot)
    if (s.vaccinated[slot]) ids.push_back(w.population[slot].id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Unknown or unowned ids, and persons isolated by other means, are skipped. A by-hand hold lasts
// until readmitted and replaces a found or traced one.
void isolate_ids(World& w, const std::vector<unsigned>& ids, std::uint64_t seed) {
  Interventions& s = ensure(w, seed);
  for (const unsigned id : ids) {
    Person* p = find_person(w, id);
    if (p == nullptr || !owns(w, *p)) continue;
    if (s.held[p->slot] == Held::no && p->isolated) continue;
    hold(w, s, p->slot, Held::by_hand, never);
  }
}

void readmit_ids(World& w, const std::vector<unsigned>& ids, std::uint64_t seed) {
  Interventions& s = ensure(w, seed);
  for (const unsigned id : ids) {
    Person* p = find_person(w, id);
    if (p != nullptr && owns(w, *p)) release(w, s, p->slot);
  }
}

// Protection starts on the current day with no end. in is updated at once so it applies before the
// next refresh_rates, and setting rates makes later refreshes keep it.
void vaccinate_ids(World& w, const std::vector<unsigned>& ids, double efficacy,
                   std::uint64_t seed) {
  if (!(efficacy >= 0.0 && efficacy <= 1.0))
    throw ParameterError("efficacy must be from 0 to 1 (got " + format_number(efficacy) + ")");
  Interventions& s = ensure(w, seed);
  s.rates = true;
  const int day = std::max(s.day, 0);
  for (const unsigned id : ids) {
    Person* p = find_person(w, id);
    if (p == nullptr || !owns(w, *p) || s.vaccinated[p->slot]) continue;
    const std::uint32_t slot = p->slot;
    s.vaccinated[slot] = 1;
    s.protected_from[slot] = day;
    s.protected_to[slot] = never;
    s.vaccine[slot] = static_cast<float>(1.0 - efficacy);
    s.in[slot] *= s.vaccine[slot];
    ++s.vaccinated_count;
    ++s.totals.doses;
  }
}

namespace detail {

// Each of the two persons notes the other. An existing place for them is refreshed; otherwise the
// place with the lowest day is overwritten. Example: eight places from days 3 to 10 and a new
// contact on day 11 replace the day-3 place.
void note_contact(World& w, const Person& p, const Person& q) {
  Interventions& s = *w.interventions;
  const std::uint32_t a = p.slot, b = q.slot;
  if (s.tracing && a < s.held.size() && b < s.held.size()) {
    const std::int32_t day = std::max(s.day, 0);
    for (const auto& [me, them] : {std::pair{a, b}, std::pair{b, a}}) {
      Contact* c = &s.contacts[me * contacts_kept];
      Contact* place = c;
      for (std::size_t k = 0; k < contacts_kept; ++k) {
        if (c[k].day >= 0 && c[k].slot == them) {
          place = &c[k];
          break;
        }
        if (c[k].day < place->day) place = &c[k];
      }
      place->slot = them;
      place->day = day;
    }
  }
}

// Example: masks with out 0.5 on p, a vaccinated q with in 0.2, and distancing 0.7 with one of
// them standing gives 0.7 x 0.5 x 0.2 = 0.07. The factor is 1 when rates are off or a slot is
// beyond the vectors.
double intervention_factor(const World& w, const Person& p, const Person& q) {
  const Interventions& s = *w.interventions;
  const std::uint32_t a = p.slot, b = q.slot;
  if (!s.rates || a >= s.out.size() || b >= s.in.size()) return 1.0;
  const double pair = s.any_standing && (s.standing[a] || s.standing[b]) ? s.pair : 1.0;
  return pair * s.out[a] * s.in[b];
}

// Null when nobody is vaccinated, so a caller can skip the per-slot test; standing_flags does
// likewise for distancing.
const std::uint8_t* vaccinated_flags(const World& w) {
  if (!w.interventions || w.interventions->vaccinated_count == 0) return nullptr;
  return w.interventions->vaccinated.data();
}

const std::uint8_t* standing_flags(const World& w) {
  if (!w.interventions || !w.interventions->any_standing) return nullptr;
  return w.interventions->standing.data();
}

}  // namespace detail

}  // namespace rizuze
