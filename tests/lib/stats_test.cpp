/*
 * Tests the per-state counters and the box-framed statistics report that print_stats writes to
 * stdout. Helpers build an eight-counter Stat in state order and capture the printed report, which
 * the tests then split into lines. The box takes its width from the longest text line plus two
 * spaces of padding on each side, and each separator repeats its middle piece across that width.
 * The tests cover counter arithmetic, line and box drawing, and the report's layout, percentages
 * and width.
 */
#include "stats.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "capture_stdout.h"

namespace {

using namespace rizuze;

// getline drops each newline and adds no empty entry after the final one, so a full report gives
// exactly 16 entries.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// Sets the counters in state order, Healthy through Dead, on a zeroed Stat; any state not given
// stays at 0.
stats::Stat counts(std::vector<std::int64_t> v) {
  stats::Stat c = stats::make_stat(0);
  for (std::size_t i = 0; i < v.size(); ++i) c[i] = v[i];
  return c;
}

// The report is compared as captured text, so every border, pad and newline counts.
std::string report(const stats::Stat& c) {
  return capture_stdout([&] { stats::print_stats(c); });
}

TEST(Stats, StateIndicesAndNames) {
  const char* names[] = {"Healthy",  "Latent",    "Carrier", "Sick",
                         "Critical", "Recovered", "Dormant", "Dead"};
  // The state list and the count must agree, and each state's integer is its position in
  // all_fields.
  ASSERT_EQ(stats::all_fields.size(), 8u);
  ASSERT_EQ(stats::field_count, 8);
  for (int i = 0; i < stats::field_count; ++i) {
    EXPECT_EQ(stats::field_to_int(stats::all_fields[i]), i);
    EXPECT_STREQ(stats::field_to_string(stats::all_fields[i]), names[i]);
  }
}

TEST(Stats, Counters) {
  stats::Stat c = stats::make_stat(0);
  EXPECT_EQ(stats::fields_total(c), 0);
  EXPECT_EQ(stats::cumul_fields({}, c), 0);

  // Counters may go negative: one decrement from 0 gives -1.
  stats::decr_field(Sick, c);  // no floor at zero
  EXPECT_EQ(stats::get_field(Sick, c), -1);

  stats::set_field(Healthy, c, 10);
  stats::incr_field(Dead, c);
  stats::incr_field(Dead, c);
  EXPECT_EQ(stats::get_field(Healthy, c), 10);
  EXPECT_EQ(stats::get_field(Dead, c), 2);
  EXPECT_EQ(stats::fields_total(c), 11);
  // Only the listed states are summed: Dead 2 + Healthy 10 = 12, while the total of 11 also
  // includes Sick at -1.
  EXPECT_EQ(stats::cumul_fields({Dead, Healthy}, c), 12);
  EXPECT_EQ(stats::cumul_fields({Dead, Dead}, c), 4);  // a state listed twice counts twice

  // The copy keeps its own counters: incrementing c afterwards leaves copy's Healthy at 10.
  stats::Stat copy = stats::copy_stat(c);
  stats::incr_field(Healthy, c);
  EXPECT_EQ(stats::get_field(Healthy, copy), 10);

  const stats::Stat sevens = stats::make_stat(7);
  for (HealthState s : stats::all_fields) EXPECT_EQ(stats::get_field(s, sevens), 7);
  // Eight states at 7 each give a total of 56.
  EXPECT_EQ(stats::fields_total(sevens), 56);
}

TEST(Stats, MakeLine) {
  // The middle piece is repeated n times, whatever its byte length, so the multibyte box pieces
  // below appear twice.
  EXPECT_EQ(stats::make_line("<", "-", ">", 3), "<--->");
  EXPECT_EQ(stats::make_line("<", "-", ">", 0), "<>");
  EXPECT_EQ(stats::make_line("┗", "━", "┛", 2), "┗━━┛");
}

TEST(Stats, PrintLineAndBoxLine) {
  EXPECT_EQ(capture_stdout([] { stats::print_line("hello"); }), "hello\n");
  // Width 8 holds the two leading spaces, the text and its padding: 2 + 3 + 3 = 8 columns.
  EXPECT_EQ(capture_stdout([] { stats::print_box_line(8, "abc"); }), "┃  abc   ┃\n");
}

TEST(Stats, BoxWidthFollowsContentOnly) {
  // Only content lines set the width: the longest, "abcd", gives 2 + 4 + 2 = 8, so each separator
  // repeats its middle 8 times.
  stats::Box box = stats::create_box();
  stats::add_line(box, stats::Separator{"+", "-", "+"});
  stats::add_line(box, stats::Content{"ab"});
  stats::add_line(box, stats::Content{"abcd"});
  stats::add_line(box, stats::Separator{"+", "=", "+"});
  EXPECT_EQ(capture_stdout([&] { stats::print_box(box); }),
            "+--------+\n"
            "┃  ab    ┃\n"
            "┃  abcd  ┃\n"
            "+========+\n");

  // With no content, the width is the padding alone, 2 + 0 + 2 = 4.
  stats::Box bare = stats::create_box();
  stats::add_line(bare, stats::Separator{"[", ".", "]"});
  EXPECT_EQ(capture_stdout([&] { stats::print_box(bare); }), "[....]\n");
}

TEST(Stats, ReportExample) {
  // The longest line is "Prevalence = 0.20%", 18 characters, so the frame is 2 + 18 + 2 = 22
  // columns wide.
  const std::string dotted = "┃" + repeat("┄", 22) + "┃\n";
  const std::string expected = "┏" + repeat("━", 22) + "┓\n" + "┃  Population = 1000   ┃\n" +
                               dotted +
                               "┃  Healthy = 990       ┃\n"
                               "┃  Latent = 5          ┃\n"
                               "┃  Carrier = 3         ┃\n"
                               "┃  Sick = 2            ┃\n"
                               "┃  Critical = 0        ┃\n"
                               "┃  Recovered = 0       ┃\n"
                               "┃  Dormant = 0         ┃\n"
                               "┃  Dead = 0            ┃\n" +
                               dotted +
                               "┃  Mortality = 0.00%   ┃\n"
                               "┃  Prevalence = 0.20%  ┃\n"
                               "┃  Fatality = 0.00%    ┃\n" +
                               "┗" + repeat("━", 22) + "┛\n";
  // With 1000 persons and 2 sick, Prevalence reads 2 / 1000 = 0.20%.
  EXPECT_EQ(report(counts({990, 5, 3, 2, 0, 0, 0, 0})), expected);
}

TEST(Stats, ReportPercentages) {
  struct Case {
    std::vector<std::int64_t> counts;
    const char *mortality, *prevalence, *fatality;
  };
  // In the second row, 2 dead out of 4 persons give a Mortality of 50.00%.
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 1}, "Mortality = 100.00%", "Prevalence = 0.00%", "Fatality = 100.00%"},
      {{0, 0, 0, 1, 1, 0, 0, 2}, "Mortality = 50.00%", "Prevalence = 50.00%", "Fatality = 50.00%"},
      {{7, 0, 0, 0, 1, 0, 0, 0}, "Mortality = 0.00%", "Prevalence = 12.50%", "Fatality = 0.00%"},
      // Nobody ill or dead yet: 0 / 0.
      {{10, 0, 0, 0, 0, 0, 0, 0}, "Mortality = 0.00%", "Prevalence = 0.00%", "Fatality = -nan%"},
      // An empty world.
      {{0, 0, 0, 0, 0, 0, 0, 0}, "Mortality = -nan%", "Prevalence = -nan%", "Fatality = -nan%"},
      // Negative counters are not guarded either: a positive count over 0.
      {{1, 0, 0, 0, 0, 0, 0, -1}, "Mortality = -inf%", "Prevalence = -nan%", "Fatality = 100.00%"},
  };
  for (const Case& c : cases) {
    const auto lines = lines_of(report(counts(c.counts)));
    // Top border, population, dotted line, eight states, dotted line, three ratios and bottom
    // border make 16 lines, with the ratios at indices 12 to 14.
    ASSERT_EQ(lines.size(), 16u);
    auto text = [&](int i) {
      // Strip the borders and the padding.
      std::string l = lines[i].substr(std::string("┃  ").size());
      l.resize(l.size() - std::string("┃").size());
      return l.substr(0, l.find_last_not_of(' ') + 1);
    };
    EXPECT_EQ(text(12), c.mortality);
    EXPECT_EQ(text(13), c.prevalence);
    EXPECT_EQ(text(14), c.fatality);
  }
}

// Every framed line leaves at least two spaces before the right border, exactly two on
// the longest one, and all lines are equally wide.
TEST(Stats, ReportWidthFollowsLongestLine) {
  // "Population = 1000000" has 20 characters, so the frame is 2 + 20 + 2 = 24 columns wide, and
  // shorter lines are padded on the right.
  const auto lines = lines_of(report(counts({1000000, 0, 0, 0, 0, 0, 0, 0})));
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[1], "┃  Population = 1000000  ┃");
  EXPECT_EQ(lines[0], "┏" + repeat("━", 24) + "┓");
  EXPECT_EQ(lines[3], "┃  Healthy = 1000000     ┃");
  const std::string bar = "┃";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    // Borders and separators do not start with the bar and two spaces, so only text lines are
    // measured.
    if (l.rfind(bar + "  ", 0) != 0) continue;  // separators
    // Border, 24 columns, border: the text is ASCII so bytes count columns.
    EXPECT_EQ(l.size(), 2 * bar.size() + 24) << l;
    EXPECT_EQ(l.substr(l.size() - bar.size() - 2), "  " + bar) << l;
  }
}

}  // namespace
