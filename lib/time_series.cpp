#include "time_series.h"

#include <cstdio>

namespace time_series {

void report_delay(int delay) {
  if (delay > warning_delay) std::printf("WARNING: long delay %i between computations.\n", delay);
  if (delay < 0) std::fputs("ERROR: negative time\n", stdout);
}

Law::Impl::Impl(Kind k, std::function<double(int)> fn) : kind(k), f(std::move(fn)) {
  if (kind != Kind::Tabulated) return;
  table = std::make_unique<Entry[]>(table_size);
  // Entry k starts out holding a time that belongs in entry k + 1: no time looked up
  // in entry k can match it before the entry is filled.
  for (unsigned k = 0; k < table_size; ++k) table[k] = Entry{static_cast<int>(k + 1), 0.0};
}

double Law::Impl::compute(int t) {
  const double v = f(t);
  keep(t, v);
  return v;
}

void Law::Impl::keep(int t, double v) {
  table[static_cast<unsigned>(t) & table_mask] = Entry{t, v};
}

void Law::Memo::store() {
  for (const Value& v : values_) v.law->keep(v.t, v.value);
  values_.clear();
}

Law::Law(Kind kind, std::function<double(int)> f) {
  if (f) impl_ = Local_shared<Impl>::make(kind, std::move(f));
}

}  // namespace time_series
