#include "proba.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "failure.h"
#include "random.h"

namespace {

using proba::Law;

// The bisection over `distribution` itself, step by step, to check the fast inverse
// against.
int reference_inverse(const Law& law, double x) {
  int a = -1, b = static_cast<int>(law.probs.size());
  while (b != a + 1) {
    const int m = (a + b) / 2;
    if (proba::distribution(law, m) >= x)
      b = m;
    else
      a = m;
  }
  return b;
}

double prefix_sum(const Law& law, int last) {
  double s = 0.0;
  for (int i = 0; i <= last; ++i) s += law.probs[i];
  return s;
}

TEST(Proba, LawOfHistogram) {
  EXPECT_EQ(proba::law_of_histogram({1, 1, 2}), (std::vector<double>{0.25, 0.25, 0.5}));
  EXPECT_EQ(proba::law_of_histogram({0, 3}), (std::vector<double>{0.0, 1.0}));
  // The total is summed in integers: counts whose float sum would round still divide by
  // the exact total.
  const std::int64_t big = (std::int64_t{1} << 53) + 1;
  const auto p = proba::law_of_histogram({big, 1});
  EXPECT_EQ(p[1], 1.0 / static_cast<double>(big + 1));
}

TEST(Proba, AgeTable) {
  const auto& h = proba::age_histogram();
  ASSERT_EQ(h.size(), 101u);
  EXPECT_EQ(std::accumulate(h.begin(), h.end(), std::int64_t{0}), 67063703);
  EXPECT_EQ(h[0], 706382);
  EXPECT_EQ(h[47], 925828);
  EXPECT_EQ(h[99], 20035);
  EXPECT_EQ(h[100], 21860);

  const Law& law = proba::age_law();
  EXPECT_EQ(law.offset, 0);
  ASSERT_EQ(law.probs.size(), 101u);
  EXPECT_EQ(law.probs[100], 21860.0 / 67063703.0);
  EXPECT_EQ(proba::max_age(), 100);
}

TEST(Proba, Distribution) {
  const Law& law = proba::age_law();
  EXPECT_EQ(proba::distribution(law, -1), 0.0);
  EXPECT_EQ(proba::distribution(law, 0), law.probs[0]);
  EXPECT_EQ(proba::distribution(law, 50), prefix_sum(law, 50));
  EXPECT_EQ(proba::distribution(law, 99), prefix_sum(law, 99));
  EXPECT_EQ(proba::distribution(law, 100), 1.0);
  EXPECT_EQ(proba::distribution(law, 1000), 1.0);

  const Law shifted{{0.25, 0.25, 0.5}, 10};
  EXPECT_EQ(proba::distribution(shifted, 9), 0.0);
  EXPECT_EQ(proba::distribution(shifted, 10), 0.25);
  EXPECT_EQ(proba::distribution(shifted, 11), 0.5);
  EXPECT_EQ(proba::distribution(shifted, 12), 1.0);
  // Extreme arguments do not overflow the index.
  EXPECT_EQ(proba::distribution(shifted, std::numeric_limits<int>::min()), 0.0);
  EXPECT_EQ(proba::distribution(Law{{1.0}, -5}, std::numeric_limits<int>::max()), 1.0);
}

TEST(Proba, Maximum) {
  EXPECT_EQ(proba::maximum(proba::age_law()), 100);
  EXPECT_EQ(proba::maximum(Law{{1.0, 0.0, 0.0}, 7}), 7);
  EXPECT_EQ(proba::maximum(Law{{0.5, 0.5, 0.0}, 0}), 1);
  EXPECT_EQ(proba::maximum(Law{{1.0, std::nan("")}, 0}), 1);  // NaN is not zero

  for (const Law& zero : {Law{{0.0, 0.0}, 0}, Law{{}, 0}}) {
    try {
      proba::maximum(zero);
      ADD_FAILURE() << "no failure";
    } catch (const rizuze::Failure& f) {
      EXPECT_STREQ(f.what(), "Proba law is zero!");
    }
  }
}

TEST(Proba, InverseEdges) {
  const Law& law = proba::age_law();
  const auto inv = proba::inverse(law);
  const double at99 = proba::distribution(law, 99);
  EXPECT_EQ(inv(0.0), 0);
  EXPECT_EQ(inv(at99), 99);
  EXPECT_EQ(inv(std::nextafter(at99, 2.0)), 100);
  EXPECT_EQ(inv(1.0), 100);
  EXPECT_EQ(inv(1.5), 101);  // beyond every cumulative probability: L
  EXPECT_EQ(inv(std::nextafter(1.0, 0.0)), 100);

  // x = 0 gives index 0 even when the first weight is 0.
  EXPECT_EQ(proba::inverse(Law{{0.0, 0.5, 0.5}, 0})(0.0), 0);
  EXPECT_EQ(proba::inverse(Law{{0.0, 0.5, 0.5}, 0})(0.1), 1);
  EXPECT_EQ(proba::inverse(Law{{1.0}, 0})(0.7), 0);
  // The index is returned, not the value.
  EXPECT_EQ(proba::inverse(Law{{0.25, 0.25, 0.5}, 0})(0.3), 1);
}

// The inverse keeps a table of prefix sums: it must agree with bisecting over
// `distribution`, including at the exact cumulative values and their neighbours.
TEST(Proba, InverseAgreesWithDistribution) {
  const Law laws[] = {
      proba::age_law(),
      Law{{0.1, 0.2, 0.3, 0.4}, 0},
      Law{{0.1, 0.2, 0.3, 0.4}, 2},  // the bisection passes indices as values
      Law{{0.1, 0.2, 0.3, 0.4}, -2},
      Law{{0.0, 0.0, 1.0, 0.0}, 0},
      Law{{0.3}, 0},
      // Ten tenths add up to just under 1: the last index still counts as exactly 1.
      Law{std::vector<double>(10, 0.1), 0},
  };
  for (const Law& law : laws) {
    const auto inv = proba::inverse(law);
    std::vector<double> xs = {0.0, 1.0, 1.0 + 1e-9, -0.5};
    for (int i = -1; i <= static_cast<int>(law.probs.size()); ++i) {
      const double d = proba::distribution(law, i);
      xs.insert(xs.end(), {d, std::nextafter(d, 0.0), std::nextafter(d, 2.0)});
    }
    rizuze::seed(5);
    for (int k = 0; k < 2000; ++k) xs.push_back(rizuze::random_float(1.0));
    for (double x : xs) ASSERT_EQ(inv(x), reference_inverse(law, x)) << "x = " << x;
  }
}

TEST(Proba, SamplerDrawsOnceAndInverts) {
  const Law law{{0.1, 0.2, 0.3, 0.4}, 0};
  const auto sample = proba::random_sample(law);
  rizuze::seed(42);
  std::vector<double> us;
  for (int i = 0; i < 200; ++i) us.push_back(rizuze::random_float(1.0));

  rizuze::seed(42);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(sample(), reference_inverse(law, us[i]));
  // Exactly one draw per sample: the generator is now at draw 100.
  EXPECT_EQ(rizuze::random_float(1.0), us[100]);
}

TEST(Proba, RandomAgeFollowsTheAgeLaw) {
  const auto sample = proba::random_sample(proba::age_law());
  rizuze::seed(7);
  std::vector<int> expected;
  for (int i = 0; i < 5000; ++i) expected.push_back(sample());
  const double after = rizuze::random_float(1.0);

  rizuze::seed(7);
  std::vector<int> hist(101, 0);
  for (int i = 0; i < 5000; ++i) {
    const int age = proba::random_age();
    ASSERT_EQ(age, expected[i]);
    ASSERT_GE(age, 0);
    ASSERT_LE(age, 100);
    ++hist[age];
  }
  EXPECT_EQ(rizuze::random_float(1.0), after);
  // Roughly the table's shape: many more forty-year-olds than ninety-five-year-olds.
  EXPECT_GT(hist[40] + hist[41] + hist[42], 5 * (hist[95] + hist[96] + hist[97]));
}

using ProbaDeathTest = testing::Test;

TEST_F(ProbaDeathTest, InverseOfEmptyLawIsAProgrammingError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* message = "Assertion failed at .*lib/proba\\.cpp:[0-9]+: size >= 1";
  EXPECT_DEATH(proba::inverse(Law{}), message);
  EXPECT_DEATH(proba::random_sample(Law{{}, 3}), message);
}

}  // namespace
