#include "proba.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "failure.h"
#include "random.h"

namespace proba {
namespace {

// The inverse of a law's cumulative distribution, with the prefix sums kept in a table.
// cum[i] is built by the very additions `distribution` makes (0.0 + p0 + ... + pi, left
// to right) and the last entry is exactly 1.0, so every comparison of the bisection comes
// out as it would with `distribution` itself.
class Inverse {
 public:
  explicit Inverse(const Law& law) : offset_(law.offset) {
    const std::size_t size = law.probs.size();
    RIZUZE_ASSERT(size >= 1);
    cum_.resize(size);
    double sum = 0.0;
    for (std::size_t i = 0; i + 1 < size; ++i) {
      sum += law.probs[i];
      cum_[i] = sum;
    }
    cum_[size - 1] = 1.0;
  }

  int operator()(double x) const {
    const int size = static_cast<int>(cum_.size());
    int a = -1;    // exclusive lower bound
    int b = size;  // inclusive upper bound
    while (b != a + 1) {
      const int m = (a + b) / 2;
      if (at(m) >= x)
        b = m;
      else
        a = m;
    }
    return b;
  }

 private:
  // distribution(law, m), read from the table.
  double at(int m) const {
    const long i = static_cast<long>(m) - offset_;
    if (i < 0) return 0.0;
    if (i >= static_cast<long>(cum_.size()) - 1) return 1.0;
    return cum_[static_cast<std::size_t>(i)];
  }

  std::vector<double> cum_;
  int offset_;
};

}  // namespace

std::vector<double> law_of_histogram(const std::vector<std::int64_t>& counts) {
  std::int64_t total = 0;
  for (std::int64_t c : counts) total += c;
  std::vector<double> probs;
  probs.reserve(counts.size());
  for (std::int64_t c : counts)
    probs.push_back(static_cast<double>(c) / static_cast<double>(total));
  return probs;
}

int maximum(const Law& law) {
  for (std::size_t i = law.probs.size(); i-- > 0;)
    if (!(law.probs[i] == 0.0)) return static_cast<int>(i) + law.offset;
  throw rizuze::Failure("Proba law is zero!");
}

double distribution(const Law& law, int n) {
  const long i = static_cast<long>(n) - law.offset;
  if (i < 0) return 0.0;
  if (i >= static_cast<long>(law.probs.size()) - 1) return 1.0;
  double sum = 0.0;
  for (long k = 0; k <= i; ++k) sum += law.probs[static_cast<std::size_t>(k)];
  return sum;
}

std::function<int(double)> inverse(const Law& law) { return Inverse(law); }

std::function<int()> random_sample(const Law& law) {
  return [inv = Inverse(law)] { return inv(rizuze::random_float(1.0)); };
}

const std::vector<std::int64_t>& age_histogram() {
  static const std::vector<std::int64_t> histogram = {
      706382, 716159, 729139, 749142, 770897, 795049, 801336, 818973, 824266, 844412,  // 0-9
      836610, 841774, 833484, 847250, 828874, 828224, 825535, 824243, 830859, 832135,  // 10-19
      778595, 767419, 738255, 741493, 731720, 709814, 710229, 747365, 762740, 783278,  // 20-29
      793756, 805709, 809462, 824388, 823154, 817616, 809113, 860183, 868514, 876362,  // 30-39
      830619, 812560, 815529, 795012, 818506, 859407, 905508, 925828, 921091, 900389,  // 40-49
      888940, 878137, 872944, 891913, 893796, 901416, 889289, 857860, 858184, 852627,  // 50-59
      845836, 827046, 818270, 809103, 799407, 795066, 776073, 784280, 760998, 783527,  // 60-69
      766434, 759622, 739203, 692884, 518955, 502516, 483835, 443448, 389310, 397453,  // 70-79
      408011, 390052, 372609, 362050, 336284, 325338, 293641, 280250, 250255, 226053,  // 80-89
      186015, 160562, 132403, 110466, 89330,  69801,  53201,  39728,  29030,  20035,   // 90-99
      21860,                                                                           // 100
  };
  return histogram;
}

const Law& age_law() {
  static const Law law{law_of_histogram(age_histogram()), 0};
  return law;
}

int random_age() {
  // Called once per person of a new world: skip the std::function and keep the table.
  static const Inverse inv(age_law());
  return inv(rizuze::random_float(1.0));
}

int max_age() {
  static const int m = maximum(age_law());
  return m;
}

}  // namespace proba
