/*
 * Checks ReplicateThread, which runs one Job at a time on its own thread and hands back a
 * ThreadOutcome through wait and take. A job run on the thread must give the same result and files
 * as on the caller. Starting while busy throws Failure. A job that cannot write its files reports
 * the path in its error. After stop the running job ends as interrupted with no files, and the
 * thread refuses further jobs.
 */
#include "experiment/replicate_thread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "failure.h"
#include "rizuze/startup.h"

namespace experiment {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class OnThread : public ::testing::Test {
 protected:
  // Only set-1 is made: long_ is set 2, so its files have no folder until a test makes one. Its
  // 5000 days keep it running long enough to be stopped.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("replicate-thread-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "set-1");
    small_.parameters.persons = 150;
    small_.parameters.days = 8;
    long_.number = 2;
    long_.parameters.persons = 2000;
    long_.parameters.days = 5000;
  }
  void TearDown() override {
    fs::remove_all(dir_);
    rizuze::reset(1);
  }
  // Waits up to 60 s and then takes the outcome. If nothing comes back, an empty outcome is
  // returned, so the test records failures instead of dereferencing nothing.
  ThreadOutcome wait_for(ReplicateThread& t) {
    EXPECT_TRUE(t.wait(60s));
    std::optional<ThreadOutcome> o = t.take();
    EXPECT_TRUE(o.has_value());
    return o ? std::move(*o) : ThreadOutcome{};
  }
  fs::path dir_;
  ParameterSet small_, long_;
};

// A rank's replicates run on the thread one after another: each gives what it gives in
// the calling thread, files and result.
TEST_F(OnThread, ReplicatesOnTheThreadAreTheReplicatesOfTheCaller) {
  const RunResult here = run_replicate(small_, 1, 21, dir_);
  const std::string log = read(dir_ / "set-1/rep-1-log.csv");
  const std::string pop = read(dir_ / "set-1/rep-1-pop.csv");
  // The folder is emptied so the files compared below must be written again by the thread.
  fs::remove_all(dir_ / "set-1");
  fs::create_directories(dir_ / "set-1");

  ReplicateThread t(dir_);
  // A Job holds the set by address, then the replicate number and seed. The other job runs first,
  // so the thread carries state from an earlier replicate.
  const Job other{&small_, 2, 5}, same{&small_, 1, 21};
  t.start(other);
  EXPECT_TRUE(t.busy());
  EXPECT_THROW(t.start(same), rizuze::Failure) << "one replicate at a time";
  wait_for(t);
  t.start(same);
  const ThreadOutcome o = wait_for(t);
  EXPECT_FALSE(t.busy());
  ASSERT_TRUE(o.result.has_value()) << o.error;
  // The outcome returns the same Job address, so the caller can match outcomes to jobs; the Job
  // must outlive the run.
  EXPECT_EQ(o.job, &same);
  EXPECT_EQ(o.result->daily, here.daily);
  EXPECT_EQ(o.result->final_counts, here.final_counts);
  EXPECT_EQ(read(dir_ / "set-1/rep-1-log.csv"), log);
  EXPECT_EQ(read(dir_ / "set-1/rep-1-pop.csv"), pop);
}

// A stop ends a long replicate before its end, without its files, and the thread takes
// no more jobs; a replicate that cannot write its files tells why.
TEST_F(OnThread, AStopEndsTheReplicateAndAFailureSaysWhy) {
  ReplicateThread t(dir_);
  const Job unwritable{&long_, 1, 3};  // its folder set-2 does not exist
  // The Job points at long_, so lowering days after building it still changes what runs.
  long_.parameters.days = 3;
  t.start(unwritable);
  const ThreadOutcome failed = wait_for(t);
  EXPECT_FALSE(failed.result.has_value());
  EXPECT_FALSE(failed.interrupted);
  EXPECT_NE(failed.error.find("set-2/rep-1-log.csv"), std::string::npos) << failed.error;

  // With set-2 made and 5000 days, the same job can now write but runs long enough to be stopped.
  long_.parameters.days = 5000;
  fs::create_directories(dir_ / "set-2");
  const auto start = std::chrono::steady_clock::now();
  t.start(unwritable);
  // The pause lets the run get under way before the stop.
  std::this_thread::sleep_for(50ms);
  t.stop();
  const ThreadOutcome stopped = wait_for(t);
  EXPECT_TRUE(stopped.interrupted);
  EXPECT_FALSE(stopped.result.has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "the run went on after the stop";
  // An empty set-2 shows that a stopped replicate writes neither file.
  EXPECT_TRUE(fs::is_empty(dir_ / "set-2"));
  EXPECT_THROW(t.start(unwritable), rizuze::Failure) << "a stopped thread takes no more jobs";
}

}  // namespace
}  // namespace experiment
