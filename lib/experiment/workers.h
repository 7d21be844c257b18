#pragma once
// Running an experiment's replicates on worker processes: each replicate in a fresh
// process forked for it, so that nothing a replicate leaves in the model's
// process-wide state reaches the next one, and a crash stays within its replicate.
#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "experiment/plan.h"
#include "experiment/replicate.h"

namespace experiment {

struct Job {
  const ParameterSet* set = nullptr;
  int replicate = 0;
  std::uint64_t seed = 0;
  int threads = 1;  // threads of its steps
};

enum class Outcome { Complete, Interrupted, Failed };

struct WorkReport {
  Outcome outcome = Outcome::Complete;
  int signal = 0;     // what interrupted the work (SIGINT, SIGTERM, SIGHUP)
  std::string error;  // what failed: the replicate, its seed, and why
};

// Catches the stop signals (SIGINT, SIGTERM, SIGHUP) for its lifetime, noting the first
// instead of ending the process, and puts the previous handlers back at its end. One
// lives at a time.
class StopCatcher {
 public:
  StopCatcher();
  StopCatcher(const StopCatcher&) = delete;
  StopCatcher& operator=(const StopCatcher&) = delete;
  ~StopCatcher();

  // The first stop signal caught, 0 for none.
  int signal() const;

  static constexpr std::size_t signal_count = 3;

 private:
  struct sigaction previous_[signal_count] {};
};

// Runs the jobs on at most `workers` processes at a time and hands each result to
// on_done, in the parent, in the order the replicates finish. A stop signal, caught by
// `stops` (which must live throughout), stops the work: the workers are ended and their
// unfinished files removed. The first replicate that fails stops the work in the same
// way.
WorkReport run_in_processes(const std::vector<Job>& jobs, int workers,
                            const std::filesystem::path& dir,
                            const std::function<void(RunResult)>& on_done,
                            const StopCatcher& stops);

// The message of a failed replicate: "set 2, replicate 3 (seed 123): why".
std::string replicate_failure(const Job& job, const std::string& why);

// Removes the temporary files that ended workers left in the replicates' folders.
void remove_unfinished_files(const std::filesystem::path& dir);

}  // namespace experiment
