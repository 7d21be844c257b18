#pragma once

namespace rizuze {

// A point of the map, in map length units.
struct Position {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const Position&, const Position&) = default;
};

}  // namespace rizuze
