/*
 * Builds, from the RIZUZE_PARAMETERS list, one table that pairs each parameter's name, type,
 * default, range and meaning with a getter and a setter on Parameters. Lookup, checking,
 * formatting and parsing are built on that table. A value travels as a ParameterValue: parse_value
 * turns text into one, and set_parameter converts it to the parameter's type, checks its range and
 * stores it through the setter. check_parameters checks a whole record, including relations
 * between fields, before set_params makes it the process-wide values. An unknown name gets a
 * message that suggests the nearest known name by edit distance.
 */
#include "rizuze/parameters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <type_traits>

namespace rizuze {

namespace {

// between gives a closed range [min, max]. above excludes min, so width's above(0, 1e7) refuses 0
// and allows 10000000.
constexpr ParameterRange between(double min, double max) { return {min, max, false}; }
constexpr ParameterRange above(double min, double max) { return {min, max, true}; }

// Any field type other than bool or int counts as Double.
template <class T>
constexpr ParameterType type_of() {
  if constexpr (std::is_same_v<T, bool>)
    return ParameterType::Bool;
  else if constexpr (std::is_same_v<T, int>)
    return ParameterType::Int;
  else
    return ParameterType::Double;
}

ParameterValue to_value(bool v) { return v; }
// Int parameters are held as 64-bit integers in the variant, so an int widens without loss.
ParameterValue to_value(int v) { return static_cast<std::int64_t>(v); }
ParameterValue to_value(double v) { return v; }

// The value has been checked against the parameter's type and range.
template <class T>
T from_value(const ParameterValue& v) {
  // A Double parameter takes either numeric alternative, and an integer is converted to double.
  if constexpr (std::is_same_v<T, bool>)
    return std::get<bool>(v);
  else if constexpr (std::is_same_v<T, int>)
    return static_cast<int>(std::get<std::int64_t>(v));
  else if (const auto* i = std::get_if<std::int64_t>(&v))
    return static_cast<double>(*i);
  else
    return std::get<double>(v);
}

// The getter and setter are captureless lambdas, each bound to the one field of Parameters named
// in the entry.
struct Entry {
  ParameterInfo info;
  ParameterValue (*get)(const Parameters&);
  void (*set)(Parameters&, const ParameterValue&);
};

// Each X(...) of the list expands to one Entry. #name gives the name string, type(value) converts
// the default to the field's type before it is wrapped, and the lambdas name the field directly.
#define RIZUZE_PARAMETER_ENTRY(name, type, value, range, meaning)        \
  Entry{{#name, type_of<type>(), to_value(type(value)), range, meaning}, \
        [](const Parameters& p) { return to_value(p.name); },            \
        [](Parameters& p, const ParameterValue& v) { p.name = from_value<type>(v); }},

const std::vector<Entry>& entries() {
  // Built once, on the first call, in the list's order; parameter_table and every lookup follow
  // this order.
  static const std::vector<Entry> table{RIZUZE_PARAMETERS(RIZUZE_PARAMETER_ENTRY)};
  return table;
}
#undef RIZUZE_PARAMETER_ENTRY

const Entry* find_entry(std::string_view name) {
  // A linear search; the first entry whose name matches is returned.
  for (const Entry& e : entries())
    if (e.info.name == name) return &e;
  return nullptr;
}

const Entry& entry_or_throw(std::string_view name) {
  const Entry* e = find_entry(name);
  if (e == nullptr) throw ParameterError(unknown_parameter_message(name));
  return *e;
}

// Levenshtein distance kept in one row: after pass i, row[j] is the distance between the first i
// characters of a and the first j of b. diagonal holds the previous row's row[j-1] before it is
// overwritten. "dayz" against "days" gives 1, one substitution.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above_j = row[j];
      // The three terms are a deletion, an insertion, and a substitution, which costs nothing when
      // the characters match.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above_j;
    }
  }
  return row[b.size()];
}

std::string quoted(std::string_view s) { return "\"" + excerpt(s) + "\""; }

std::string format_number(double v) { return format_value(ParameterValue(v)); }

// "from 0 to 100", "above 0 and at most 1000"
std::string range_words(const ParameterRange& r) {
  // format_number writes fixed notation, so width reads "above 0 and at most 10000000".
  if (r.min_open) return "above " + format_number(r.min) + " and at most " + format_number(r.max);
  return "from " + format_number(r.min) + " to " + format_number(r.max);
}

bool in_range(double v, const ParameterRange& r) {
  const bool low_ok = r.min_open ? v > r.min : v >= r.min;
  return low_ok && v <= r.max;  // false for not-a-number
}

