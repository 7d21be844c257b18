/*
 * Reduces the daily counts of each parameter set's replicates to per-day spreads (mean, sample sd,
 * 5th, 50th and 95th percentiles, and count) for every health state and for the infected total,
 * and writes runs and summaries as CSV text. Both ways into a summary go through summarize_set,
 * which pulls one day of every replicate at a time from a fill callback. summarize reads
 * RunResults held in memory. SeriesStore::summarize_each reads series that add stored run-length
 * encoded in an unnamed file, using one SeriesReader per replicate. Replicates are grouped by
 * their 1-based set number, and a series shorter than its set's longest repeats its last day.
 */
#include "experiment/summary.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numeric>

#include "experiment/measures.h"
#include "failure.h"

namespace experiment {

std::string number(double v) { return rizuze::format_value(v); }

// Interpolates linearly at position h = (n - 1) * q. For the five values 1..5 and q = 0.95, h =
// 3.8 and lo = 3, giving 4 + 0.8 * (5 - 4) = 4.8. The input must be sorted; an empty vector gives
// 0.
double quantile(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0.0;
  const double h = static_cast<double>(sorted.size() - 1) * q;
  const auto lo = static_cast<std::size_t>(std::floor(h));
  // q = 1 lands on the last element, which has no right neighbour to interpolate with.
  if (lo + 1 >= sorted.size()) return sorted.back();
  return sorted[lo] + (h - static_cast<double>(lo)) * (sorted[lo + 1] - sorted[lo]);
}

// The values are taken by copy, so sorting them leaves the caller's sample in its order.
Spread spread(std::vector<double> values) {
  Spread s;
  s.n = static_cast<std::int64_t>(values.size());
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  const double n = static_cast<double>(values.size());
  s.mean = std::accumulate(values.begin(), values.end(), 0.0) / n;
  // With a single value, sd stays as Spread starts it, since the sample sd divides by n - 1.
  if (values.size() > 1) {
    double squares = 0.0;
    for (double v : values) squares += (v - s.mean) * (v - s.mean);
    s.sd = std::sqrt(squares / (n - 1.0));
  }
  s.p05 = quantile(values, 0.05);
  s.p50 = quantile(values, 0.5);
  s.p95 = quantile(values, 0.95);
  return s;
}

// The keys come from the first set only, and the CSV writers print every set's swept values under
// them in this order.
std::vector<std::string> swept_keys(const std::vector<ParameterSet>& sets) {
  std::vector<std::string> keys;
  if (!sets.empty())
    for (const auto& [key, value] : sets.front().swept) keys.push_back(key);
  return keys;
}

namespace {

// The summary of a set from n replicates' series of `days` days; fill(row) puts the
// counts of the next day of every replicate into row, one day after another.
template <class Fill>
SetSummary summarize_set(const ParameterSet& set, std::size_t n, std::size_t days, Fill&& fill) {
  SetSummary summary;
  summary.set = &set;
  summary.days.reserve(days);
  // row and sample are reused across days. fill is called exactly `days` times, in day order, and
  // must fill all n entries of row each time.
  std::vector<stats::Stat> row(n);
  std::vector<double> sample(n);
  for (std::size_t d = 0; d < days; ++d) {
    fill(row);
    DaySpread day;
    for (std::size_t f = 0; f < stats::field_count; ++f) {
      for (std::size_t k = 0; k < n; ++k) sample[k] = static_cast<double>(row[k][f]);
      day.states[f] = spread(sample);
    }
    for (std::size_t k = 0; k < n; ++k) sample[k] = static_cast<double>(infected(row[k]));
    day.infected = spread(sample);
    summary.days.push_back(day);
  }
  return summary;
}

}  // namespace

std::vector<SetSummary> summarize(const std::vector<ParameterSet>& sets,
                                  const std::vector<RunResult>& runs) {
  std::vector<std::vector<const RunResult*>> by_set(sets.size());
  // Set numbers start at 1, so the runs of set k go to by_set[k - 1]; a number outside
  // 1..sets.size() makes at() throw.
  for (const RunResult& r : runs) by_set.at(static_cast<std::size_t>(r.set - 1)).push_back(&r);
  std::vector<SetSummary> out;
  for (std::size_t s = 0; s < sets.size(); ++s) {
    const auto& mine = by_set[s];
    std::size_t days = 0;
    for (const RunResult* r : mine) days = std::max(days, r->daily.size());
    std::size_t d = 0;
    // d counts the calls to the lambda, so it is the day being filled. For replicates of 3 and 5
    // days, days 3 and 4 repeat day 2 of the shorter one; a replicate with no days gives zero
    // counts.
    out.push_back(summarize_set(sets[s], mine.size(), days, [&](std::vector<stats::Stat>& row) {
      // A shorter series stays at its last day, as the store's do.
      for (std::size_t k = 0; k < mine.size(); ++k)
        row[k] = mine[k]->daily.empty() ? stats::Stat{}
                                        : mine[k]->daily[std::min(d, mine[k]->daily.size() - 1)];
      ++d;
    }));
  }
  return out;
}

// ---- the series of finished replicates, out of memory ------------------------------

namespace {

constexpr std::size_t stretch_bytes = sizeof(SeriesStore::Stretch);
// Stretches are written and read back as raw bytes, so the assert stops the build if their size is
// not nine 64-bit integers.
static_assert(stretch_bytes == 9 * sizeof(std::int64_t), "a stretch is stored as it lies");

// A file in dir that no name refers to; -1 where none can be made.
int unnamed_file(const std::filesystem::path& dir) {
  // O_TMPFILE makes a file with no directory entry, which the system removes when the descriptor
  // is closed.
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // A file system without unnamed files: a named one, unlinked at once.
  std::string pattern = (dir / ".series.tmp-XXXXXX").string();
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  // Unlinking right after creation leaves the file reachable only through fd, just like an unnamed
  // one.
  if (fd >= 0) ::unlink(pattern.c_str());
  return fd;
}

// Loops because pwrite may write fewer bytes than asked. EINTR is retried, and a zero-byte or
// failed write returns false.
bool write_at(int fd, const char* p, std::size_t n, std::uint64_t at) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(at));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
    at += static_cast<std::uint64_t>(w);
  }
  return true;
}

}  // namespace

