// Interventions in the experiment layer: the scenario's tables and keys, the sets they
// make, what a replicate writes and sends back, and the tables of measures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "experiment/measures.h"
#include "experiment/plan.h"
#include "experiment/replicate.h"
#include "experiment/scenario.h"
#include "experiment/summary.h"
#include "experiment/wire.h"
#include "rizuze/startup.h"

namespace experiment {
namespace {

namespace fs = std::filesystem;
using rizuze::InterventionKind;

// Sweep keys may be bare dotted keys or quoted ones, and they stand before the tables they name,
// so names are resolved once the whole file has been read.
TEST(ScenarioInterventions, ReadsTablesFieldsAndSweepsOfTheirFields) {
  Scenario s = parse_scenario(R"(
persons = 500
[sweep]
isolate.find = [0.2, 0.8]      # a sweep may stand before the tables
"vax.efficacy" = [0.5, 0.9]

[[intervention]]
kind = "isolate"
start = 10
test = 0.1
ages = [18, 65]

[[intervention]]
kind = "vaccinate"
name = "vax"
doses_share = 0.02
order = "youngest"

[[intervention]]
kind = "distance"
measure = "infected"
on_above = 0.1
min_days = 7
share = 0.5
)",
                              "s.toml");
  // A table with no name takes its kind as its name, which is why the sweep's isolate.find finds
  // it.
  ASSERT_EQ(s.interventions.size(), 3u);
  const rizuze::Intervention& isolate = s.interventions[0];
  EXPECT_EQ(isolate.kind, InterventionKind::isolate);
  EXPECT_EQ(isolate.name, "isolate");
  EXPECT_EQ(isolate.start, 10);
  EXPECT_EQ(isolate.test, 0.1);
  EXPECT_EQ(isolate.min_age, 18);
  EXPECT_EQ(isolate.max_age, 65);
  EXPECT_EQ(s.interventions[1].order, rizuze::DoseOrder::youngest);
  EXPECT_EQ(s.interventions[1].delay, 14);  // the vaccine's own default
  // The distance table sets no off_below, so it takes half of on_above, 0.1 / 2 = 0.05.
  const rizuze::Intervention& distance = s.interventions[2];
  ASSERT_TRUE(distance.trigger);
  EXPECT_EQ(distance.trigger->measure, rizuze::TriggerMeasure::infected);
  EXPECT_EQ(distance.trigger->off_below, 0.05);  // half of on_above when not given
  EXPECT_EQ(distance.trigger->min_days, 7);

  // apply_set changes one field in place; apply_sweep adds a third sweep whose value "never"
  // becomes rizuze::never.
  apply_set(s, "distance.share=0.25");
  apply_sweep(s, "isolate.max_days=5,never");
  ASSERT_EQ(s.sweeps.size(), 3u);
  EXPECT_EQ(s.interventions[2].share, 0.25);
  // expand builds the cross product, 2 × 2 × 2 = 8 sets, and the sweep added last varies fastest:
  // sets[0] and sets[1] differ only in max_days (5, then never). sets[7] takes the last value of
  // every sweep.
  const std::vector<ParameterSet> sets = expand(s);
  ASSERT_EQ(sets.size(), 8u);
  EXPECT_EQ(sets[0].interventions[0].find, 0.2);
  EXPECT_EQ(sets[0].interventions[0].max_days, 5);
  EXPECT_EQ(sets[1].interventions[0].max_days, rizuze::never);
  EXPECT_EQ(sets[7].interventions[1].efficacy, 0.9);
  // The label lists the sweeps in the order they were added and shows never as inf.
  EXPECT_EQ(sets[7].label(), "isolate.find = 0.8, vax.efficacy = 0.9, isolate.max_days = inf");