// The message names the parameter, the kind and range it needs, and the value as given, as in "dt
// must be a whole number from 1 to 100000000 (got 0)".
[[noreturn]] void reject(const ParameterInfo& info, const ParameterValue& v) {
  std::string need;
  switch (info.type) {
    case ParameterType::Bool:
      need = "true or false";
      break;
    case ParameterType::Int:
      need = "a whole number " + range_words(info.range);
      break;
    case ParameterType::Double:
      need = "a number " + range_words(info.range);
      break;
  }
  throw ParameterError(std::string(info.name) + " must be " + need + " (got " + format_value(v) +
                       ")");
}

// The value in the parameter's own type, or nullopt when it has another type.
std::optional<ParameterValue> convert(const ParameterInfo& info, const ParameterValue& v) {
  switch (info.type) {
    case ParameterType::Bool:
      if (std::holds_alternative<bool>(v)) return v;
      return std::nullopt;
    case ParameterType::Int:
      if (std::holds_alternative<std::int64_t>(v)) return v;
      // A real with no fractional part, as in 1e5, counts as the whole number it is.
      if (const double* d = std::get_if<double>(&v);
          d != nullptr && std::trunc(*d) == *d && std::fabs(*d) < 9e15)
        return static_cast<std::int64_t>(*d);
      // A real with a fractional part, or one of magnitude 9e15 or more, is no whole number here:
      // 2.5 and 1e16 both end here. The bound keeps the value below 2^53, where every whole double
      // converts to int64 exactly.
      return std::nullopt;
    case ParameterType::Double:
      if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
      if (std::holds_alternative<double>(v)) return v;
      return std::nullopt;
  }
  return std::nullopt;
}

// A numeric view for the range checks, which the callers make only for non-Bool parameters.
double as_double(const ParameterValue& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&v)) return *d;
  return std::get<bool>(v) ? 1.0 : 0.0;
}

}  // namespace

const std::vector<ParameterInfo>& parameter_table() {
  // Copies only the ParameterInfo of each entry, once, so callers see the descriptions without the
  // accessors.
  static const std::vector<ParameterInfo> table = [] {
    std::vector<ParameterInfo> t;
    for (const Entry& e : entries()) t.push_back(e.info);
    return t;
  }();
  return table;
}

const ParameterInfo* find_parameter(std::string_view name) {
  for (const ParameterInfo& info : parameter_table())
    if (info.name == name) return &info;
  return nullptr;
}

std::optional<std::string_view> nearest_name(std::string_view name,
                                             const std::vector<std::string_view>& names) {
  std::optional<std::string_view> best;
  std::size_t best_distance = 0;
  for (const std::string_view candidate : names) {
    const std::size_t d = edit_distance(name, candidate);
    // On a tie the earlier candidate is kept, since only a strictly smaller distance replaces it.
    if (!best || d < best_distance) {
      best = candidate;
      best_distance = d;
    }
  }
  // The allowed distance is a quarter of the name's length, and at least 2. "stepsperday" (11
  // characters, limit 2) is 2 away from "steps_per_day", so it is suggested; a 20-character name
  // allows 5.
  if (best && best_distance <= std::max<std::size_t>(2, name.size() / 4)) return best;
  return std::nullopt;
}

std::string unknown_parameter_message(std::string_view name) {
  std::string message = "unknown parameter " + quoted(name);
  std::vector<std::string_view> names;
  for (const ParameterInfo& info : parameter_table()) names.push_back(info.name);
  if (const auto best = nearest_name(name, names))
    message += " (did you mean " + quoted(*best) + "?)";
  return message;
}

ParameterValue get_parameter(const Parameters& p, std::string_view name) {
  // An unknown name throws ParameterError with the suggestion message.
  return entry_or_throw(name).get(p);
}

void set_parameter(Parameters& p, std::string_view name, const ParameterValue& v) {
  const Entry& e = entry_or_throw(name);
  const std::optional<ParameterValue> value = convert(e.info, v);
  // The type is checked first, and the range is checked on the converted value; both errors report
  // v as it was given. Bool parameters carry a range too, but it is never checked.
  if (!value) reject(e.info, v);
  if (e.info.type != ParameterType::Bool && !in_range(as_double(*value), e.info.range))
    reject(e.info, v);
  e.set(p, *value);
}

