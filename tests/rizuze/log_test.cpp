/*
 * Tests the world log and the CSV files saved from it: how push_log, init_world and update_world
 * build the list of dated count snapshots, how save_log and save_population format their files,
 * and how failed writes are reported. The fixture gives each test seed 3, a fresh person counter,
 * debug output off and its own empty temporary directory, and TearDown removes that directory.
 * Files are named from a stem plus a "-log.csv" or "-pop.csv" suffix, and read_file reads them
 * back so the tests can compare every byte. The last test compares a seeded batch run with
 * committed reference files on several thread counts.
 */
#include "rizuze/log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rizuze/construction.h"
#include "rizuze/driver.h"
#include "rizuze/step.h"
#include "stats.h"
#include "threads.h"

namespace rizuze {
namespace {

namespace fs = std::filesystem;

// Day first, then one column per health state in the order the count rows use: in the row
// "7.,2,0,0,1,…" the 1 is under Sick.
const char* const log_header = "Day,Healthy,Latent,Carrier,Sick,Critical,Recovered,Dormant,Dead";
// Each later row of the population file is print_person of one person.
const char* const pop_header =
    "Id,Age,Gender,Location,State,Viral Load,Vital Threshold,Contacts,Expected "
    "Trans.,Transmissions,Infections,Isolated";

std::string read_file(const fs::path& p) {
  // Binary mode, so no newline translation can hide or add a trailing newline before the
  // byte-exact comparisons.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A healthy woman at (x, y) with an empty motion and fixed traits; the 0.78 reappears as the Vital
// Threshold column of her population row.
Person still_person(double x, double y, Agenda agenda = {}) {
  return create_person(34, Gender::female, 0.65, 0.85, 0.78, 0.34, Healthy, {}, 0, {},
                       std::move(agenda), x, y);
}

// Moves one person's worth of count between two states, as a state change does.
void shift(World& w, HealthState from, HealthState to) {
  // Only the counters change and no person's state is touched, which is all the log entries in
  // these tests look at.
  stats::decr_field(from, w.stats);
  stats::incr_field(to, w.stats);
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seed(3);
    reset_person_counter();
    set_debug(false);
    // Joining the process id and the test name keeps concurrent runs and separate tests out of
    // each other's files; remove_all clears leftovers from an earlier run that did not reach
    // TearDown.
    dir_ = fs::temp_directory_path() /
           ("rizuze-log-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    // Restores debug output, which SetUp turned off.
    set_debug(true);
  }
  World small_world(int n) {
    World w = make_world(100.0, 100.0, 1000, 10.0, {20.0, 20.0});
    // Persons stand in a row at y = 50, 20 apart from x = 10, with ids from 1: for n = 3 they are
    // at 10, 30 and 50.
    for (int i = 0; i < n; ++i) add_person(w, still_person(10.0 + 20.0 * i, 50.0));
    return w;
  }
  // Full path inside the test directory; the save functions append their own suffix.
  std::string stem(const std::string& s) const { return (dir_ / s).string(); }

  fs::path dir_;
};

// Whole days keep a trailing point and no decimals; other values keep up to 12 significant digits,
// so 1/3 prints as 0.333333333333, and 1e20 switches to exponent form.
TEST(FormatDay, WholeNumbersGetATrailingPoint) {
  const struct {
    double day;
    const char* text;
  } cases[] = {
      {0.0, "0."},      {3.0, "3."},     {7.0, "7."},
      {-2.0, "-2."},    {100.0, "100."}, {2.5, "2.5"},
      {0.125, "0.125"}, {7.25, "7.25"},  {1.0 / 3.0, "0.333333333333"},
      {1e20, "1e+20"},  {-0.5, "-0.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_day(c.day), c.text) << c.day;
}

// A plain push_log appends a snapshot only when the counters differ from the last entry, and
// push_log(w, true) appends one anyway.
TEST_F(LogTest, PushLogRecordsOnlyChangesUnlessForced) {
  World w = small_world(2);
  EXPECT_THROW(push_log(w), Failure);  // a plain push needs a first entry
  init_world(w, 0);
  ASSERT_EQ(w.log.size(), 1u);
  push_log(w);
  EXPECT_EQ(w.log.size(), 1u);
  push_log(w, true);
  EXPECT_EQ(w.log.size(), 2u);
  // After a change, a plain push records it: the third entry holds Sick = 1.
  shift(w, Healthy, Sick);
  push_log(w);
  ASSERT_EQ(w.log.size(), 3u);
  EXPECT_EQ(stats::get_field(Sick, w.log.back().counts), 1);
  // The entry is a copy: later changes of the counters leave it as it was.
  shift(w, Sick, Dead);
  EXPECT_EQ(stats::get_field(Sick, w.log.back().counts), 1);
  clear_log(w);
  EXPECT_TRUE(w.log.empty());
}

// init_world drops earlier entries and the recorded step, sets every person's clock and both curve
// origins to the start time, and leaves one entry dated 1500 / 1000 = 1.5 days holding the current
// counters.
TEST_F(LogTest, InitWorldAnchorsEveryPersonAndStartsTheLog) {
  World w = small_world(3);
  isolate_person(w, *w.persons.find(2));
  // Stale state that init_world has to clear: a recorded step and two extra log entries.
  w.last_step = 40;
  push_log(w, true);
  push_log(w, true);
  init_world(w, 1500);
  EXPECT_EQ(w.last_time, 1500);
  EXPECT_FALSE(w.last_step.has_value());
  ASSERT_EQ(w.log.size(), 1u);
  EXPECT_DOUBLE_EQ(w.log.back().day, 1.5);
  EXPECT_EQ(w.log.back().counts, w.stats);
  for (const Person& p : w.population) {
    EXPECT_EQ(p.time, 1500) << p.id;
    EXPECT_EQ(p.vload.origin, 1500) << p.id;
    EXPECT_EQ(p.immunity.curve.origin, 1500) << p.id;
  }
}

// Persons stand from right to left (id 1 at x 90, id 4 at x 30), so the expected order 2, 3, 4
// shows the sweep goes by id, not by position, and the isolated id 1 comes last.
TEST_F(LogTest, UpdateWorldRunsAgendasInSweepOrderAndTracksTheStep) {
  World w = make_world(100.0, 100.0, 1000, 10.0, {20.0, 20.0});
  std::vector<std::pair<unsigned, Time>> calls;
  for (int i = 0; i < 4; ++i) {
    Person& p = add_person(w, still_person(90.0 - 20.0 * i, 50.0));
    const unsigned id = p.id;
    // Each agenda records its own id and the time it is called with.
    p.agenda = [&calls, id](Time t) { calls.emplace_back(id, t); };
  }
  // The smallest id, isolated, comes after everybody else.
  isolate_person(w, *w.persons.find(1));

  update_world(w, 200);  // the first update initialises, then still runs the persons
  EXPECT_EQ(w.last_time, 200);
  EXPECT_FALSE(w.last_step.has_value());
  EXPECT_EQ(w.log.size(), 1u);
  // The first update leaves last_step empty but still calls every agenda once at 200.
  const std::vector<std::pair<unsigned, Time>> first = {{2, 200}, {3, 200}, {4, 200}, {1, 200}};
  EXPECT_EQ(calls, first);

  calls.clear();
  update_world(w, 450);
  // last_step is the gap since the previous update: 450 − 200 = 250.
  EXPECT_EQ(w.last_step, 250);
  update_world(w, 450);  // the same time again: a step of length 0 that still visits all
  EXPECT_EQ(w.last_step, 0);
  EXPECT_EQ(w.last_time, 450);
  // Two updates of four persons each.
  EXPECT_EQ(calls.size(), 8u);
  EXPECT_EQ(w.log.size(), 1u);  // nothing changed, nothing recorded
  for (const Person& p : w.population) EXPECT_EQ(p.time, 450) << p.id;
}

// A change made by an agenda is recorded at that update's time: the shift at t = 3000 gives a
// second entry dated 3.0 days, and the quiet updates at 1000 and 4000 add none.
TEST_F(LogTest, UpdateWorldRecordsAChangeMadeDuringTheStep) {
  World w = small_world(2);
  Person& p = *w.persons.find(1);
  p.agenda = [&w](Time t) {
    if (t == 3000) shift(w, Healthy, Recovered);
  };
  update_world(w, 0);
  update_world(w, 1000);
  update_world(w, 3000);
  update_world(w, 4000);
  ASSERT_EQ(w.log.size(), 2u);
  EXPECT_DOUBLE_EQ(w.log[1].day, 3.0);
  EXPECT_EQ(stats::get_field(Recovered, w.log[1].counts), 1);
}

TEST_F(LogTest, AnUntouchedWorldSavesTwoEqualRows) {
  World w = small_world(3);
  init_world(w, 0);
  // Saving first appends the current counters as a forced entry, so a freshly initialised world
  // writes two equal rows, with no newline after the last one.
  save_log(w, stem("calm"));
  EXPECT_EQ(read_file(stem("calm-log.csv")),
            std::string(log_header) + "\n0.,3,0,0,0,0,0,0,0\n0.,3,0,0,0,0,0,0,0");
}

// Rows are written newest first, and the save's own forced entry at 7.25 days repeats the last
// change.
TEST_F(LogTest, LogRowsRunNewestFirstAndEachSaveAddsARow) {
  World w = small_world(3);
  init_world(w, 0);
  w.last_time = 7000;
  shift(w, Healthy, Sick);
  push_log(w);
  w.last_time = 7250;
  shift(w, Sick, Dead);
  push_log(w);
  save_log(w, stem("a"));
  EXPECT_EQ(read_file(stem("a-log.csv")), std::string(log_header) +
                                              "\n7.25,2,0,0,0,0,0,0,1"
                                              "\n7.25,2,0,0,0,0,0,0,1"
                                              "\n7.,2,0,0,1,0,0,0,0"
                                              "\n0.,3,0,0,0,0,0,0,0");
  // The three entries pushed before the save plus the one it added.
  EXPECT_EQ(w.log.size(), 4u);
  save_log(w, stem("b"));
  EXPECT_EQ(w.log.size(), 5u);
  const std::string a = read_file(stem("a-log.csv"));
  const std::string b = read_file(stem("b-log.csv"));
  // The second save adds one more 7.25 row on top; the rest is the first file after its header.
  EXPECT_EQ(b,
            std::string(log_header) + "\n7.25,2,0,0,0,0,0,0,1" + a.substr(std::strlen(log_header)));
  EXPECT_NE(b.back(), '\n');
}

// Rows come from print_person, persons in the main set first and the isolated person last; the
// final field true marks isolation.
TEST_F(LogTest, PopulationFileListsIsolatedPersonsLast) {
  World w = small_world(3);
  isolate_person(w, *w.persons.find(1));
  save_population(w, stem("pop"));
  const std::string text = read_file(stem("pop-pop.csv"));
  EXPECT_EQ(text, std::string(pop_header) + "\n" + print_person(*w.persons.find(2)) + "\n" +
                      print_person(*w.persons.find(3)) + "\n" +
                      print_person(*w.isolated_persons.find(1)));
  // The explicit row shows the format: position with two decimals, viral load with three, and the
  // vital threshold 0.78 from still_person.
  EXPECT_EQ(text.substr(text.rfind('\n') + 1),
            "1,34,female,(10.00; 50.00),Healthy,0.000,0.78,0.0,0.0,0,0,true");
}

TEST_F(LogTest, EmptyPopulationFileIsTheBareHeader) {
  World w = small_world(0);
  save_population(w, stem("none"));
  // With no persons the file is the header alone, with no newline.
  EXPECT_EQ(read_file(stem("none-pop.csv")), pop_header);
}

TEST_F(LogTest, AFileOfManyMegabytesIsWrittenWhole) {
  World w = make_world(1000.0, 1000.0, 1000, 10.0, {20.0, 20.0});
  // Positions fill a 1000 by 40 block row by row: i = 1234 stands at (234.5, 1.25).
  for (int i = 0; i < 40000; ++i) add_person(w, still_person(i % 1000 + 0.5, i / 1000 + 0.25));
  std::string expected = pop_header;
  for (const Person* p : w.persons) expected += "\n" + print_person(*p);
  // The expected text must exceed 2 MiB for the test to cover a file of several megabytes.
  ASSERT_GT(expected.size(), 2u << 20);
  save_population(w, stem("big"));
  // EXPECT_TRUE on == keeps a failure from printing two multi-megabyte strings.
  EXPECT_TRUE(read_file(stem("big-pop.csv")) == expected);
}

// The saves create their files with mode 0666 minus the umask: umask 022 gives 0644, and umask 0
// keeps 0666.
TEST_F(LogTest, FilesAreCreatedWithMode0666BeforeTheUmask) {
  World w = small_world(1);
  init_world(w, 0);
  // umask returns the previous mask, which is put back after both saves so later tests are
  // unaffected.
  const mode_t old = ::umask(022);
  save_log(w, stem("m"));
  ::umask(0);
  save_population(w, stem("m"));
  ::umask(old);
  EXPECT_EQ(fs::status(stem("m-log.csv")).permissions(), fs::perms(0644));
  EXPECT_EQ(fs::status(stem("m-pop.csv")).permissions(), fs::perms(0666));
}

// An existing file longer than the new content is cut to exactly the new content, with none of the
// 5000 old bytes left.
TEST_F(LogTest, SavingTruncatesAnOlderLongerFile) {
  World w = small_world(1);
  init_world(w, 0);
  {
    std::ofstream out(stem("t-pop.csv"));
    out << std::string(5000, 'x');
  }
  save_population(w, stem("t"));
  EXPECT_EQ(read_file(stem("t-pop.csv")),
            std::string(pop_header) + "\n" + print_person(*w.persons.find(1)));
}

// A file that cannot be opened, or whose writing fails (a full disk), raises the
// system's message naming the file.
TEST_F(LogTest, WriteFailuresRaiseTheSystemMessage) {
  World w = small_world(2);
  init_world(w, 0);
  // The parent directory does not exist, so opening fails and the message is the full file name, a
  // colon and the system's text.
  const std::string missing = stem("no-such-dir/out");
  try {
    save_log(w, missing);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& e) {
    EXPECT_EQ(std::string(e.what()), missing + "-log.csv: No such file or directory");
  }
  EXPECT_EQ(w.log.size(), 1u);  // nothing was recorded for a file never opened
  try {
    save_population(w, missing);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& e) {
    EXPECT_EQ(std::string(e.what()), missing + "-pop.csv: No such file or directory");
  }

  // A write that fails midway (here beyond a file-size limit, as on a full disk) is
  // reported, and leaves the previous file as it was and no temporary file behind.
  {
    // The previous content that the failing save must leave in place.
    std::ofstream(stem("big-pop.csv")) << "previous";
    // 2000 persons make a population file far past the 4096-byte limit set below.
    World big = random_world(2000);
    init_world(big, 0);
    // A write beyond RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; ignoring it
    // makes the write fail with "File too large" instead.
    struct sigaction ignore {
    }, old_action{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old_action);
    rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit limit = old_limit;
    limit.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      save_population(big, stem("big"));
      ADD_FAILURE() << "no failure";
    } catch (const Failure& e) {
      EXPECT_EQ(std::string(e.what()), stem("big-pop.csv") + ": File too large");
    }
    // The limit and the handler are put back right after the save, so the checks below and later
    // tests write without them.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    sigaction(SIGXFSZ, &old_action, nullptr);
    std::ifstream in(stem("big-pop.csv"));
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "previous");
    // Only big-pop.csv should remain, since the earlier failures never created their files.
    int files = 0;
    for ([[maybe_unused]] const auto& e :
         fs::directory_iterator(fs::path(stem("big")).parent_path()))
      ++files;
    EXPECT_EQ(files, 1) << "a temporary file was left behind";
  }
}

// The dump of the script runner writes, as one, what the two saves write one after the
// other.
TEST_F(LogTest, ADumpWritesWhatTheTwoSavesWrite) {
  // Resetting the person counter between the two worlds gives both worlds ids 1 to 3, so their
  // files can match byte for byte.
  World one = small_world(3);
  reset_person_counter();
  World both = small_world(3);
  init_world(one, 0);
  init_world(both, 0);
  save_log(one, stem("one"));
  save_population(one, stem("one"));
  save_log_and_population(both, stem("both"));
  EXPECT_EQ(read_file(stem("both-log.csv")), read_file(stem("one-log.csv")));
  EXPECT_EQ(read_file(stem("both-pop.csv")), read_file(stem("one-pop.csv")));
  // The combined save adds the same single log entry as save_log does.
  EXPECT_EQ(both.log.size(), one.log.size());
}

// The population file cannot take the place of a folder: the new log must not stay
// beside the old population.
TEST_F(LogTest, ADumpThatFailsLeavesThePreviousPair) {
  World w = small_world(2);
  init_world(w, 0);
  std::ofstream(stem("p-log.csv")) << "previous";
  // A directory in place of the population file makes that half of the pair fail, while the log
  // half alone could be written.
  fs::create_directory(stem("p-pop.csv"));
  try {
    save_log_and_population(w, stem("p"));
    ADD_FAILURE() << "no failure";
  } catch (const Failure& e) {
    EXPECT_EQ(std::string(e.what()), stem("p-pop.csv") + ": Is a directory");
  }
  // The log keeps its old content: the pair is replaced together or not at all.
  EXPECT_EQ(read_file(stem("p-log.csv")), "previous");
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++files;
  // Only the old log file and the directory remain.
  EXPECT_EQ(files, 2) << "a temporary file was left behind";
}

// A fixed seed and a batch run must give the committed files byte for byte, on any
// number of threads: any change to the order of the sweeps over persons, or of the
// random draws, shows here. After a deliberate change of the model, regenerate the
// files with RIZUZE_REGENERATE=1 and check them by eye.
TEST_F(LogTest, ASeededBatchRunGivesTheCommittedFiles) {
  // The thread count in force before the loop, set again at the end.
  const int before = threads();
  for (const int n : {1, 2, 3, 8}) {
    SCOPED_TRACE(std::to_string(n) + " threads");
    set_threads(n);
    // Seed and person counter are reset on each pass, so every thread count starts from the same
    // draws and ids.
    seed(20240601);
    reset_person_counter();
    RandomWorldOptions options;  // the default generator: 5% carriers
    options.width = 300.0;
    options.height = 300.0;
    World w = random_world(200, options);
    // Flushing before capturing keeps earlier buffered output out of the capture; flushing after
    // gets everything simulate printed into it, where it is discarded.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    simulate(w, 100, 10.0);
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
    save_log(w, stem("batch-200"));
    save_population(w, stem("batch-200"));

    const fs::path data = RIZUZE_TEST_DATA;
    for (const char* suffix : {"-log.csv", "-pop.csv"}) {
      const std::string name = std::string("batch-200") + suffix;
      const std::string got = read_file(stem(name));
      // With RIZUZE_REGENERATE set, the run's files overwrite the references instead of being
      // compared; each thread count rewrites them, so the last pass's files are kept.
      if (std::getenv("RIZUZE_REGENERATE") != nullptr) {
        std::ofstream(data / name, std::ios::binary) << got;
        continue;
      }
      ASSERT_TRUE(fs::exists(data / name)) << (data / name);
      // EXPECT_TRUE on == keeps a mismatch from dumping both whole files.
      EXPECT_TRUE(got == read_file(data / name)) << name << " differs from " << (data / name);
    }
  }
  set_threads(before);
}

}  // namespace
}  // namespace rizuze
