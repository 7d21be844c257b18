/*
 * Turns a TOML scenario file, and then the --set and --sweep options, into a Scenario: base
 * parameter values, intervention settings and sweeps. parse_scenario rejects characters beyond
 * ASCII outside comments and parses the text. It then reads the intervention list before
 * everything else, and walks the root in file order: [sweep] entries become Sweeps, [experiment]
 * gives replicates and seed, and any other key must name a parameter. Every value is tried on
 * scratch Parameters or on a copy of the interventions before it is kept, so a refusal can name
 * where the value stands. apply_set and apply_sweep then override the file: a --set drops any
 * sweep of its key, and a --sweep replaces an earlier sweep of the same key.
 */
#include "experiment/scenario.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "experiment/plan.h"
#include "experiment/scenario_interventions.h"
#include "experiment/toml.h"

namespace experiment {

namespace {

using rizuze::ParameterError;
using rizuze::ParameterValue;

// The node as a parameter value; nullopt for a kind no parameter takes.
std::optional<ParameterValue> value_of(const toml::node& node) {
  // Only booleans, integers and floats map to a parameter value; strings, arrays, tables and dates
  // give nullopt, which checked_value turns into a message naming the kind the parameter takes.
  if (const auto* b = node.as_boolean()) return ParameterValue(b->get());
  if (const auto* i = node.as_integer()) return ParameterValue(i->get());
  if (const auto* f = node.as_floating_point()) return ParameterValue(f->get());
  return std::nullopt;
}

// How the node reads in a message about a value of the wrong kind.
std::string node_text(const toml::node& node) {
  // Strings are quoted and shortened with rizuze::excerpt; other scalars are printed through
  // toml++'s stream output.
  if (const auto* s = node.as_string()) return "\"" + rizuze::excerpt(s->get()) + "\"";
  if (node.is_array()) return "an array";
  if (node.is_table()) return "a table";
  std::ostringstream out;
  node.visit([&out](const auto& n) { out << n; });
  return out.str();
}

// Checks a value against its parameter and stores it in p.
void set_checked(rizuze::Parameters& p, std::string_view key, const ParameterValue& v) {
  // The checking is rizuze::set_parameter's own; callers that need a located message catch its
  // ParameterError.
  rizuze::set_parameter(p, key, v);
}

// The value of `node` for `key`, checked against the parameter; the message of a
// refusal starts with where the value stands.
ParameterValue checked_value(const std::string& at, std::string_view key, const toml::node& node) {
  const std::optional<ParameterValue> v = value_of(node);
  try {
    // A throwaway Parameters: the value is set only to see whether it is refused, and the caller
    // stores it.
    rizuze::Parameters scratch;
    if (!v) {
      // A string or a table: let the parameter say what it takes.
      const rizuze::ParameterInfo* info = rizuze::find_parameter(key);
      if (info == nullptr) throw ParameterError(rizuze::unknown_parameter_message(key));
      // For a whole-number parameter given "3" as a string, the message reads: key must be a whole
      // number (got "3").
      const char* need = info->type == rizuze::ParameterType::Bool  ? "true or false"
                         : info->type == rizuze::ParameterType::Int ? "a whole number"
                                                                    : "a number";
      throw ParameterError(std::string(key) + " must be " + need + " (got " + node_text(node) +
                           ")");
    }
    set_checked(scratch, key, *v);
    return *v;
  } catch (const ParameterError& e) {
    // Every ParameterError, from the lookup or from set_parameter, becomes an InputError that
    // starts with `at`.
    throw InputError(at + ": " + e.what());
  }
}

// Intervention fields compare as numbers, so 1 and 1.0 count as the same sweep value, and true
// counts as 1.
double as_number(const ParameterValue& v) {
  if (const auto* n = std::get_if<std::int64_t>(&v)) return static_cast<double>(*n);
  if (const auto* d = std::get_if<double>(&v)) return *d;
  return std::get<bool>(v) ? 1.0 : 0.0;
}

// Each value is compared with every earlier one; the first repeat found ends the read with an
// error.
void check_distinct(const std::string& at, const Sweep& sweep) {
  for (std::size_t i = 0; i < sweep.values.size(); ++i)
    for (std::size_t j = 0; j < i; ++j) {
      if (is_intervention_key(sweep.key)) {
        if (as_number(sweep.values[i]) == as_number(sweep.values[j]))
          throw InputError(at + ": " + sweep.key + " is swept over " +
                           rizuze::format_value(sweep.values[i]) + " twice");
        continue;
      }
      // Values are compared as set_parameter stores them rather than as written, so two writings
      // that end in equal Parameters are refused as a repeat.
      rizuze::Parameters a, b;
      rizuze::set_parameter(a, sweep.key, sweep.values[i]);
      rizuze::set_parameter(b, sweep.key, sweep.values[j]);
      if (a == b)
        throw InputError(at + ": " + sweep.key + " is swept over " +
                         rizuze::format_value(sweep.values[i]) + " twice");
    }
}

// A sweep of an intervention's field, each value checked on a copy of the interventions.
Sweep read_intervention_sweep(const std::string& name, const std::string& key,
                              const toml::node& node, const Scenario& s) {
  const std::string at = where(name, node);
  const toml::array* values = node.as_array();
  // Unlike read_sweep, an empty list and a value that is not a list share one message here.
  if (values == nullptr || values->empty())
    throw InputError(at + ": the sweep of " + key + " must be a list of values, as in " + key +
                     " = [0.2, 0.5]");
  Sweep sweep{key, {}};
  for (const toml::node& v : *values) {
    const std::optional<ParameterValue> value = value_of(v);
    if (!value) throw InputError(at + ": " + key + ": " + node_text(v) + " is not a number");
    // Each value is tried on a copy, so s.interventions keeps its settings while the value is
    // checked and its place is named on refusal.
    std::vector<rizuze::Intervention> scratch = s.interventions;
    set_intervention_key(scratch, key, *value, at);
    sweep.values.push_back(*value);
  }
  check_distinct(at, sweep);
  return sweep;
}

Sweep read_sweep(const std::string& name, std::string_view key, const toml::node& node) {
  const std::string at = where(name, node);
  // The key is checked before its values, so an unknown key is reported even when its list is
  // malformed.
  if (rizuze::find_parameter(key) == nullptr)
    throw InputError(at + ": " + rizuze::unknown_parameter_message(key));
  const toml::array* values = node.as_array();
  if (values == nullptr)
    throw InputError(at + ": the sweep of " + std::string(key) +
                     " must be a list of values, as in " + std::string(key) + " = [1, 2, 3]");
  if (values->empty()) throw InputError(at + ": the sweep of " + std::string(key) + " is empty");
  Sweep sweep{std::string(key), {}};
  for (const toml::node& v : *values) sweep.values.push_back(checked_value(at, key, v));
  check_distinct(at, sweep);
  return sweep;
}

void read_experiment_table(const std::string& name, const toml::table& table, Scenario& s) {
  for (const auto& [k, node] : table) {
    const std::string at = where(name, node);
    const std::string_view key = k.str();
    if (key == "replicates") {
      const auto* n = node.as_integer();
      // The range is 1 to max_replicates; a float such as 10.0 is refused, since it is not a TOML
      // integer.
      if (n == nullptr || n->get() < 1 || n->get() > max_replicates)
        throw InputError(at + ": replicates must be a whole number from 1 to " +
                         std::to_string(max_replicates) + " (got " + node_text(node) + ")");
      s.replicates = static_cast<int>(n->get());
    } else if (key == "seed") {
      std::optional<std::uint64_t> seed;
      // Negative integers are refused; seeds above the signed 64-bit range, which TOML integers
      // cannot hold, come as a string of digits through parse_seed.
      if (const auto* n = node.as_integer(); n != nullptr && n->get() >= 0)
        seed = static_cast<std::uint64_t>(n->get());
      else if (const auto* t = node.as_string())
        seed = parse_seed(t->get());  // beyond TOML's integers, as a string of digits
      if (!seed)
        throw InputError(at + ": seed must be an integer from 0 to 18446744073709551615 (got " +
                         node_text(node) + ")");
      s.seed = seed;
    } else {
      // Any other key is refused, so a misspelled key is never silently ignored.
      throw InputError(at + ": unknown key \"" + rizuze::excerpt(key) +
                       "\" in [experiment] (it takes replicates and seed)");
    }
  }
}

// The entries of a table in the order they stand in the file: the table itself is
// ordered by key.
std::pair<std::string_view, std::string_view> split_assignment(std::string_view option,
                                                               std::string_view text) {
  // Splits at the first '=', so the value may itself hold '='; no '=' at all, or '=' first (an
  // empty key), is refused. For "x=1" the key is "x" and the text "1".
  const auto eq = text.find('=');
  if (eq == std::string_view::npos || eq == 0)
    throw InputError(std::string(option) + " " + rizuze::excerpt(text) +
                     ": expected KEY=" + (option == "--set" ? "VALUE" : "V1,V2,..."));
  return {text.substr(0, eq), text.substr(eq + 1)};
}

ParameterValue parsed(const std::string& at, std::string_view key, std::string_view text) {
  try {
    // The text is parsed by the parameter's own type, then tried on scratch Parameters, so a value
    // the parameter refuses fails here with the option's text in front.
    const ParameterValue v = rizuze::parse_value(key, text);
    rizuze::Parameters scratch;
    rizuze::set_parameter(scratch, key, v);
    return v;
  } catch (const ParameterError& e) {
    throw InputError(at + ": " + e.what());
  }
}

// A value of an intervention's field as the command line writes it: a decimal number,
// or "never" for a day no run reaches.
ParameterValue intervention_value(const std::string& at, std::string_view key,
                                  std::string_view text) {
  // "never" becomes positive infinity; a written "inf" or "nan" is refused by isfinite below, so
  // infinity only ever comes from "never".
  if (text == "never") return std::numeric_limits<double>::infinity();
  double v = 0.0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be used: for "0.5x", from_chars stops at x and the value is refused.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v))
    throw InputError(at + ": " + std::string(key) + " must be a number (got \"" +
                     std::string(text) + "\")");
  return v;
}

}  // namespace

