#pragma once
// Discrete probability laws over consecutive integers, and the age law.
#include <cstdint>
#include <functional>
#include <vector>

namespace proba {

struct Law {
  std::vector<double> probs;  // probs[i] is the probability of offset + i
  int offset = 0;
};

std::vector<double> law_of_histogram(const std::vector<std::int64_t>& counts);
// Largest value with a non-zero weight; fails with "Proba law is zero!".
int maximum(const Law& law);
// P(X <= n).
double distribution(const Law& law, int n);
// Inverse of the cumulative distribution (returns an index, offset not added).
std::function<int(double)> inverse(const Law& law);
// A sampler: one uniform draw per call.
std::function<int()> random_sample(const Law& law);

// Head-count by year of age, 0 to 100.
const std::vector<std::int64_t>& age_histogram();
const Law& age_law();
// An age drawn from the age law (one uniform draw).
int random_age();
// Largest age of the age law (100).
int max_age();

}  // namespace proba
