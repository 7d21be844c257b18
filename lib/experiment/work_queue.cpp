// The work queue over MPI ranks: rank 0 hands out one job at a time to whichever rank
// asks, so that a rank that draws long runs simply asks less often, and runs jobs on
// its own replicate thread meanwhile.
#include <signal.h>

#include <chrono>
#include <deque>

#include "experiment/rank_messages.h"
#include "experiment/ranks.h"
#include "experiment/replicate_thread.h"
#include "experiment/wire.h"

namespace experiment {

namespace {

namespace fs = std::filesystem;
using namespace ranks_detail;
using Clock = std::chrono::steady_clock;

// How often a rank looks for messages and for a signal; the end of its own replicate
// wakes it at once. Blocking MPI calls would spin on a core that a replicate needs.
// Rank 0, and a rank that waits for its next job, look often: the ranks' replicates
// wait on them. A rank whose replicate runs looks only for a stop.
constexpr auto answer_period = std::chrono::milliseconds(1);
constexpr auto stop_period = std::chrono::milliseconds(10);

// How long rank 0, stopped by a signal, waits for the ranks' last results: mpirun
// kills every rank one second after it forwards the signal, and the tables must be
// written before.
constexpr auto signal_grace = std::chrono::milliseconds(500);

std::string report_bytes(std::int32_t job, const std::string& reply) {
  return int_bytes(job) + reply;
}

std::string reply_of(const ThreadOutcome& o) {
  if (o.result) return encode_done(*o.result);
  if (o.interrupted) return encode_interrupted();
  return encode_failed(o.error);
}

enum class Worker { starting, asking, busy, stopped, gone };

class Coordinator {
 public:
  Coordinator(const std::vector<Job>& jobs, const fs::path& dir,
              const std::function<void(RunResult)>& on_done)
      : jobs_(jobs), on_done_(on_done), local_(dir), workers_(world_size(), Worker::starting) {
    for (std::size_t k = 0; k < jobs.size(); ++k) waiting_.push_back(static_cast<std::int32_t>(k));
    workers_[0] = Worker::gone;  // rank 0 works through local_
  }

  WorkReport run() {
    while (!done()) {
      if (const int sig = stop_signal.load(); sig != 0) {
        fail_by_signal(sig);
        if (!deadline_) deadline_ = Clock::now() + signal_grace;
      }
      if (deadline_ && Clock::now() > *deadline_) break;
      if (std::optional<ThreadOutcome> o = local_.take()) finished_here(*o);
      while (std::optional<Message> m = inbox_.take()) handle(*m);
      hand_out();
      local_.wait(answer_period);
    }
    // Every job is reported once: a complete experiment has all of them.
    if (report_.outcome == Outcome::Complete && finished_ != jobs_.size()) {
      report_.outcome = Outcome::Failed;
      report_.error = std::to_string(jobs_.size() - finished_) + " replicates were never reported";
    }
    return report_;
  }

 private:
  bool done() const {
    if (local_.busy() || (!stopping_ && !waiting_.empty())) return false;
    for (Worker w : workers_)
      if (w != Worker::gone) return false;
    return true;
  }

  void stop_all() {
    if (stopping_) return;
    stopping_ = true;
    local_.stop();
    for (std::size_t r = 1; r < workers_.size(); ++r)
      if (workers_[r] != Worker::gone && workers_[r] != Worker::stopped) stop(static_cast<int>(r));
  }

  void stop(int r) {
    if (send_int(r, Tag::stop, 0))
      workers_[r] = Worker::stopped;
    else
      lost(r);
  }

  // A rank that cannot be reached has taken its job with it: the experiment cannot
  // complete. mpirun normally ends the job first.
  void lost(int r) {
    const bool was_busy = workers_[r] == Worker::busy;
    workers_[r] = Worker::gone;
    if (report_.outcome == Outcome::Complete && was_busy) {
      report_.outcome = Outcome::Failed;
      report_.error = "rank " + std::to_string(r) + " on " + hosts[r] + " cannot be reached";
    }
    stop_all();
  }

  void fail(const Job& job, const std::string& why) {
    if (report_.outcome == Outcome::Complete) {
      report_.outcome = Outcome::Failed;
      report_.error = replicate_failure(job, why);
    }
    stop_all();
  }

  void fail_by_signal(int sig) {
    if (report_.outcome == Outcome::Complete) {
      report_.outcome = Outcome::Interrupted;
      report_.signal = sig;
    }
    stop_all();
  }

  static std::string where(int rank) {
    return " (on rank " + std::to_string(rank) + ", " + hosts[rank] + ")";
  }

  void done_at(RunResult r, int rank) {
    r.host = hosts[rank];
    r.rank = rank;
    ++finished_;
    on_done_(std::move(r));
  }