Scenario parse_scenario(std::string_view text, const std::string& name) {
  // Checked on the raw text before parsing, so the position reported is that of the character
  // itself.
  if (const auto p = first_non_ascii_outside_comments(text))
    throw InputError(name + ":" + std::to_string(p->line) + ":" + std::to_string(p->column) +
                     ": a character beyond ASCII (only comments may hold one)");
  toml::table root;
  try {
    root = toml::parse(text, name);
  } catch (const toml::parse_error& e) {
    // toml++ parse errors are rethrown as InputError, with name:line:column taken from where the
    // error begins.
    const auto& begin = e.source().begin;
    throw InputError(name + ":" + std::to_string(begin.line) + ":" + std::to_string(begin.column) +
                     ": " + std::string(e.description()));
  }
  Scenario s;
  // Read first: a sweep of their fields may stand before them.
  if (const toml::node* list = root.get("intervention")) read_interventions(name, *list, s);
  // Walked in file order, so the first bad key in the file is the one reported, and sweeps are
  // pushed in the order they are written.
  for (const auto& [key, node] : in_file_order(root)) {
    const std::string at = where(name, *node);
    if (key == "intervention") continue;
    if (const toml::table* table = node->as_table()) {
      if (key == "sweep") {
        for (const auto& [k, v] : in_file_order(*table)) {
          // A key that is_intervention_key accepts is read as a sweep of an intervention's field;
          // any other table value is taken as NAME holding its FIELD lists.
          if (is_intervention_key(k)) {
            s.sweeps.push_back(read_intervention_sweep(name, std::string(k), *v, s));
          } else if (const toml::table* fields = v->as_table()) {
            // NAME.FIELD = [...] unquoted is a table of its fields.
            for (const auto& [f, values] : in_file_order(*fields))
              s.sweeps.push_back(
                  read_intervention_sweep(name, std::string(k) + "." + std::string(f), *values, s));
          } else {
            // Any other key must name a model parameter; read_sweep refuses the rest.
            s.sweeps.push_back(read_sweep(name, k, *v));
          }
        }
      } else if (key == "experiment") {
        read_experiment_table(name, *table, s);
      } else {
        throw InputError(at + ": unknown table [" + rizuze::excerpt(key) +
                         "] (a scenario has [sweep] and [experiment])");
      }
      continue;
    }
    // A bare key at the top level is a base parameter; an unknown key is refused before its value
    // is looked at.
    if (rizuze::find_parameter(key) == nullptr)
      throw InputError(at + ": " + rizuze::unknown_parameter_message(key));
    set_checked(s.base, key, checked_value(at, key, *node));
  }
  return s;
}

