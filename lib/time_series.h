#pragma once
// A memoising series over integer time: a function of the time elapsed since an
// origin, cached at the last absolute time it was asked about.
#include <cstdio>
#include <functional>
#include <utility>

namespace time_series {

inline constexpr int default_warning_delay = 500;
// Threshold of the long-delay warning, shared by every series (time units).
inline int warning_delay = default_warning_delay;

inline void set_warning(int threshold) { warning_delay = threshold; }
// Back to the start-up threshold (for tests).
inline void reset_warning() { warning_delay = default_warning_delay; }

template <class T>
struct Time_series {
  int origin = 0;                  // absolute time at which the series starts
  T value{};                       // value last computed
  int argument = 0;                // elapsed time at which value was computed
  std::function<T(int)> function;  // elapsed time -> value
};

template <class T>
Time_series<T> init(std::function<T(int)> f, int origin) {
  Time_series<T> s;
  s.origin = origin;
  s.value = f(0);
  s.argument = 0;
  s.function = std::move(f);
  return s;
}

template <class T>
const T& value(const Time_series<T>& s) {
  return s.value;
}

template <class T>
int argument(const Time_series<T>& s) {
  return s.argument;
}

template <class T>
int time(const Time_series<T>& s) {
  return s.origin + s.argument;
}

template <class T>
void force_update(Time_series<T>& s, int t) {
  const int delay = t - (s.origin + s.argument);
  if (delay > warning_delay) std::printf("WARNING: long delay %i between computations.\n", delay);
  if (delay < 0) std::fputs("ERROR: negative time\n", stdout);
  s.argument = t - s.origin;
  s.value = s.function(s.argument);
}

template <class T>
void update(Time_series<T>& s, int t) {
  if (t != s.origin + s.argument) force_update(s, t);
}

template <class T>
const T& compute(Time_series<T>& s, int t) {
  update(s, t);
  return s.value;
}

template <class T>
const T& next(Time_series<T>& s) {
  return compute(s, time(s) + 1);
}

template <class T>
void reset(Time_series<T>& s, int new_origin) {
  s.origin = new_origin;
  s.value = s.function(0);
  s.argument = 0;
}

}  // namespace time_series
