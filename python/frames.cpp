/*
 * Builds pandas DataFrames of the model's parameters, its log and its population. Each numeric
 * column is a numpy array of the row count, filled in place through unchecked views and handed to
 * data_frame, which passes copy=False. Coded columns such as gender and state become ordered
 * pandas Categoricals through categorical. pandas is imported at each call.
 */
#include "frames.h"

#include <pybind11/numpy.h>

#include <string>

#include "rizuze/parameters.h"
#include "stats.h"

namespace host {

namespace {

// Names the Python type of a parameter's values for the type column; a value outside the three
// cases gives an empty string.
const char* type_name(rizuze::ParameterType t) {
  switch (t) {
    case rizuze::ParameterType::Bool:
      return "bool";
    case rizuze::ParameterType::Int:
      return "int";
    case rizuze::ParameterType::Double:
      return "float";
  }
  return "";
}

// Each alternative of the variant is cast to its own Python type, so a bool parameter shows as
// True or False rather than 1 or 0.
py::object python_value(const rizuze::ParameterValue& v) {
  return std::visit([](auto x) -> py::object { return py::cast(x); }, v);
}

// The array's contents are not set here; every caller writes each of its n elements before the
// frame is built.
template <class T>
py::array_t<T> column(std::size_t n) {
  return py::array_t<T>(static_cast<py::ssize_t>(n));
}

}  // namespace

py::object data_frame(const py::dict& columns) {
  // The arrays are fresh and belong to the frame alone: copying them into blocks would
  // double the time of a large frame.
  return py::module_::import("pandas").attr("DataFrame")(columns, py::arg("copy") = false);
}

// from_codes takes each code as an index into categories, e.g. code 1 with ['male', 'female',
// 'other'] is 'female'; ordered=True keeps that order for sorting and comparisons.
py::object categorical(const py::object& codes, const py::list& categories) {
  return py::module_::import("pandas")
      .attr("Categorical")
      .attr("from_codes")(codes, py::arg("categories") = categories, py::arg("ordered") = true);
}

// population_frame uses this list as the state categories, so a person's state code must be its
// state's index in stats::all_fields.
py::list state_names() {
  py::list names;
  for (rizuze::HealthState s : stats::all_fields) names.append(stats::field_to_string(s));
  return names;
}

py::object parameters_frame() {
  py::list name, type, default_value, value, range, meaning;
  // value reads the parameters in force now while default comes from the table, so a row whose two
  // differ is a parameter that was changed.
  const rizuze::Parameters& in_force = rizuze::params();
  for (const rizuze::ParameterInfo& info : rizuze::parameter_table()) {
    name.append(std::string(info.name));
    type.append(type_name(info.type));
    default_value.append(python_value(info.default_value));
    value.append(python_value(rizuze::get_parameter(in_force, info.name)));
    range.append(rizuze::format_range(info));
    meaning.append(std::string(info.meaning));
  }
  // The dict's insertion order is the frame's column order.
  py::dict columns;
  columns["name"] = name;
  columns["type"] = type;
  columns["default"] = default_value;
  columns["value"] = value;
  columns["range"] = range;
  columns["meaning"] = meaning;
  return data_frame(columns);
}

py::object log_frame(const rizuze::World& w) {
  const std::size_t n = w.log.size();
  auto day = column<double>(n);
  std::vector<py::array_t<std::int64_t>> counts;
  // One int64 column per state, each as long as the log; an empty log gives a frame with its
  // columns and no rows.
  for (std::size_t f = 0; f < stats::field_count; ++f) counts.push_back(column<std::int64_t>(n));
  {
    auto d = day.mutable_unchecked<1>();
    for (std::size_t k = 0; k < n; ++k) d(k) = w.log[k].day;  // the stack's bottom is oldest
    for (std::size_t f = 0; f < stats::field_count; ++f) {
      auto c = counts[f].mutable_unchecked<1>();
      // Column f holds field f of every entry's counts and is named after stats::all_fields[f]
      // below, so the two orders must agree.
      for (std::size_t k = 0; k < n; ++k) c(k) = w.log[k].counts[f];
    }
  }
  py::dict columns;
  columns["day"] = day;
  for (std::size_t f = 0; f < stats::field_count; ++f)
    columns[stats::field_to_string(stats::all_fields[f])] = counts[f];
  return data_frame(columns);
}

py::object population_frame(const rizuze::World& w) {
  // Rows cover the persons on the map and the isolated ones, so k ends at exactly n.
  const std::size_t n = w.persons.size() + w.isolated_persons.size();
  auto id = column<std::int64_t>(n), age = column<std::int64_t>(n);
  auto gender = column<std::int8_t>(n), state = column<std::int8_t>(n);
  auto x = column<double>(n), y = column<double>(n), vload = column<double>(n),
       vital = column<double>(n), contacts = column<double>(n), expected = column<double>(n);
  auto transmissions = column<std::int64_t>(n), infections = column<std::int64_t>(n);
  auto isolated = column<bool>(n);
  {
    auto c_id = id.mutable_unchecked<1>();
    auto c_age = age.mutable_unchecked<1>();
    auto c_gender = gender.mutable_unchecked<1>();
    auto c_state = state.mutable_unchecked<1>();
    auto c_x = x.mutable_unchecked<1>();
    auto c_y = y.mutable_unchecked<1>();
    auto c_vload = vload.mutable_unchecked<1>();
    auto c_vital = vital.mutable_unchecked<1>();
    auto c_contacts = contacts.mutable_unchecked<1>();
    auto c_expected = expected.mutable_unchecked<1>();
    auto c_transmissions = transmissions.mutable_unchecked<1>();
    auto c_infections = infections.mutable_unchecked<1>();
    auto c_isolated = isolated.mutable_unchecked<1>();
    py::ssize_t k = 0;
    // The population file's order: the persons of the map, then the isolated ones.
    for (const rizuze::PersonSet* set : {&w.persons, &w.isolated_persons})
      for (const rizuze::Person* p : *set) {
        c_id(k) = p->id;
        c_age(k) = p->age;
        // Gender and state are stored as small integer codes and later turned into Categoricals;
        // each code is read as an index into the category lists below.
        c_gender(k) = static_cast<std::int8_t>(p->gender);
        c_x(k) = p->pos.x;
        c_y(k) = p->pos.y;
        c_state(k) = static_cast<std::int8_t>(p->state);
        c_vload(k) = time_series::value(p->vload);
        c_vital(k) = p->vital_threshold;
        c_contacts(k) = p->contacts;
        c_expected(k) = p->expected_transmissions;
        c_transmissions(k) = p->transmissions;
        c_infections(k) = p->infections;
        c_isolated(k) = p->isolated;
        ++k;
      }
  }
  // Code k of the gender column names the k-th gender of this list, so the list follows the codes
  // that the cast above gives.
  py::list genders;
  for (rizuze::Gender g : {rizuze::Gender::male, rizuze::Gender::female, rizuze::Gender::other})
    genders.append(rizuze::print_gender(g));
  py::dict columns;
  columns["id"] = id;
  columns["age"] = age;
  columns["gender"] = categorical(gender, genders);
  columns["x"] = x;
  columns["y"] = y;
  columns["state"] = categorical(state, state_names());
  columns["vload"] = vload;
  columns["vital_threshold"] = vital;
  columns["contacts"] = contacts;
  columns["expected_transmissions"] = expected;
  columns["transmissions"] = transmissions;
  columns["infections"] = infections;
  columns["isolated"] = isolated;
  return data_frame(columns);
}

}  // namespace host
