/*
 * Runs one replicate at a time on a thread of its own, which sleeps on changed_ until start()
 * hands it a Job or the destructor sets quit_. All fields are guarded by mutex_. job_ marks a job
 * given or running. running_ tells stop() and the destructor whether rizuze::interrupt_simulation
 * has a run to stop. outcome_ holds the ended run until take() clears it. A caller starts a job,
 * waits or polls, then takes the outcome before it starts the next.
 */
#include "experiment/replicate_thread.h"

#include <pthread.h>
#include <signal.h>

#include "failure.h"
#include "rizuze/driver.h"
#include "threads.h"

namespace experiment {

ReplicateThread::ReplicateThread(std::filesystem::path dir) : dir_(std::move(dir)) {
  sigset_t stops, old;
  sigemptyset(&stops);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, sig);
  // The new thread inherits the blocked mask, so the stop signals never land on it; the caller's
  // own mask comes back right after.
  pthread_sigmask(SIG_BLOCK, &stops, &old);
  thread_ = std::thread([this] { loop(); });
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

ReplicateThread::~ReplicateThread() {
  {
    const std::lock_guard lock(mutex_);
    quit_ = true;
    if (running_) rizuze::interrupt_simulation();
  }
  changed_.notify_all();
  thread_.join();
}

bool ReplicateThread::busy() const {
  const std::lock_guard lock(mutex_);
  return job_ != nullptr || outcome_.has_value();
}

void ReplicateThread::start(const Job& job) {
  {
    const std::lock_guard lock(mutex_);
    if (job_ != nullptr || outcome_ || stopped_)
      throw rizuze::Failure("ReplicateThread::start: the thread is busy or stopped");
    job_ = &job;
  }
  changed_.notify_all();
}

std::optional<ThreadOutcome> ReplicateThread::take() {
  const std::lock_guard lock(mutex_);
  std::optional<ThreadOutcome> out = std::move(outcome_);
  outcome_.reset();
  return out;
}

bool ReplicateThread::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return outcome_.has_value(); });
}

void ReplicateThread::stop() {
  const std::lock_guard lock(mutex_);
  stopped_ = true;
  if (running_) rizuze::interrupt_simulation();
}

void ReplicateThread::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return quit_ || job_ != nullptr; });
    if (quit_) return;
    const Job* job = job_;
    ThreadOutcome outcome;
    outcome.job = job;
    running_ = true;
    // The lock is released for the run, so busy, take and stop answer at once instead of waiting
    // for the whole replicate.
    lock.unlock();
    try {
      rizuze::set_threads(job->threads);
      outcome.result = run_replicate(*job->set, job->replicate, job->seed, dir_);
    } catch (const ReplicateInterrupted&) {
      outcome.interrupted = true;
    } catch (const std::exception& e) {
      outcome.error = e.what();
    }
    lock.lock();
    running_ = false;
    // The outcome is stored before job_ is cleared, under the same lock, so busy() never reports
    // idle between the two.
    outcome_ = std::move(outcome);
    job_ = nullptr;
    changed_.notify_all();
  }
}

}  // namespace experiment
