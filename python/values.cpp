/*
 * Converts Python objects into the model's parameter values, 64-bit whole numbers, seeds and
 * reals. Each converter accepts integers through Python's index protocol, which numpy integers
 * support. Each refuses bools, numpy's included, except parameter_value, which turns them into the
 * model's bool. The error messages quote the offending value through repr_text, which shortens a
 * long repr.
 */
#include "values.h"

#include <cmath>
#include <limits>

namespace host {

namespace {

bool is_bool(const py::handle& v) {
  if (py::isinstance<py::bool_>(v)) return true;
  // numpy's bool is no subclass of Python's.
  const py::handle type = py::type::handle_of(v);
  // numpy's bool type is recognised by its name and module, not by isinstance, since it derives
  // from no Python bool.
  return py::str(type.attr("__name__")).cast<std::string>() == "bool_" &&
         py::str(type.attr("__module__")).cast<std::string>() == "numpy";
}

// The integer, or nullopt when it does not fit in 64 bits.
std::optional<std::int64_t> to_int64(const py::handle& v) {
  int overflow = 0;
  // PyNumber_Index accepts any object with __index__; a float raises TypeError here.
  const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(v.ptr()));
  if (!index) throw py::error_already_set();
  const long long x = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (overflow != 0) return std::nullopt;
  // -1 is also a valid result, so only a pending Python error marks a failure.
  if (x == -1 && PyErr_Occurred()) throw py::error_already_set();
  return static_cast<std::int64_t>(x);
}

}  // namespace

std::string repr_text(const py::handle& v) {
  // A long list or string is cut: the message stays readable, and its start tells which.
  constexpr std::size_t longest = 80;
  std::string text = py::repr(v).cast<std::string>();
  if (text.size() <= longest) return text;
  std::size_t cut = longest;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + "... (" + std::to_string(text.size()) + " characters)";
}

double real_number(const std::string& what, const py::handle& v) {
  const auto refuse = [&] {
    return py::type_error(what + " must be a number (got " + repr_text(v) + ")");
  };
  if (is_bool(v) || PyNumber_Check(v.ptr()) == 0) throw refuse();
  const double d = PyFloat_AsDouble(v.ptr());
  if (d == -1.0 && PyErr_Occurred() != nullptr) {
    // A number with no real value (a complex one); an integer too large stays an
    // OverflowError.
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
    PyErr_Clear();
    throw refuse();
  }
  return d;
}

rizuze::ParameterValue parameter_value(const std::string& name, const py::handle& v) {
  if (is_bool(v)) return v.cast<bool>();
  if (PyIndex_Check(v.ptr())) {
    if (const auto i = to_int64(v)) return *i;
    // Beyond every range: the parameter's check rejects it with its own message.
    const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(v.ptr()));
    if (!index) throw py::error_already_set();
    // An integer beyond 64 bits becomes a double so that the range check can reject it. Past the
    // double range, as with 10**400, the sign picks -inf or +inf.
    const double d = PyLong_AsDouble(index.ptr());
    if (d == -1.0 && PyErr_Occurred() != nullptr) {
      PyErr_Clear();
      return py::cast<bool>(index.attr("__lt__")(0)) ? -HUGE_VAL : HUGE_VAL;
    }
    return d;
  }
  if (PyFloat_Check(v.ptr())) return v.cast<double>();
  const rizuze::ParameterInfo* info = rizuze::find_parameter(name);
  if (info == nullptr) throw py::value_error(rizuze::unknown_parameter_message(name));
  const char* need = info->type == rizuze::ParameterType::Bool  ? "true or false"
                     : info->type == rizuze::ParameterType::Int ? "a whole number"
                                                                : "a number";
  throw py::value_error(name + " must be " + need + " (got " + repr_text(v) + ")");
}

std::int64_t whole_number(const std::string& what, const py::handle& v) {
  if (!is_bool(v) && PyIndex_Check(v.ptr()))
    if (const auto i = to_int64(v)) return *i;
  throw py::value_error(what + " must be a whole number (got " + repr_text(v) + ")");
}

std::uint64_t seed_value(const py::handle& v) {
  if (!is_bool(v) && PyIndex_Check(v.ptr())) {
    const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(v.ptr()));
    if (!index) throw py::error_already_set();
    const unsigned long long x = PyLong_AsUnsignedLongLong(index.ptr());
    // Every value up to 2^64 - 1 is a valid seed, including the one equal to -1 cast, so only a
    // pending error marks failure. A negative value fails here and becomes this ValueError.
    if (!(x == static_cast<unsigned long long>(-1) && PyErr_Occurred()))
      return static_cast<std::uint64_t>(x);
    PyErr_Clear();
  }
  throw py::value_error("the seed must be an integer from 0 to " +
                        std::to_string(std::numeric_limits<std::uint64_t>::max()) + " (got " +
                        repr_text(v) + ")");
}

}  // namespace host
