#include "rizuze/disease.h"

#include <cmath>

#include "rizuze/parameters.h"

namespace rizuze {

namespace {

// An effective load of exactly this clears a Latent or Dormant person.
constexpr double clearance_value = 0.0;

// Every state change of the course goes through here, so the counters stay balanced.
void change(World& w, Person& p, HealthState s) { set_state_stat(p, s, w.stats); }

}  // namespace

Law cov2_load(int n) {
  return Law::tabulated([n](Time t) {
    const double d = static_cast<double>(t) / static_cast<double>(n);
    if (d > 25.0) return 0.05;
    const double a = 0.05 + std::exp(-80.0 / std::pow(28.0 - d, 2.0));
    const double b = 1.1 * std::exp(-15.0 / std::pow(d + 1.0, 2.0));
    return (b * a) / 1.0;
  });
}

std::function<immunity::ImmunityProfile(Time)> cov2_immunity(int n) {
  const Parameters& p = params();
  // One level law for every profile the world hands out: they share its table.
  return [level = immunity::immunity(n, p.decay_days, p.peak_days, p.residual),
          decay = p.decay_days, peak = p.peak_days, residual = p.residual](Time origin) {
    return immunity::make(level, decay, peak, residual, origin);
  };
}

void reset_plot(Person& p) { p.plot.reset(); }

void check_agenda(Time t, Person& p) {
  if (p.agenda) p.agenda(t);
}

void go_to_hospital(Person& p) { p.motion = nullptr; }

void go_to_cemetery(Person& p) { p.motion = nullptr; }

void set_state(Person& p, HealthState s) {
  pr("Person #%u is %s", p.id, stats::field_to_string(s));
  switch (s) {
    case Healthy:
      reset_plot(p);
      set_vload(p, Law{});
      break;
    case Latent:
    case Carrier:
    case Dormant:
      reset_plot(p);
      break;
    case Sick:
    case Recovered:
      break;
    case Critical:
      reset_plot(p);
      go_to_hospital(p);
      break;
    case Dead:
      reset_plot(p);
      go_to_cemetery(p);
      break;
  }
  p.state = s;
}

void set_state_stat(Person& p, HealthState s, stats::Stat& counters) {
  stats::decr_field(p.state, counters);
  set_state(p, s);
  stats::incr_field(s, counters);
}

void init_time(Time t, Person& p) {
  p.time = t;
  time_series::reset(p.vload, t);
  time_series::reset(p.immunity.curve, t);
}

double effective_vload(const Person& p) {
  return time_series::value(p.vload) * (1.0 - time_series::value(p.immunity.curve));
}

namespace detail {

HealthState next_state(const Person& p, double e) {
  const double carrier_threshold = params().carrier_threshold;
  switch (p.state) {
    case Latent:
    case Dormant:
      if (e == clearance_value) return Healthy;
      if (e > carrier_threshold) return Carrier;
      break;
    case Carrier:
      if (e > p.sick_threshold) return Sick;
      if (e < carrier_threshold) return Latent;
      break;
    case Sick:
      if (e > p.critical_threshold) return Critical;
      if (e < p.sick_threshold) return Recovered;
      break;
    case Critical:
      if (e > p.vital_threshold) return Dead;
      if (e < p.critical_threshold) return Sick;
      break;
    case Recovered:
      // A load back at or above the sick threshold (a reinfection early in the immunity
      // profile) has no rule of its own: the person stays Recovered until it falls below
      // the carrier threshold.
      if (e < carrier_threshold) return Dormant;
      break;
    case Healthy:
    case Dead:
      break;
  }
  return p.state;
}

void advance_course(World& w, Time t, Person& p) {
  time_series::update(p.vload, t);
  time_series::update(p.immunity.curve, t);
  const HealthState s = next_state(p, effective_vload(p));
  if (s == p.state) return;
  if (p.state == Carrier && s == Latent) pr("Direct Carrier ==> Latent");
  change(w, p, s);
  if (s == Dormant) p.immunity = w.disease.immunity_law(p.time);
}

namespace {

// Whether set_state(p, s) touches nothing but the person while the debug flag is off.
bool changes_alone(const Person& p, HealthState s) {
  switch (s) {
    case Sick:
    case Recovered:
      return true;
    case Latent:
    case Carrier:
      return !p.plot;
    default:
      return false;
  }
}

}  // namespace

bool advance_alone(Time t, Person& p, time_series::Law::Memo& memo, stats::Stat* counters) {
  double load = 0.0, level = 0.0;
  if (!time_series::known_value(p.vload, t, load, memo) ||
      !time_series::known_value(p.immunity.curve, t, level, memo))
    return false;
  // effective_vload of the updated series.
  const HealthState s = next_state(p, load * (1.0 - level));
  if (s != p.state && (counters == nullptr || debug() || !changes_alone(p, s))) return false;
  time_series::set_known(p.vload, t, load);
  time_series::set_known(p.immunity.curve, t, level);
  p.time = t;
  if (s != p.state) set_state_stat(p, s, *counters);
  return true;
}

}  // namespace detail

}  // namespace rizuze