std::string read_scenario_text(const std::string& path) {
  const auto refuse = [&path](int error) {
    return InputError(rizuze::excerpt(path) + ": " + std::strerror(error));
  };
  int fd = -1;
  // open is retried while a signal interrupts it; O_CLOEXEC keeps the descriptor out of any
  // process started later.
  while ((fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) {
  }
  if (fd < 0) throw refuse(errno);
  // open() takes a folder as well, and a stream then reads it as an empty file.
  struct stat st {};
  // When fstat fails, st stays zeroed, S_ISDIR is false, and fstat's errno is the one reported.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    throw refuse(error);
  }
  std::string text;
  char buf[65536];
  for (;;) {
    // Reads in 64 KiB blocks until end of file and retries a read cut short by a signal; the
    // descriptor is closed on every way out.
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      const int error = errno;
      ::close(fd);
      throw refuse(error);
    }
  }
  ::close(fd);
  return text;
}

Scenario read_scenario(const std::string& path) {
  // The path is also the name used in parse errors, so those read path:line:column.
  return parse_scenario(read_scenario_text(path), path);
}

void apply_set(Scenario& s, std::string_view assignment) {
  const auto [key, text] = split_assignment("--set", assignment);
  const std::string at = "--set " + rizuze::excerpt(assignment);
  // A field set here also drops any sweep of that field, as for a parameter below, so the option's
  // single value is what runs.
  if (is_intervention_key(key)) {
    set_intervention_key(s.interventions, key, intervention_value(at, key, text), at);
    std::erase_if(s.sweeps, [&key = key](const Sweep& w) { return w.key == key; });
    return;
  }
  if (rizuze::find_parameter(key) == nullptr)
    throw InputError(at + ": " + rizuze::unknown_parameter_message(key));
  set_checked(s.base, key, parsed(at, key, text));
  std::erase_if(s.sweeps, [&key = key](const Sweep& w) { return w.key == key; });
}

