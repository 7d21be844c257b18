#pragma once
// One replicate at a time on a thread of its own, so that the thread that talks to the
// other ranks stays free while a replicate runs. The model's process-wide state allows
// one replicate per process at a time; each starts from the model's start-up state.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "experiment/replicate.h"
#include "experiment/workers.h"

namespace experiment {

// How a replicate on the thread ended.
struct ThreadOutcome {
  const Job* job = nullptr;
  std::optional<RunResult> result;  // when it finished
  std::string error;                // when it failed: why
  bool interrupted = false;         // when it was stopped before its end
};

class ReplicateThread {
 public:
  // The replicates write their files into dir. The thread is started with the stop
  // signals blocked: they go to the thread that coordinates.
  explicit ReplicateThread(std::filesystem::path dir);
  ReplicateThread(const ReplicateThread&) = delete;
  ReplicateThread& operator=(const ReplicateThread&) = delete;
  // Interrupts a running replicate and waits for the thread.
  ~ReplicateThread();

  // Whether a replicate runs, or has ended and was not taken yet.
  bool busy() const;
  // Starts the job, which must outlive its run; the thread must be neither busy nor
  // stopped.
  void start(const Job& job);
  // The outcome of the replicate, once it has ended; it leaves the thread idle.
  std::optional<ThreadOutcome> take();
  // Waits at most `limit` for an outcome to take (the whole time when none runs); true
  // if there is one.
  bool wait(std::chrono::milliseconds limit);
  // Asks the running replicate to stop before its next step, and the thread to take no
  // more jobs: a request that comes just after a replicate's last step is left for the
  // process's next run (as rizuze::interrupt_simulation says), so a process stops its
  // replicates once, at its end.
  void stop();

 private:
  void loop();

  std::filesystem::path dir_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  const Job* job_ = nullptr;              // to run, or running
  std::optional<ThreadOutcome> outcome_;  // ended, not taken
  bool running_ = false;
  bool stopped_ = false;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace experiment