SeriesStore::SeriesStore(const std::filesystem::path& dir) : fd_(unnamed_file(dir)) {}

SeriesStore::~SeriesStore() {
  if (fd_ >= 0) ::close(fd_);
}

void SeriesStore::add(int set, const std::vector<stats::Stat>& daily) {
  std::vector<Stretch> stretches;
  for (const stats::Stat& c : daily) {
    // Days with equal counts share one stretch, so daily {A, A, B} becomes {2 days of A} and {1
    // day of B}.
    if (stretches.empty() || stretches.back().counts != c) stretches.push_back({0, c});
    ++stretches.back().days;
  }
  Series s;
  s.set = set;
  s.days = daily.size();
  // Series are laid end to end in the file. end_ grows only after a whole write succeeds, so the
  // next series overwrites the bytes of a failed or partial write.
  s.offset = end_;
  s.stretches = stretches.size();
  const std::size_t bytes = stretches.size() * stretch_bytes;
  // With no file or a failed write, the stretches stay in memory in held, and the offset is not
  // used.
  if (fd_ >= 0 && write_at(fd_, reinterpret_cast<const char*>(stretches.data()), bytes, end_))
    end_ += bytes;
  else
    s.held = std::move(stretches);
  series_.push_back(std::move(s));
}

// One series read back day by day, a buffer of stretches at a time.
class SeriesReader {
 public:
  SeriesReader(const SeriesStore& store, const SeriesStore::Series& s) : store_(store), s_(s) {}

  // The counts of the next day; past the end, those of the last day.
  const stats::Stat& next() {
    // A series with no stretches gives zero counts on every day.
    static const stats::Stat none{};
    if (s_.stretches == 0) return none;
    // When the current stretch's days are used up, the next stretch begins; after the last one,
    // left_ stays 0 and the last counts come back again. For stretches {2 A} and {1 B}, the calls
    // give A, A, B, B, B and so on.
    if (left_ == 0 && taken_ < s_.stretches) {
      // This is also true on the first call, when the buffer is empty, so the first stretch always
      // comes through refill.
      if (at_ + 1 >= buffer_.size())
        refill();
      else
        ++at_;
      ++taken_;
      left_ = current().days;
    }
    if (left_ > 0) --left_;
    return current().counts;
  }

 private:
  const SeriesStore::Stretch& current() const {
    // For a series held in memory, taken_ - 1 indexes held directly and the buffer is never
    // filled.
    return s_.held.empty() ? buffer_[at_] : s_.held[taken_ - 1];
  }

  void refill() {
    at_ = 0;
    if (!s_.held.empty()) return;
    constexpr std::uint64_t chunk = 64;
    // Reads at most 64 stretches, starting at stretch number taken_ (not yet incremented), so a
    // long series never needs more than 64 stretches in memory.
    const std::uint64_t n = std::min(chunk, s_.stretches - taken_);
    buffer_.resize(n);
    auto* p = reinterpret_cast<char*>(buffer_.data());
    std::size_t want = n * stretch_bytes;
    auto from = static_cast<off_t>(s_.offset + taken_ * stretch_bytes);
    while (want > 0) {
      const ssize_t r = ::pread(store_.fd_, p, want, from);
      if (r < 0 && errno == EINTR) continue;
      // A read of 0 bytes means the file holds fewer bytes than add wrote for this series.
      if (r <= 0)
        throw rizuze::Failure(std::string("reading back the replicates' days: ") +
                              (r < 0 ? std::strerror(errno) : "the file ended early"));
      p += r;
      want -= static_cast<std::size_t>(r);
      from += r;
    }
  }