void check_parameters(const Parameters& p) {
  // A Parameters record has public fields and may be filled without set_parameter, so each range
  // is checked again here.
  for (const Entry& e : entries())
    if (e.info.type != ParameterType::Bool && !in_range(as_double(e.get(p)), e.info.range))
      reject(e.info, e.get(p));
  // Equal values are refused as well: decay_days 10 with peak_days 10 fails.
  if (!(p.decay_days > p.peak_days))
    throw ParameterError("decay_days must be more than peak_days (got " +
                         format_number(p.decay_days) + " and " + format_number(p.peak_days) + ")");
  // The product is taken in double so that it cannot overflow int. The defaults give 1000 x 100 =
  // 100000 time units.
  const double end = static_cast<double>(p.steps_per_day) * p.days;
  if (!(end < static_cast<double>(std::numeric_limits<int>::max())))
    throw ParameterError("days x steps_per_day must stay below " +
                         std::to_string(std::numeric_limits<int>::max()) + " time units (got " +
                         format_number(end) + ")");
  const double cell = p.cell_factor * p.range;
  // A cell is cell_factor x range wide, and each axis gets one extra cell. The defaults give 2 x
  // 10 = 20, so floor(1000 / 20) + 1 = 51 cells a side, 2601 in all.
  const double nx = std::floor(p.width / cell) + 1.0, ny = std::floor(p.height / cell) + 1.0;
  if (!(nx * ny <= static_cast<double>(std::numeric_limits<int>::max())))
    throw ParameterError("the map holds too many grid cells: " + format_number(nx) + " x " +
                         format_number(ny) +
                         " cells of cell_factor x range = " + format_number(cell) + " (at most " +
                         std::to_string(std::numeric_limits<int>::max()) + " cells)");
}

std::string format_value(const ParameterValue& v) {
  if (const bool* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  const double d = std::get<double>(v);
  if (!std::isfinite(d)) return std::isnan(d) ? "nan" : d > 0 ? "inf" : "-inf";
  // Fixed notation, as short as reads back exactly: plain digits for every reader.
  char buf[400];
  // to_chars with a format and no precision writes the shortest text that reads back to the same
  // double, here in fixed notation. 0.00038 stays "0.00038" and 1e7 becomes "10000000".
  const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

ParameterValue parse_value(std::string_view name, std::string_view text) {
  const ParameterInfo& info = entry_or_throw(name).info;
  const auto fail = [&]() -> ParameterValue {
    const char* need = info.type == ParameterType::Bool  ? "true or false"
                       : info.type == ParameterType::Int ? "a whole number"
                                                         : "a number";
    throw ParameterError(std::string(name) + " must be " + need + " (got " + quoted(text) + ")");
  };
  // Only the exact words "true" and "false" are accepted; "1" or "True" fail.
  if (info.type == ParameterType::Bool) {
    if (text == "true") return true;
    if (text == "false") return false;
    return fail();
  }
  const char* first = text.data();
  const char* last = text.data() + text.size();
  std::int64_t i = 0;
  // An integer is tried first, so "5" stays an integer. "1e5" stops the integer parse at "e", so
  // it is read as the double 100000, which convert still accepts for an Int parameter.
  if (auto r = std::from_chars(first, last, i); r.ec == std::errc() && r.ptr == last) return i;
  double d = 0.0;
  // from_chars accepts "inf" and "nan", so non-finite results are refused here, as is text out of
  // the double range.
  if (auto r = std::from_chars(first, last, d);
      r.ec == std::errc() && r.ptr == last && std::isfinite(d))
    return d;
  return fail();
}

std::string format_range(const ParameterInfo& info) {
  // Width shows as "(0, 10000000]", and persons as "[0, 100000000]".
  if (info.type == ParameterType::Bool) return "false/true";
  return (info.range.min_open ? "(" : "[") + format_number(info.range.min) + ", " +
         format_number(info.range.max) + "]";
}

std::string parameter_help() {
  // Each column starts as wide as its heading, "name", "default" or "range", and grows to its
  // longest entry.
  std::size_t name_width = 4, default_width = 7, range_width = 5;
  for (const ParameterInfo& info : parameter_table()) {
    name_width = std::max(name_width, info.name.size());
    default_width = std::max(default_width, format_value(info.default_value).size());
    range_width = std::max(range_width, format_range(info).size());
  }
  const auto pad = [](std::string s, std::size_t width) {
    // Only pads: a string longer than width is kept whole.
    s.resize(std::max(s.size(), width), ' ');
    return s;
  };
  std::string text = pad("name", name_width) + "  " + pad("default", default_width) + "  " +
                     pad("range", range_width) + "  meaning\n";
  for (const ParameterInfo& info : parameter_table())
    text += pad(std::string(info.name), name_width) + "  " +
            pad(format_value(info.default_value), default_width) + "  " +
            pad(format_range(info), range_width) + "  " + std::string(info.meaning) + "\n";
  return text;
}

void set_params(const Parameters& p) {
  // The record is checked before it replaces the values in force, so a failing record leaves the
  // old values in place.
  check_parameters(p);
  detail::params_in_force = p;
}

void reset_params() { detail::params_in_force = Parameters{}; }

}  // namespace rizuze
