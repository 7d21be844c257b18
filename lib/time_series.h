#pragma once
// A memoising series over integer time: a function of the time elapsed since an
// origin, cached at the last absolute time it was asked about.
#include <concepts>
#include <cstdio>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "local_shared.h"

namespace time_series {

inline constexpr int default_warning_delay = 500;
// Threshold of the long-delay warning, shared by every series (time units).
inline int warning_delay = default_warning_delay;

inline void set_warning(int threshold) { warning_delay = threshold; }
// Back to the start-up threshold (for tests).
inline void reset_warning() { warning_delay = default_warning_delay; }

// A real function of whole elapsed time units, as the model's series hold them: the
// zero law, a general function, or a tabulated function. A tabulated law keeps the
// values it has computed in a table, so that a law whose every value costs a few
// exponentials is computed once per elapsed time however many persons follow it;
// the table never changes a result, only saves recomputing it.
//
// A copy shares the function and its table (laws are immutable), so handing a law to
// a million persons costs a pointer each.
class Law {
 public:
  // The law that is 0.0 at every time.
  Law() = default;
  template <class F>
  requires(!std::same_as<std::remove_cvref_t<F>, Law> && std::is_invocable_r_v<double, F&, int>)
      Law(F f)
      : Law(Kind::Function, std::function<double(int)>(std::move(f))) {}
  // f, computed at most once per whole elapsed time of a table's reach.
  static Law tabulated(std::function<double(int)> f) { return Law(Kind::Tabulated, std::move(f)); }

  double operator()(int t) const {
    if (!impl_) return 0.0;
    if (impl_->kind == Kind::Function) return impl_->f(t);
    const Entry& e = impl_->table[static_cast<unsigned>(t) & table_mask];
    return e.t == t ? e.value : impl_->compute(t);
  }
  class Memo;
  // The value at t, had without writing anything that copies share: the zero law's, or a
  // tabulated law's, from its table, else from the memo, else computed into the memo. It
  // only reads what is shared, so threads may ask at once, each with a memo of its own,
  // while none computes: a tabulated law's function is then called on several threads.
  // False for a general function, which is only called in order.
  bool known(int t, double& value, Memo& memo) const;

 private:
  enum class Kind : unsigned char { Function, Tabulated };
  struct Impl;

 public:
  // Values of tabulated laws computed away from their tables, by one thread.
  class Memo {
   public:
    // Stores the values in their laws' tables, which must all still live; then forgets
    // them. On one thread, while no other reads those laws.
    void store();

   private:
    friend class Law;
    struct Value {
      Impl* law;
      int t;
      double value;
    };
    std::vector<Value> values_;
  };

 private:
  // Direct-mapped: time t goes in entry t mod table_size. Steps of a fixed length
  // revisit the same few hundred elapsed times, which land in distinct entries.
  static constexpr unsigned table_size = 4096;
  static constexpr unsigned table_mask = table_size - 1;
  // Packed: 12 bytes rather than 16 keeps a table a quarter smaller.
  struct [[gnu::packed]] Entry {
    int t;  // the elapsed time whose value the entry holds
    double value;
  };
  struct Impl {
    Kind kind;
    std::function<double(int)> f;
    std::unique_ptr<Entry[]> table;  // tabulated laws only

    Impl(Kind k, std::function<double(int)> fn);
    double compute(int t);
    void keep(int t, double v);  // puts the value at t in the table
  };

  // An empty f makes the zero law.
  Law(Kind kind, std::function<double(int)> f);

  Local_shared<Impl> impl_;
};

inline bool Law::known(int t, double& value, Memo& memo) const {
  if (!impl_) {
    value = 0.0;
    return true;
  }
  if (impl_->kind == Kind::Function) return false;
  const Entry& e = impl_->table[static_cast<unsigned>(t) & table_mask];
  if (e.t == t) {
    value = e.value;
    return true;
  }
  Impl* const law = &*impl_;
  for (const Memo::Value& v : memo.values_)
    if (v.law == law && v.t == t) {
      value = v.value;
      return true;
    }
  value = law->f(t);
  memo.values_.push_back({law, t, value});
  return true;
}

// What a series of T holds: a Law for real values, a general function otherwise.
template <class T>
struct function_of_time {
  using type = std::function<T(int)>;
};
template <>
struct function_of_time<double> {
  using type = Law;
};

template <class T, class F = typename function_of_time<T>::type>
struct Time_series {
  int origin = 0;    // absolute time at which the series starts
  int argument = 0;  // elapsed time at which value was computed
  T value{};         // value last computed
  F function;        // elapsed time -> value
};

// The series of f anchored at origin. F is named, not deduced: init<double>(f, t)
// makes a series of T whatever callable f is.
template <class T, class F = typename function_of_time<T>::type>
Time_series<T, F> init(std::type_identity_t<F> f, int origin) {
  Time_series<T, F> s;
  s.origin = origin;
  s.value = f(0);
  s.argument = 0;
  s.function = std::move(f);
  return s;
}

template <class T, class F>
const T& value(const Time_series<T, F>& s) {
  return s.value;
}

template <class T, class F>
int argument(const Time_series<T, F>& s) {
  return s.argument;
}

template <class T, class F>
int time(const Time_series<T, F>& s) {
  return s.origin + s.argument;
}

// Prints the long-delay warning and the negative-time error that a delay calls for.
[[gnu::cold]] void report_delay(int delay);

template <class T, class F>
[[gnu::always_inline]] inline void force_update(Time_series<T, F>& s, int t) {
  const int delay = t - (s.origin + s.argument);
  if (delay > warning_delay || delay < 0) [[unlikely]]
    report_delay(delay);
  s.argument = t - s.origin;
  s.value = s.function(s.argument);
}

template <class T, class F>
[[gnu::always_inline]] inline void update(Time_series<T, F>& s, int t) {
  if (t != s.origin + s.argument) force_update(s, t);
}

// The value that update(s, t) would leave in s, when it can be had without writing
// anything shared or printing a warning (see Law::known); false otherwise. Changes
// nothing but the memo.
inline bool known_value(const Time_series<double, Law>& s, int t, double& value, Law::Memo& memo) {
  const int delay = t - (s.origin + s.argument);
  if (delay == 0) {
    value = s.value;
    return true;
  }
  if (delay > warning_delay || delay < 0) return false;
  return s.function.known(t - s.origin, value, memo);
}

// What update(s, t) does, with the value that known_value gave.
inline void set_known(Time_series<double, Law>& s, int t, double value) {
  s.argument = t - s.origin;
  s.value = value;
}

template <class T, class F>
const T& compute(Time_series<T, F>& s, int t) {
  update(s, t);
  return s.value;
}

template <class T, class F>
const T& next(Time_series<T, F>& s) {
  return compute(s, time(s) + 1);
}

template <class T, class F>
void reset(Time_series<T, F>& s, int new_origin) {
  s.origin = new_origin;
  s.value = s.function(0);
  s.argument = 0;
}

}  // namespace time_series