void apply_sweep(Scenario& s, std::string_view spec) {
  const auto [key, list] = split_assignment("--sweep", spec);
  const std::string at = "--sweep " + rizuze::excerpt(spec);
  const bool field = is_intervention_key(key);
  if (!field && rizuze::find_parameter(key) == nullptr)
    throw InputError(at + ": " + rizuze::unknown_parameter_message(key));
  // An empty list after '=' is refused here; an empty item inside it, as in "a=1,,2" or with a
  // trailing comma, is refused in the loop.
  if (list.empty()) throw InputError(at + ": the list of values is empty");
  Sweep sweep{std::string(key), {}};
  std::size_t start = 0;
  // Splits on every comma, the last item running to the end: "a=1,2,3" gives the items "1", "2"
  // and "3".
  while (true) {
    const std::size_t comma = list.find(',', start);
    const std::string_view item =
        list.substr(start, comma == std::string_view::npos ? list.npos : comma - start);
    if (item.empty()) throw InputError(at + ": an empty value in the list");
    if (field) {
      const ParameterValue v = intervention_value(at, key, item);
      std::vector<rizuze::Intervention> scratch = s.interventions;
      set_intervention_key(scratch, key, v, at);
      sweep.values.push_back(v);
    } else {
      sweep.values.push_back(parsed(at, key, item));
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  check_distinct(at, sweep);
  // A sweep of a key already swept, by the file or by an earlier --sweep, is replaced where it
  // stands, keeping its place among the sweeps.
  const auto same = std::find_if(s.sweeps.begin(), s.sweeps.end(),
                                 [&key = key](const Sweep& w) { return w.key == key; });
  if (same != s.sweeps.end())
    *same = std::move(sweep);
  else
    s.sweeps.push_back(std::move(sweep));
}

std::optional<std::uint64_t> parse_seed(std::string_view text) {
  std::uint64_t v = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // Empty text, and text that does not start with a digit, give nullopt.
  if (first == last || *first < '0' || *first > '9') return std::nullopt;
  const auto r = std::from_chars(first, last, v);
  // Trailing characters, and values above 18446744073709551615, for which from_chars reports
  // result_out_of_range, give nullopt.
  if (r.ec != std::errc() || r.ptr != last) return std::nullopt;
  return v;
}

}  // namespace experiment