  void finished_here(ThreadOutcome& o) {
    if (o.result)
      done_at(std::move(*o.result), 0);
    else if (!o.interrupted)
      fail(*o.job, o.error + where(0));
    else if (!stopping_)
      fail_by_signal(SIGINT);  // the run took a Ctrl-C sent to this process itself
  }

  void handle(const Message& m) {
    const int r = m.from;
    switch (m.tag) {
      case Tag::ask:
        if (workers_[r] == Worker::starting) workers_[r] = Worker::asking;
        break;
      case Tag::report:
        reported(r, m.bytes);
        if (workers_[r] == Worker::busy) workers_[r] = Worker::asking;
        break;
      case Tag::signalled: {
        const int sig = leading_int(m.bytes);
        fail_by_signal(sig > 0 ? sig : SIGTERM);
        break;
      }
      case Tag::bye:
        workers_[r] = Worker::gone;
        break;
      default:
        break;
    }
  }

  void reported(int r, const std::string& bytes) {
    const std::int32_t k = leading_int(bytes);
    if (k < 0 || static_cast<std::size_t>(k) >= jobs_.size()) return;
    const Job& job = jobs_[static_cast<std::size_t>(k)];
    const std::optional<Reply> reply = decode_reply(std::string_view(bytes).substr(4), job);
    if (!reply)
      fail(job, "rank " + std::to_string(r) + " sent an incomplete result");
    else if (reply->status == ReplyStatus::Done)
      done_at(*reply->result, r);
    else if (reply->status == ReplyStatus::Failed)
      fail(job, reply->error + where(r));
  }

  void hand_out() {
    for (std::size_t r = 1; r < workers_.size(); ++r) {
      if (workers_[r] != Worker::asking) continue;
      if (stopping_ || waiting_.empty()) {
        stop(static_cast<int>(r));
        continue;
      }
      if (send_int(static_cast<int>(r), Tag::job, waiting_.front())) {
        waiting_.pop_front();
        workers_[r] = Worker::busy;
      } else {
        lost(static_cast<int>(r));
      }
    }
    if (!stopping_ && !waiting_.empty() && !local_.busy()) {
      local_.start(jobs_[static_cast<std::size_t>(waiting_.front())]);
      waiting_.pop_front();
    }
  }

  const std::vector<Job>& jobs_;
  const std::function<void(RunResult)>& on_done_;
  ReplicateThread local_;
  Inbox inbox_;
  std::vector<Worker> workers_;  // by rank
  std::deque<std::int32_t> waiting_;
  WorkReport report_;
  std::size_t finished_ = 0;
  bool stopping_ = false;
  std::optional<Clock::time_point> deadline_;
};

}  // namespace

WorkReport run_on_ranks(const std::vector<Job>& jobs, const fs::path& dir,
                        const std::function<void(RunResult)>& on_done) {
  WorkReport report = Coordinator(jobs, dir, on_done).run();
  if (report.outcome != Outcome::Complete) remove_unfinished_files(dir);
  return report;
}

int serve_rank0(const std::vector<Job>& jobs, const fs::path& dir) {
  ReplicateThread local(dir);
  Inbox inbox(0);
  std::int32_t running = -1;
  bool stopping = false, told = false, said_bye = false;
  std::optional<int> status;
  send(0, Tag::ask, "");
  while (!status) {
    if (const int sig = stop_signal.load(); sig != 0 && !told) {
      local.stop();
      send_int(0, Tag::signalled, sig);
      told = true;
    }
    if (std::optional<ThreadOutcome> o = local.take()) {
      if (o->interrupted && !stopping && !told) {
        // The run took a Ctrl-C sent to this process itself.
        send_int(0, Tag::signalled, SIGINT);
        told = true;
      }
      send(0, Tag::report, report_bytes(running, reply_of(*o)));
      running = -1;
    }
    while (std::optional<Message> m = inbox.take()) {
      if (m->tag == Tag::job) {
        const std::int32_t k = leading_int(m->bytes);
        // A job that crossed this rank's news of a signal: rank 0 stops it anyway.
        if (stopping || told || k < 0 || static_cast<std::size_t>(k) >= jobs.size()) continue;
        running = k;
        local.start(jobs[static_cast<std::size_t>(k)]);
      } else if (m->tag == Tag::stop) {
        stopping = true;
        local.stop();
      } else if (m->tag == Tag::end) {
        status = leading_int(m->bytes);
      }
    }
    if (stopping && !local.busy() && !said_bye) {
      send(0, Tag::bye, "");
      said_bye = true;
    }
    if (!status) local.wait(running >= 0 || said_bye ? stop_period : answer_period);
  }
  local.stop();
  if (interrupted(*status)) {
    leave_without_finalize = true;
    return *status;
  }
  return 0;
}

}  // namespace experiment
