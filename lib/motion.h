#pragma once
// Motions: functions from absolute time to a position. Straight segments, random
// walks made of them, and mirror images across a vertical or horizontal line.
#include <functional>
#include <utility>

#include "position.h"

namespace motion {

using rizuze::Position;
using Motion = std::function<Position(int)>;
using Inside = std::function<bool(Position)>;
using Rect = std::pair<Position, Position>;  // lower-left, upper-right

struct Direction {
  double dx, dy;
};

double speed(const std::function<double(int)>& f, int t);
// The point at fraction i / n from a to b.
Position segment(Position a, Position b, int n, int i);
bool inside_rect(const Rect& r, Position p);
Inside inside_box(double w, double h);
Direction random_dir();
std::function<Position(int)> random_segment(const Inside& inside, Position start, double length,
                                            int n);
// A walk of straight segments of the given length, each lasting n time units. The walk
// lives in the motion: a copy goes on from where the original was, independently of it,
// so wrapping a walk (as a reflection does) should take it by move.
Motion brownian(Inside inside, Position start, double length, int n);
Motion xreflect(double x0, Motion f);
Motion yreflect(double y0, Motion f);

}  // namespace motion
