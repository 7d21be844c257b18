#include "experiment/summary.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>

namespace experiment {
namespace {

TEST(Summary, SpreadOfASample) {
  const Spread s = spread({4, 1, 3, 2});
  EXPECT_EQ(s.n, 4);
  EXPECT_DOUBLE_EQ(s.mean, 2.5);
  EXPECT_DOUBLE_EQ(s.sd, std::sqrt(5.0 / 3.0));
  // Linear interpolation between order statistics: h = (n - 1) q.
  EXPECT_DOUBLE_EQ(s.p05, 1.15);
  EXPECT_DOUBLE_EQ(s.p50, 2.5);
  EXPECT_DOUBLE_EQ(s.p95, 3.85);

  const Spread one = spread({7});
  EXPECT_EQ(one.sd, 0.0);
  EXPECT_EQ(one.p05, 7.0);
  EXPECT_EQ(one.p95, 7.0);
  EXPECT_EQ(spread({}).n, 0);
}

stats::Stat counts(std::int64_t healthy, std::int64_t latent, std::int64_t dead) {
  stats::Stat c{};
  c[rizuze::Healthy] = healthy;
  c[rizuze::Latent] = latent;
  c[rizuze::Dead] = dead;
  return c;
}

// Two sets of a sweep, with two and one finished replicates, handed over out of order.
struct SummaryFixture : ::testing::Test {
  void SetUp() override {
    Scenario s;
    apply_sweep(s, "carrier_percent=1,2.5");
    sets = expand(s);
    RunResult a{1,  1, 11, counts(7, 1, 2), 3, 1.5, 0.3, 0.25, {counts(10, 0, 0), counts(8, 2, 0)},
                "", 0};
    RunResult b{1,  2, 22, counts(5, 3, 2), 4, 0.5, 0.5, 0.125, {counts(9, 1, 0), counts(6, 4, 0)},
                "", 0};
    RunResult c{2,  1, 11, counts(1, 1, 8), 9, 2.0, 0.9, 1.0, {counts(10, 0, 0), counts(1, 9, 0)},
                "", 0};
    runs = {a, b, c};
  }
  std::vector<ParameterSet> sets;
  std::vector<RunResult> runs;
};

TEST_F(SummaryFixture, RunsFileHasOneRowPerReplicateWithTheSweptValues) {
  EXPECT_EQ(runs_csv(sets, runs),
            "set,replicate,seed,carrier_percent,healthy,latent,carrier,sick,critical,recovered,"
            "dormant,dead,peak_infected,peak_day,attack_rate,seconds\n"
            "1,1,11,1,7,1,0,0,0,0,0,2,3,1.5,0.3,0.25\n"
            "1,2,22,1,5,3,0,0,0,0,0,2,4,0.5,0.5,0.125\n"
            "2,1,11,2.5,1,1,0,0,0,0,0,8,9,2,0.9,1\n");
}

TEST_F(SummaryFixture, SummaryHasOneRowPerSetDayAndStateInTimeOrder) {
  std::vector<RunResult> shuffled = {runs[2], runs[1], runs[0]};
  const std::vector<SetSummary> summaries = summarize(sets, shuffled);
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_DOUBLE_EQ(summaries[0].days[1].infected.mean, 3.0);  // latent 2 and 4
  const std::string csv = summary_csv(summaries);
  const std::string header = "set,carrier_percent,day,state,mean,sd,p05,p50,p95,n\n";
  ASSERT_EQ(csv.substr(0, header.size()), header);
  EXPECT_NE(csv.find("\n1,1,0,Healthy,9.5,0.7071067811865476,9.05,9.5,9.95,2\n"),
            std::string::npos);
  EXPECT_NE(csv.find("\n1,1,1,Latent,3,1.4142135623730951,2.1,3,3.9,2\n"), std::string::npos);
  EXPECT_NE(csv.find("\n2,2.5,1,Latent,9,0,9,9,9,1\n"), std::string::npos);
  // 2 sets x 2 days x 8 states, after the header; the file ends with a line end.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 2 * 2 * 8);
  EXPECT_EQ(csv.back(), '\n');
  EXPECT_LT(csv.find("\n1,1,1,Healthy"), csv.find("\n2,2.5,0,Healthy")) << "set, then day";
  EXPECT_LT(csv.find("\n1,1,0,Dead"), csv.find("\n1,1,1,Healthy")) << "day, then state";
}

// The store gives the summary that the replicates' series in memory give, byte for
// byte in summary.csv: through its file, and held in memory where no file can be made.
// Series come in any order, with days that stay equal for a while and days that change.
TEST(SeriesStore, SummarizesAsTheSeriesInMemoryDo) {
  Scenario s;
  apply_sweep(s, "carrier_percent=1,2.5,4");
  const std::vector<ParameterSet> sets = expand(s);
  std::mt19937_64 draw(5);
  std::vector<RunResult> runs;
  for (int set = 1; set <= 2; ++set)  // set 3 has no finished replicate
    for (int k = 1; k <= 7; ++k) {
      RunResult r;
      r.set = set;
      r.replicate = k;
      stats::Stat c = counts(100, 0, 0);
      for (int day = 0; day <= 300; ++day) {
        // Long stretches of equal days, longer than the store reads at once.
        if (draw() % 50 == 0)
          c[draw() % stats::field_count] += static_cast<std::int64_t>(draw() % 9);
        r.daily.push_back(c);
      }
      if (k == 3) r.daily.assign(301, counts(1, 2, 3));  // one stretch only
      runs.push_back(r);
    }
  std::shuffle(runs.begin(), runs.end(), draw);
  const std::string expected = summary_csv(summarize(sets, runs));

  const std::filesystem::path here =
      std::filesystem::path(::testing::TempDir()) / ("series-" + std::to_string(::getpid()));
  std::filesystem::create_directories(here);
  for (const std::filesystem::path& dir : {here, here / "no-such-folder"}) {
    SeriesStore store(dir);
    for (const RunResult& r : runs) store.add(r.set, r.daily);
    std::string csv = summary_header(sets);
    int seen = 0;
    store.summarize_each(sets, [&](const SetSummary& x) {
      EXPECT_EQ(x.set, &sets[static_cast<std::size_t>(seen++)]);
      for (std::size_t d = 0; d < x.days.size(); ++d) append_summary_rows(csv, x, d);
    });
    EXPECT_EQ(seen, 3);
    EXPECT_TRUE(csv == expected) << dir;
  }
  // The file has no name: nothing is left in the folder.
  for (const auto& e : std::filesystem::directory_iterator(here))
    ADD_FAILURE() << "left behind: " << e.path();
  std::filesystem::remove_all(here);
}

TEST(Summary, NumbersArePlainDigits) {
  EXPECT_EQ(number(1e-7), "0.0000001");
  EXPECT_EQ(number(12345678.5), "12345678.5");
  EXPECT_EQ(number(3.0), "3");
}

}  // namespace
}  // namespace experiment
