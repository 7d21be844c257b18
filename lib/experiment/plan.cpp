/*
 * Turns a scenario's sweeps into numbered parameter sets, labels each set by its swept values,
 * picks the default worker count and derives replicate seeds. expand first takes the product of
 * the sweep sizes as the number of sets, then walks an odometer of value indices over the sweeps.
 * Each set starts from the base parameters and interventions, takes its swept values, and must
 * pass the model's checks before the next is made.
 */
#include "experiment/plan.h"

#include <unistd.h>

namespace experiment {

std::string ParameterSet::label() const {
  std::string text;
  for (const auto& [key, value] : swept) {
    if (!text.empty()) text += ", ";
    text += key + " = " + rizuze::format_value(value);
  }
  return text;
}

std::vector<ParameterSet> expand(const Scenario& s) {
  std::int64_t count = 1;
  for (const Sweep& sweep : s.sweeps) {
    count *= static_cast<std::int64_t>(sweep.values.size());
    // Checking after each sweep stops the product as soon as it passes max_runs. A sweep with no
    // values makes count 0, and then no sets at all.
    if (count > max_runs)
      throw InputError("the sweeps make more than " + std::to_string(max_runs) + " parameter sets");
  }
  std::vector<ParameterSet> sets;
  sets.reserve(static_cast<std::size_t>(count));
  // Odometer over the sweeps: the last digit turns fastest.
  std::vector<std::size_t> digit(s.sweeps.size(), 0);
  for (std::int64_t n = 1; n <= count; ++n) {
    ParameterSet set;
    set.number = static_cast<int>(n);
    set.parameters = s.base;
    set.interventions = s.interventions;
    for (std::size_t k = 0; k < s.sweeps.size(); ++k) {
      const Sweep& sweep = s.sweeps[k];
      // Both kinds of key are also kept in swept, so the label lists intervention values too.
      if (is_intervention_key(sweep.key))
        set_intervention_key(set.interventions, sweep.key, sweep.values[digit[k]],
                             "set " + std::to_string(n));
      else
        rizuze::set_parameter(set.parameters, sweep.key, sweep.values[digit[k]]);
      set.swept.emplace_back(sweep.key, sweep.values[digit[k]]);
    }
    try {
      rizuze::check_parameters(set.parameters);
      rizuze::check_interventions(set.interventions);
    } catch (const rizuze::ParameterError& e) {
      // The message names the set and its values, as in "set 3 (range = 10): ...".
      const std::string label = set.label();
      throw InputError("set " + std::to_string(n) + (label.empty() ? "" : " (" + label + ")") +
                       ": " + e.what());
    }
    sets.push_back(std::move(set));
    // Turns the odometer from the last digit: with sweep sizes 2 and 3 the digits go (0,0), (0,1),
    // (0,2), (1,0). After the last set every digit rolls back to 0.
    for (std::size_t k = s.sweeps.size(); k-- > 0;) {
      if (++digit[k] < s.sweeps[k].values.size()) break;
      digit[k] = 0;
    }
  }
  return sets;
}

int default_jobs() {
  // sysconf gives -1 on failure; one worker is then used.
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

std::uint64_t replicate_seed(std::uint64_t base, int k) {
  // splitmix64 of the base moved on k steps: distinct, well-spread seeds for
  // neighbouring k and neighbouring bases alike.
  std::uint64_t z = base + static_cast<std::uint64_t>(k) * 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

}  // namespace experiment
