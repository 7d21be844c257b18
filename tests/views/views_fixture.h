#pragma once
// Small worlds built by hand for the view tests, and readers of the engine objects
// that the views produce.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "rizuze/construction.h"
#include "rizuze/world.h"
#include "rudazu/objects.h"

namespace views_test {

// A map of 1000 x 1000 with the default range (glyph size 20) and 20 x 20 cells.
inline rizuze::World small_world(double width = 1000.0, double height = 1000.0) {
  return rizuze::make_world(width, height, 1000, 10.0, {20.0, 20.0});
}

// A motionless person of the given state, filed in the world's grid.
inline rizuze::Person& put(rizuze::World& w, rizuze::HealthState s, double x, double y) {
  return rizuze::add_person(w, rizuze::create_person(30, rizuze::Gender::female, 0.65, 0.85, 0.95,
                                                     0.3, s, {}, 0, {}, {}, x, y));
}

template <class T>
const T& as(const rudazu::plot_object& o) {
  const T* p = std::get_if<T>(&o.v);
  if (p == nullptr)
    throw std::runtime_error("unexpected alternative " + std::to_string(o.v.index()));
  return *p;
}

template <class T>
bool is(const rudazu::plot_object& o) {
  return std::holds_alternative<T>(o.v);
}

// A short picture of a sequence, one word per object: "View", "C(r,g,b)", "T:<n>", and the
// alternative's index for anything else. n is the 1-based place in `persons` of the
// person whose cached glyph it is (or "?").
inline std::string sketch(const std::vector<rudazu::plot_object>& objects,
                          const std::vector<const rizuze::Person*>& persons = {}) {
  std::string out;
  for (const auto& o : objects) {
    if (!out.empty()) out += ' ';
    if (is<rudazu::View>(o)) {
      out += "View";
    } else if (is<rudazu::Color>(o)) {
      const auto& c = as<rudazu::Color>(o).color;
      char buf[64];
      std::snprintf(buf, sizeof buf, "C(%g,%g,%g)", c.r, c.g, c.b);
      out += buf;
    } else if (is<rudazu::Text>(o)) {
      std::string who = "?";
      for (std::size_t k = 0; k < persons.size(); ++k)
        if (persons[k]->plot && persons[k]->plot == as<rudazu::Text>(o).text)
          who = std::to_string(k + 1);
      out += "T:" + who;
    } else {
      out += "#" + std::to_string(o.v.index());
    }
  }
  return out;
}

}  // namespace views_test
