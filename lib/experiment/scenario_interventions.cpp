/*
 * Builds the scenario's interventions from [[intervention]] tables, and changes one of them by a
 * NAME.FIELD key given on the command line. read_interventions takes each table in turn through
 * read_one, which starts from the defaults of the table's kind and applies the other keys in file
 * order. read_one turns each ParameterError into an InputError whose message begins with the file,
 * the line and the key. set_intervention_key finds an intervention by name and applies a numeric
 * value to a copy, which replaces the original only after check_intervention accepts it.
 */
#include "experiment/scenario_interventions.h"

#include <algorithm>
#include <cmath>

namespace experiment {

namespace {

using rizuze::Intervention;
using rizuze::ParameterError;

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Integers and floating-point values both become a double; any other node, such as a string or a
// boolean, gives nullopt.
std::optional<double> number_of(const toml::node& node) {
  if (const auto* i = node.as_integer()) return static_cast<double>(i->get());
  if (const auto* f = node.as_floating_point()) return f->get();
  return std::nullopt;
}

bool good_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

bool is_trigger_key(std::string_view k) {
  return k == "measure" || k == "on_above" || k == "off_below" || k == "min_days";
}

const char* const kinds_list = "isolate, trace, distance, masks or vaccinate";

// A table without a kind is refused before anything else, since the kind chooses the defaults that
// every other key changes.
Intervention read_one(const std::string& name, const toml::table& table) {
  const std::string table_at = where(name, table);
  const toml::node* kind_node = table.get("kind");
  if (kind_node == nullptr)
    throw InputError(table_at + ": an [[intervention]] needs a kind (" + kinds_list + ")");
  const auto* kind_text = kind_node->as_string();
  const auto kind = kind_text ? rizuze::parse_kind(kind_text->get()) : std::nullopt;
  if (!kind) {
    std::string message = where(name, *kind_node) + ": kind: unknown kind ";
    message += kind_text ? quoted(kind_text->get()) : std::string("(not a string)");
    message += " (it is one of " + std::string(kinds_list) + ")";
    throw InputError(message);
  }
  // Keys the table leaves out keep the values default_intervention gives this kind.
  Intervention i = rizuze::default_intervention(*kind);
  const toml::node* fixed_days = nullptr;
  const toml::node* threshold = nullptr;
  bool on_above = false, off_below = false;
  for (const auto& [key, node] : in_file_order(table)) {
    const std::string at = where(name, *node) + ": " + std::string(key) + ": ";
    try {
      if (key == "kind") continue;
      if (key == "name") {
        const auto* s = node->as_string();
        if (s == nullptr || !good_name(s->get()))
          throw ParameterError("name must be letters, digits and underscores");
        i.name = s->get();
        continue;
      }
      // Each pointer keeps the first node of its group, so the table is refused at the first key
      // of the second group to appear, whichever group came first.
      if (key == "start" || key == "end") fixed_days = fixed_days ? fixed_days : node;
      if (is_trigger_key(key)) threshold = threshold ? threshold : node;
      on_above = on_above || key == "on_above";
      off_below = off_below || key == "off_below";
      if (fixed_days && threshold)
        throw ParameterError("both fixed days (start, end) and a threshold are given");
      // Takes a two-element array of whole numbers with 0 <= min <= max <= 1000. For example, [18,
      // 65] gives ages 18 to 65 and 18.0 counts as whole, while [18.5, 65], [65, 18] or a single
      // number is refused.
      if (key == "ages") {
        const auto* a = node->as_array();
        std::optional<double> lo, hi;
        if (a != nullptr && a->size() == 2) {
          lo = number_of(*a->get(0));
          hi = number_of(*a->get(1));
        }
        if (!lo || !hi || *lo < 0 || *hi < *lo || *lo != std::floor(*lo) ||
            *hi != std::floor(*hi) || *hi > 1000)
          throw ParameterError("ages must be [min, max], whole years with min <= max");
        i.min_age = static_cast<int>(*lo);
        i.max_age = static_cast<int>(*hi);
        continue;
      }
      if (const auto* s = node->as_string()) {
        rizuze::set_intervention_text(i, key, s->get());
        continue;
      }
      const std::optional<double> v = number_of(*node);
      if (!v) {
        // Says whether the field is known before saying what it takes.
        rizuze::Intervention scratch = i;
        // The probe works on a copy, so its value of 0.0 never reaches i.
        rizuze::set_intervention_field(scratch, key, 0.0);
        throw ParameterError(std::string(key) + " must be a number");
      }
      rizuze::set_intervention_field(i, key, *v);
    } catch (const ParameterError& e) {
      throw InputError(at + e.what());
    }
  }
  // The message points at the first trigger key the table gives, which may be off_below or
  // min_days rather than measure.
  if (threshold && !on_above)
    throw InputError(where(name, *threshold) + ": a threshold needs on_above");
  rizuze::finish_trigger(i, off_below);
  try {
    // Refusals here come only after every key has been applied, and they are placed at the table's
    // line rather than at a key.
    rizuze::check_intervention(i);
  } catch (const ParameterError& e) {
    throw InputError(table_at + ": " + e.what());
  }
  return i;
}

}  // namespace

void read_interventions(const std::string& name, const toml::node& node, Scenario& s) {
  const toml::array* tables = node.as_array();
  if (tables == nullptr || !tables->is_array_of_tables())
    throw InputError(where(name, node) +
                     ": intervention: interventions are [[intervention]] tables");
  // is_array_of_tables was checked above, so as_table() gives a table for every element.
  for (const toml::node& t : *tables) {
    Intervention i = read_one(name, *t.as_table());
    // Each name is compared with those read before it, so when two tables share a name, the later
    // one is refused at its own line.
    for (const Intervention& other : s.interventions)
      if (other.name == i.name)
        throw InputError(where(name, t) + ": name: two interventions are named " + quoted(i.name) +
                         " (give one a name of its own)");
    s.interventions.push_back(std::move(i));
  }
}

// Any dot counts. set_intervention_key splits at the first dot, so "masks.start" gives
// intervention masks and field start, and "a.b.c" gives intervention a and field b.c.
bool is_intervention_key(std::string_view key) { return key.find('.') != std::string_view::npos; }

void set_intervention_key(std::vector<rizuze::Intervention>& list, std::string_view key,
                          const rizuze::ParameterValue& value, const std::string& at) {
  const auto dot = key.find('.');
  const std::string_view name = key.substr(0, dot), field = key.substr(dot + 1);
  const auto it =
      std::find_if(list.begin(), list.end(), [&](const Intervention& i) { return i.name == name; });
  // An unknown name is answered with the nearest existing name when nearest_name finds one, and
  // otherwise with a note if the list is empty.
  if (it == list.end()) {
    std::string message =
        at + ": " + std::string(key) + ": no intervention is named " + quoted(name);
    std::vector<std::string_view> names;
    for (const Intervention& i : list) names.push_back(i.name);
    if (const auto best = rizuze::nearest_name(name, names))
      message += " (did you mean " + quoted(*best) + "?)";
    else if (list.empty())
      message += " (the scenario has no [[intervention]])";
    throw InputError(message);
  }
  try {
    // These fields are refused whatever the value, so they are set only from the file's tables.
    if (field == "measure" || field == "order" || field == "ages" || field == "name" ||
        field == "kind")
      throw ParameterError(std::string(field) + " cannot be set or swept from the command line");
    double v = 0.0;
    // A boolean would otherwise fall through with v = 0.0, so it is refused by name; integers and
    // doubles become v.
    if (const auto* b = std::get_if<bool>(&value))
      throw ParameterError(std::string(field) + " must be a number (got " +
                           (*b ? "true" : "false") + ")");
    if (const auto* n = std::get_if<std::int64_t>(&value)) v = static_cast<double>(*n);
    if (const auto* d = std::get_if<double>(&value)) v = *d;
    // The change goes to a copy that replaces *it only after check_intervention accepts it, so a
    // refused --set or --sweep value leaves the intervention as it was.
    Intervention changed = *it;
    rizuze::set_intervention_field(changed, field, v);
    rizuze::check_intervention(changed);
    *it = std::move(changed);
  } catch (const ParameterError& e) {
    throw InputError(at + ": " + std::string(key) + ": " + e.what());
  }
}

}  // namespace experiment