  const SeriesStore& store_;
  // This is a reference into the store's series_, so a push_back there by add while a reader is
  // alive may leave it dangling.
  const SeriesStore::Series& s_;
  std::vector<SeriesStore::Stretch> buffer_;
  std::size_t at_ = 0;       // the current stretch in the buffer
  std::uint64_t taken_ = 0;  // stretches begun
  std::int64_t left_ = 0;    // days of the current stretch not yet given
};

void SeriesStore::summarize_each(const std::vector<ParameterSet>& sets,
                                 const std::function<void(const SetSummary&)>& each) const {
  // Groups series by 1-based set number, as summarize groups runs.
  std::vector<std::vector<const Series*>> by_set(sets.size());
  for (const Series& s : series_) by_set.at(static_cast<std::size_t>(s.set - 1)).push_back(&s);
  for (std::size_t k = 0; k < sets.size(); ++k) {
    std::size_t days = 0;
    std::vector<SeriesReader> readers;
    for (const Series* s : by_set[k]) {
      days = std::max(days, static_cast<std::size_t>(s->days));
      readers.emplace_back(*this, *s);
    }
    // Sets are summarized one at a time, and each summary is handed to `each` and then dropped, so
    // only one set's readers and buffers are held at once.
    each(summarize_set(sets[k], readers.size(), days, [&](std::vector<stats::Stat>& row) {
      for (std::size_t r = 0; r < readers.size(); ++r) row[r] = readers[r].next();
    }));
  }
}

namespace {

// Each value is preceded by a comma, so the result can follow a column directly.
std::string swept_values(const ParameterSet& set) {
  std::string text;
  for (const auto& [key, value] : set.swept) text += "," + rizuze::format_value(value);
  return text;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string runs_csv(const std::vector<ParameterSet>& sets, const std::vector<RunResult>& runs) {
  std::string text = "set,replicate,seed";
  for (const std::string& key : swept_keys(sets)) text += "," + key;
  // State columns here are lower-cased, while the summary rows use the names exactly as
  // field_to_string gives them.
  for (rizuze::HealthState s : stats::all_fields) text += "," + lower(stats::field_to_string(s));
  text += ",peak_infected,peak_day,attack_rate,seconds" + runs_header_suffix(sets) + "\n";
  const bool interventions = has_interventions(sets);
  for (const RunResult& r : runs) {
    text += std::to_string(r.set) + "," + std::to_string(r.replicate) + "," +
            std::to_string(r.seed) + swept_values(sets.at(static_cast<std::size_t>(r.set - 1)));
    for (std::int64_t c : r.final_counts) text += "," + std::to_string(c);
    text += "," + std::to_string(r.peak_infected) + "," + number(r.peak_day) + "," +
            number(r.attack_rate) + "," + number(r.seconds) +
            (interventions ? runs_row_suffix(r) : "") + "\n";
  }
  return text;
}

namespace {

std::string header_of(const std::vector<std::string>& keys) {
  std::string text = "set";
  for (const std::string& key : keys) text += "," + key;
  return text + ",day,state,mean,sd,p05,p50,p95,n\n";
}

}  // namespace

std::string summary_header(const std::vector<ParameterSet>& sets) {
  return header_of(swept_keys(sets));
}

void append_summary_rows(std::string& text, const SetSummary& s, std::size_t d) {
  // The prefix is built once per day and put in front of each state's row; the infected spread is
  // not written to these rows.
  const std::string head = std::to_string(s.set->number) + swept_values(*s.set) + ",";
  for (rizuze::HealthState state : stats::all_fields) {
    const Spread& x = s.days[d].states[static_cast<std::size_t>(state)];
    text += head + std::to_string(d) + "," + stats::field_to_string(state) + "," + number(x.mean) +
            "," + number(x.sd) + "," + number(x.p05) + "," + number(x.p50) + "," + number(x.p95) +
            "," + std::to_string(x.n) + "\n";
  }
}

std::string summary_csv(const std::vector<SetSummary>& summaries) {
  std::vector<std::string> keys;
  // The keys come from the first summary's set, so the header matches summary_header for the same
  // sets.
  if (!summaries.empty())
    for (const auto& [key, value] : summaries.front().set->swept) keys.push_back(key);
  std::string text = header_of(keys);
  for (const SetSummary& s : summaries)
    for (std::size_t d = 0; d < s.days.size(); ++d) append_summary_rows(text, s, d);
  return text;
}

}  // namespace experiment