  // The swept fields are columns, the interventions' results after the others.
  RunResult r;
  // Set 2 is sets[1]: find 0.2, efficacy 0.5 and max_days never, so its row starts
  // 2,1,0,0.2,0.5,inf with the default seed 0. days_on holds one count per intervention, in table
  // order.
  r.set = 2;
  r.replicate = 1;
  r.isolated = 7;
  r.traced = 0;
  r.doses = 30;
  r.days_on = {40, 90, 3};
  const std::string runs = runs_csv(sets, {r});
  // The swept fields come between seed and the state counts, and after the interventions' totals
  // there is one *_days_on column named after each intervention.
  EXPECT_EQ(runs.substr(0, runs.find('\n')),
            "set,replicate,seed,isolate.find,vax.efficacy,isolate.max_days,healthy,latent,carrier,"
            "sick,critical,recovered,dormant,dead,peak_infected,peak_day,attack_rate,seconds,"
            "isolated,traced,doses,isolate_days_on,vax_days_on,distance_days_on");
  EXPECT_NE(runs.find("\n2,1,0,0.2,0.5,inf,"), std::string::npos) << runs;
  // The row ends with isolated, traced and doses, then the three days_on values.
  EXPECT_NE(runs.find(",7,0,30,40,90,3\n"), std::string::npos) << runs;
}

// Each bad input is refused before anything runs, with the file, line and key.
TEST(ScenarioInterventions, BadTablesSayWhereAndWhy) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"[[intervention]]\nkind = \"lockdown\"\n",
       "s.toml:2: kind: unknown kind \"lockdown\" (it is one of isolate, trace, distance, masks or "
       "vaccinate)"},
      {"[[intervention]]\nstart = 3\n",
       "s.toml:1: an [[intervention]] needs a kind (isolate, trace, distance, masks or vaccinate)"},
      {"[[intervention]]\nkind = \"isolate\"\nfinde = 0.5\n",
       "s.toml:3: finde: unknown field \"finde\" for isolate (did you mean \"find\"?)"},
      {"[[intervention]]\nkind = \"isolate\"\nefficacy = 0.5\n",
       "s.toml:3: efficacy: unknown field \"efficacy\" for isolate"},
      {"[[intervention]]\nkind = \"isolate\"\nfind = 1.5\n",
       "s.toml:3: find: find must be from 0 to 1 (got 1.5)"},
      {"[[intervention]]\nkind = \"masks\"\nshare = -0.5\n",
       "s.toml:3: share: share must be from 0 to 1 (got -0.5)"},
      {"[[intervention]]\nkind = \"vaccinate\"\ndelay = -2\n",
       "s.toml:3: delay: delay must be at least 0 (got -2)"},
      {"[[intervention]]\nkind = \"vaccinate\"\ndoses = 2.5\n",
       "s.toml:3: doses: doses must be a whole number of doses (got 2.5)"},
      {"[[intervention]]\nkind = \"isolate\"\nfind = \"always\"\n",
       "s.toml:3: find: find must be a number (got \"always\")"},
      {"[[intervention]]\nkind = \"isolate\"\nfind = true\n",
       "s.toml:3: find: find must be a number"},
      {"[[intervention]]\nkind = \"isolate\"\nstart = 10\nend = 5\n",
       "s.toml:1: isolate: end (5) is before start (10)"},
      {"[[intervention]]\nkind = \"masks\"\non_above = 0.1\noff_below = 0.2\n",
       "s.toml:1: masks: on_above must not be below off_below"},
      {"[[intervention]]\nkind = \"masks\"\nstart = 4\non_above = 0.1\n",
       "s.toml:4: on_above: both fixed days (start, end) and a threshold are given"},
      {"[[intervention]]\nkind = \"masks\"\nmeasure = \"deaths\"\non_above = 0.1\n",
       "s.toml:3: measure: measure must be sick or infected (got \"deaths\")"},
      {"[[intervention]]\nkind = \"masks\"\nmeasure = \"sick\"\n",
       "s.toml:3: a threshold needs on_above"},
      {"[[intervention]]\nkind = \"vaccinate\"\norder = \"tallest\"\n",
       "s.toml:3: order: order must be oldest, youngest or random (got \"tallest\")"},
      {"[[intervention]]\nkind = \"masks\"\nages = [70, 60]\n",
       "s.toml:3: ages: ages must be [min, max], whole years with min <= max"},
      {"[[intervention]]\nkind = \"masks\"\n[[intervention]]\nkind = \"masks\"\n",
       "s.toml:3: name: two interventions are named \"masks\" (give one a name of its own)"},
      {"[[intervention]]\nkind = \"masks\"\nname = \"a.b\"\n",
       "s.toml:3: name: name must be letters, digits and underscores"},
      {"intervention = 3\n", "s.toml:1: intervention: interventions are [[intervention]] tables"},
      {"[[intervention]]\nkind = \"isolate\"\n[sweep]\nisolat.find = [0.1]\n",
       "s.toml:4: isolat.find: no intervention is named \"isolat\" (did you mean \"isolate\"?)"},
      {"[sweep]\nmasks.in = [0.1]\n",
       "s.toml:2: masks.in: no intervention is named \"masks\" (the scenario has no "
       "[[intervention]])"},
      {"[[intervention]]\nkind = \"isolate\"\n[sweep]\nisolate.find = [0.1, 2]\n",
       "s.toml:4: isolate.find: find must be from 0 to 1 (got 2)"},
      {"[[intervention]]\nkind = \"isolate\"\n[sweep]\nisolate.find = [0.5, 0.5]\n",
       "s.toml:4: isolate.find is swept over 0.5 twice"},
  };
  // Each case is refused while parsing, before anything can run.
  for (const auto& c : cases) {
    try {
      parse_scenario(c.text, "s.toml");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const InputError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// Option errors are prefixed with the option as typed. Fields that are not numbers, such as order
// and ages, cannot be set from the command line. A swept start is checked against the rest of its
// intervention, so 20 fails against the scenario's end of 10.
TEST(ScenarioInterventions, BadOptionsSayWhichOptionAndWhy) {
  const struct {
    bool sweep;
    const char* text;
    const char* message;
  } cases[] = {
      {false, "isolate.find=often",
       "--set isolate.find=often: isolate.find must be a number (got \"often\")"},
      {false, "isolate.find=2",
       "--set isolate.find=2: isolate.find: find must be from 0 to 1 (got 2)"},
      {false, "isolate.order=oldest",
       "--set isolate.order=oldest: isolate.order must be a number (got \"oldest\")"},
      {false, "isolate.min_days=oldest",
       "--set isolate.min_days=oldest: isolate.min_days must be a number (got \"oldest\")"},
      {false, "isolate.ages=3",
       "--set isolate.ages=3: isolate.ages: ages cannot be set or swept from the command line"},
      {false, "quarantine.days=3",
       "--set quarantine.days=3: quarantine.days: no intervention is named \"quarantine\""},
      {true, "isolate.start=20,5",
       "--sweep isolate.start=20,5: isolate.start: isolate: end (10) is before start (20)"},
  };
  for (const auto& c : cases) {
    // A fresh scenario for each case keeps one case's changes out of the next.
    Scenario s = parse_scenario("[[intervention]]\nkind = \"isolate\"\nend = 10\n", "s.toml");
    try {
      c.sweep ? apply_sweep(s, c.text) : apply_set(s, c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const InputError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// Each row gives a day, then isolated, traced, vaccinated, doses and an on flag. Over 4 days the
// result has 5 rows, days 0 to 4. Day 2 has no row, so it repeats day 1's counts but with doses 0,
// because doses count only on the day they are given. Day 4 repeats day 3 the same way, and the
// flag becomes 0 or 1.
TEST(Measures, DailyMeasuresCarryTheStateAndCountDosesOnTheirDay) {
  const std::vector<rizuze::MeasureRow> rows = {
      {0, 0, 0, 5, 5, {true}}, {1, 2, 1, 9, 4, {true}}, {3, 1, 0, 9, 0, {false}}};
  const auto daily = daily_measures(rows, 4.0);
  const std::vector<std::vector<std::int64_t>> expected = {
      {0, 0, 5, 5, 1}, {2, 1, 9, 4, 1}, {2, 1, 9, 0, 1}, {1, 0, 9, 0, 0}, {1, 0, 9, 0, 0}};
  EXPECT_EQ(daily, expected);
  // Each row is written with its index as its day.
  EXPECT_EQ(replicate_measures_csv({"isolated", "traced", "vaccinated", "doses", "x_on"},
                                   {daily[0], daily[1]}),
            "day,isolated,traced,vaccinated,doses,x_on\n0,0,0,5,5,1\n1,2,1,9,4,1\n");
}

// Runs a and b belong to set 1 and c to set 2, and they are passed out of order. On day 1 set 1's
// isolated values are 2 and 4: the mean is 3, the sd is sqrt(2), taken over n - 1, and p05 = 2 +
// 0.05 × 2 = 2.1 by linear interpolation. The row count is the header, plus 2 days × 5 measures
// for set 1, plus 1 day × 5 for set 2.
TEST(Measures, MeasuresCsvHasTheSpreadOfEachMeasureBySetAndDay) {
  Scenario s = parse_scenario("[[intervention]]\nkind = \"masks\"\n", "s");
  apply_sweep(s, "masks.in=0.5,0.8");
  const std::vector<ParameterSet> sets = expand(s);
  RunResult a, b, c;
  a.set = b.set = 1;
  c.set = 2;
  a.measures = {{0, 0, 0, 0, 1}, {2, 0, 0, 0, 1}};
  b.measures = {{0, 0, 0, 0, 1}, {4, 0, 0, 0, 0}};
  c.measures = {{1, 0, 0, 0, 0}};
  const std::string csv = measures_csv(sets, {c, b, a});
  EXPECT_EQ(csv.substr(0, csv.find('\n')), "set,masks.in,day,measure,mean,sd,p05,p50,p95,n");
  EXPECT_NE(csv.find("\n1,0.5,1,isolated,3,1.4142135623730951,2.1,3,3.9,2\n"), std::string::npos)
      << csv;
  EXPECT_NE(csv.find("\n1,0.5,1,masks_on,0.5,"), std::string::npos);
  EXPECT_NE(csv.find("\n2,0.8,0,isolated,1,0,1,1,1,1\n"), std::string::npos);
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 2 * 5 + 1 * 5);
}

// Kept out of memory, more columns than one store holds, the measures summarize as they
// do in memory.
TEST(Measures, AStoreSummarizesAsTheMeasuresInMemoryDo) {
  // Five interventions give nine measure columns: the four counts and one *_on flag each. The
  // values come from an arbitrary formula, so the rows differ across sets, replicates and days.
  Scenario s = parse_scenario(
      "[[intervention]]\nkind = \"masks\"\n[[intervention]]\nkind = \"isolate\"\n"
      "[[intervention]]\nkind = \"trace\"\n[[intervention]]\nkind = \"distance\"\n"
      "[[intervention]]\nkind = \"vaccinate\"\n",
      "s");
  apply_sweep(s, "masks.in=0.5,0.8");
  const std::vector<ParameterSet> sets = expand(s);
  std::vector<RunResult> runs;
  for (int set = 1; set <= 2; ++set)
    for (int k = 1; k <= 3; ++k) {
      RunResult r;
      r.set = set;
      r.replicate = k;
      for (int d = 0; d < 4; ++d) {
        std::vector<std::int64_t> row;
        for (int c = 0; c < 9; ++c) row.push_back((set * 7 + k * 3 + d * c) % 5);
        r.measures.push_back(row);
      }
      runs.push_back(r);
    }
  const fs::path dir = fs::temp_directory_path();
  // The store keeps its data under the temporary directory, and its summary must equal the
  // in-memory one for 2 sets × 4 days × 9 measures.
  MeasureStore store(dir, sets);
  for (const RunResult& r : runs) store.add(r);
  const std::string stored = measures_csv(store.summarize(sets));
  EXPECT_EQ(stored, measures_csv(sets, runs));
  EXPECT_EQ(std::count(stored.begin(), stored.end(), '\n'), 1 + 2 * 4 * 9);
}

// The reply must carry the daily states, the intervention totals and the measures unchanged. Every
// cut within the last 48 bytes, taken in steps of 3, must be refused as a whole rather than partly
// decoded.
TEST(Wire, RepliesCarryWhatInterventionsDid) {
  ParameterSet s;
  const Job job{&s, 1, 5};
  RunResult r;
  r.daily = {{10, 0, 0, 0, 0, 0, 0, 0}};
  r.isolated = 3;
  r.traced = 1;
  r.doses = 12;
  r.days_on = {4, 0};
  r.measures = {{0, 0, 6, 6, 1, 0}, {3, 1, 12, 6, 1, 0}};
  const std::string bytes = encode_done(r);
  const std::optional<Reply> back = decode_reply(bytes, job);
  ASSERT_TRUE(back && back->result);
  EXPECT_EQ(back->result->daily, r.daily);
  EXPECT_EQ(back->result->isolated, 3);
  EXPECT_EQ(back->result->traced, 1);
  EXPECT_EQ(back->result->doses, 12);
  EXPECT_EQ(back->result->days_on, r.days_on);
  EXPECT_EQ(back->result->measures, r.measures);
  for (std::size_t cut = bytes.size() - 8 * 6; cut < bytes.size(); cut += 3)
    EXPECT_FALSE(decode_reply(std::string_view(bytes).substr(0, cut), job)) << cut;
}

// Reads the whole file as bytes, so files can be compared exactly.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets a directory named after the process id with a set-1 folder ready; TearDown
// removes it and calls rizuze::reset(1) after every test.
class InterventionReplicate : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("intervention-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "set-1");
  }
  void TearDown() override {
    fs::remove_all(dir_);
    rizuze::reset(1);
  }
  fs::path dir_;
};

// A replicate whose interventions never act writes the log and population of the same
// replicate without them, and the measures beside them.
TEST_F(InterventionReplicate, NeverActingInterventionsKeepTheReplicatesFiles) {
  // Without interventions the replicate writes no measures file; its log and population become the
  // reference for the runs below.
  ParameterSet base;
  base.parameters.persons = 300;
  base.parameters.days = 10;
  run_replicate(base, 1, 42, dir_);
  const std::string log = read(dir_ / "set-1/rep-1-log.csv");
  const std::string pop = read(dir_ / "set-1/rep-1-pop.csv");
  EXPECT_FALSE(fs::exists(dir_ / "set-1/rep-1-measures.csv"));

  ParameterSet with = base;
  // None of these acts within the 10 days: isolation starts on day 50, the vaccine has no doses,
  // and distancing reaches no one and changes nothing.
  for (const char* text : {"[[intervention]]\nkind = \"isolate\"\nstart = 50\n"
                           "[[intervention]]\nkind = \"trace\"\n",
                           "[[intervention]]\nkind = \"vaccinate\"\ndoses = 0\n",
                           "[[intervention]]\nkind = \"distance\"\nshare = 0\nfactor = 0\n"}) {
    SCOPED_TRACE(text);
    with.interventions = parse_scenario(text, "s").interventions;
    const RunResult r = run_replicate(with, 1, 42, dir_);
    // Same seed 42, so the files must match byte for byte, as if the interventions were absent.
    EXPECT_EQ(read(dir_ / "set-1/rep-1-log.csv"), log);
    EXPECT_EQ(read(dir_ / "set-1/rep-1-pop.csv"), pop);
    const std::string measures = read(dir_ / "set-1/rep-1-measures.csv");
    // The measures file has a header and one row per day, 0 to 10, so 12 lines and 11 rows in the
    // result.
    EXPECT_EQ(std::count(measures.begin(), measures.end(), '\n'), 12);
    EXPECT_EQ(r.measures.size(), 11u);
    EXPECT_EQ(r.isolated + r.doses, 0);
  }
}

}  // namespace
}  // namespace experiment
