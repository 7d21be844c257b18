#pragma once
// Motions: functions from absolute time to a position. Straight segments, random
// walks made of them, and mirror images across a vertical or horizontal line.
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "local_shared.h"
#include "position.h"

namespace motion {

using rizuze::Position;
using Inside = std::function<bool(Position)>;
using Rect = std::pair<Position, Position>;  // lower-left, upper-right

struct Direction {
  double dx, dy;
};

double speed(const std::function<double(int)>& f, int t);

// The point at fraction i / n from a to b.
inline Position segment(Position a, Position b, int n, int i) {
  const double s = static_cast<double>(i) / static_cast<double>(n);
  const double x = (1.0 - s) * a.x + s * b.x;
  const double y = (1.0 - s) * a.y + s * b.y;
  return {x, y};
}

inline bool inside_rect(const Rect& r, Position p) {
  // Every comparison with a NaN is false, so a point with a NaN coordinate is outside.
  return p.x >= r.first.x && r.second.x >= p.x && p.y >= r.first.y && r.second.y >= p.y;
}

// The closed rectangle from (0, 0) to (w, h) as a test: what inside_box makes.
struct Box {
  double w = 0.0, h = 0.0;
  bool operator()(Position p) const { return inside_rect({{0.0, 0.0}, {w, h}}, p); }
};

Inside inside_box(double w, double h);
Direction random_dir();
// The direction that random_dir gives for the draw u.
Direction direction_of(double u);
std::function<Position(int)> random_segment(const Inside& inside, Position start, double length,
                                            int n);

// The test that the ends of a walk's segments must pass: a box, kept as such, or any
// test. It never changes, and the walks made with it share it: one pointer each, so the
// walks of a world can all point at the world's one test.
class Walk_test {
 public:
  Walk_test() = default;  // none: every point passes
  explicit Walk_test(Inside inside);

  explicit operator bool() const { return static_cast<bool>(impl_); }
  // Whether the test is a box, which passes finite points only.
  bool is_box() const { return impl_ && impl_->is_box; }
  bool operator()(Position p) const {
    if (!impl_) return true;
    return impl_->is_box ? impl_->box(p) : impl_->general(p);
  }

 private:
  struct Impl {
    bool is_box = false;
    Box box;
    Inside general;
  };
  Local_shared<Impl> impl_;
};

// A random walk of straight segments, as plain data: evaluating it at a time starts
// the segments due by then.
struct Walk {
  int start = -1;       // start time of the current segment; -1 before the first one
  int n = 0;            // time units per segment; 0 for no walk at all
  Position anchor;      // where the current segment starts
  Position target;      // where the current segment ends
  double length = 0.0;  // distance of a segment
  Walk_test inside;     // what segment ends must pass
};

// A motion: nothing (the person does not move), a random walk, or a function that a
// program supplies; each may be seen through mirrors. A motion is one walk: it can be
// moved but not copied, since a copy would walk on by itself. Wrapping a motion in a
// mirror (xreflect, yreflect) takes it by move and so mirrors the walk itself.
class Motion {
 public:
  Motion() = default;
  Motion(std::nullptr_t) {}
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, Motion> &&
           !std::is_same_v<std::remove_cvref_t<F>, std::nullptr_t> &&
           std::is_invocable_r_v<Position, F&, int>) Motion(F f) {
    std::function<Position(int)> g(std::move(f));
    if (g) extra().function = std::move(g);
  }
  // A move leaves nothing behind: the walk goes on in the motion it was moved into only.
  Motion(Motion&& o) noexcept
      : extra_(std::move(o.extra_)), walk_(std::exchange(o.walk_, Walk{})) {}
  Motion& operator=(Motion&& o) noexcept {
    extra_ = std::move(o.extra_);
    walk_ = std::exchange(o.walk_, Walk{});
    return *this;
  }
  Motion(const Motion&) = delete;
  Motion& operator=(const Motion&) = delete;

  explicit operator bool() const { return walk_.n != 0 || (extra_ && extra_->function); }
  friend bool operator==(const Motion& m, std::nullptr_t) { return !m; }

  // The position at time t; a motion that is nothing throws std::bad_function_call.
  Position operator()(int t) {
    if (!extra_ && walk_.n != 0) [[likely]] {
      if (walk_.start == -1 || t - walk_.start >= walk_.n) [[unlikely]]
        next_segment(walk_, t);
      return segment(walk_.anchor, walk_.target, walk_.n, t - walk_.start);
    }
    return evaluate(t);
  }
  // The position at t of a plain walk within its current segment, which operator()
  // would give without drawing, printing or changing anything; false for any other
  // motion or time (a segment due, a mirror, a program's function, nothing).
  bool along_segment(int t, Position& at) const {
    if (extra_ || walk_.n == 0 || walk_.start == -1 || t - walk_.start >= walk_.n) return false;
    at = segment(walk_.anchor, walk_.target, walk_.n, t - walk_.start);
    return true;
  }
  // For a plain walk whose segment is due at t: where the next segment starts, which is
  // the position at t that operator() would give, whatever it draws for the segment's
  // direction, when the walk's test is a box (the end is then finite) and neither
  // coordinate of the start is zero (a zero would take the sign of the end's). False
  // for any other motion or time, or when the position depends on the draw.
  bool next_start(int t, Position& at) const {
    if (extra_ || walk_.n == 0 || !(walk_.start == -1 || t - walk_.start >= walk_.n) ||
        !walk_.inside.is_box())
      return false;
    at = walk_.start == -1 ? walk_.anchor : segment(walk_.anchor, walk_.target, walk_.n, walk_.n);
    return at.x != 0.0 && at.y != 0.0;
  }
  // What operator() does at such a t, but for the draw: starts the segment at `from`,
  // which next_start gave, leaving its end to aim.
  void start_segment(int t, Position from) {
    walk_.anchor = from;
    walk_.start = t;
  }
  // The end of the segment that start_segment began, for the draw u that operator()
  // would have made.
  void aim(double u) { aim(walk_, u); }

  friend Motion brownian(Walk_test inside, Position start, double length, int n);
  friend Motion xreflect(double x0, Motion f);
  friend Motion yreflect(double y0, Motion f);

 private:
  struct Mirror {
    bool y;  // across the line y = at; otherwise across x = at
    double at;
  };
  // What few motions need, kept out of line: a program's own function, the mirrors the
  // motion is seen through (innermost first).
  struct Extra {
    std::function<Position(int)> function;
    std::vector<Mirror> mirrors;
  };

  Extra& extra() {
    if (!extra_) extra_ = std::make_unique<Extra>();
    return *extra_;
  }
  static void next_segment(Walk& w, int t);
  static void aim(Walk& w, double u);
  Position evaluate(int t);

  // What every evaluation reads comes first: whether there is more than a walk, the
  // walk's times, then its segment.
  std::unique_ptr<Extra> extra_;
  Walk walk_;
};

// A walk of straight segments of the given length, each lasting n time units.
Motion brownian(Walk_test inside, Position start, double length, int n);
Motion brownian(Inside inside, Position start, double length, int n);
// The motion seen in a mirror: t -> (2 x0 - f(t).x, f(t).y), with "XREFLECT" printed at
// every evaluation; yreflect likewise across y = y0 with "YREFLECT".
Motion xreflect(double x0, Motion f);
Motion yreflect(double y0, Motion f);

}  // namespace motion
