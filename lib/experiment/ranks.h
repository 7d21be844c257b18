#pragma once
// An experiment spread over MPI ranks. Rank 0 hands out the (set, replicate) jobs one
// at a time to whichever rank asks for work, runs jobs itself meanwhile, gathers the
// results, and alone writes the tables, the manifest and the figures. Every rank
// writes the files of the replicates it runs into the output folder, which all the
// machines must share. A rank runs one replicate at a time on a thread of its own,
// from the model's start-up state: no process is forked under MPI.
//
// Without MPI in the build, only built_with_mpi() and the launcher's environment
// answer; the rest is never called.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "experiment/replicate.h"
#include "experiment/workers.h"

namespace experiment {

bool built_with_mpi();

// Whether this process was started as one rank of several processes by an MPI launcher
// (mpirun, or a batch system's): its environment says so.
bool started_as_rank();
// The rank the launcher's environment gives this process; 0 when it gives none.
int launcher_rank();

// MPI for the life of the program. From its start, SIGINT, SIGTERM and SIGHUP ask the
// work to stop instead of ending the process, and SIGXFSZ is ignored: a file over the
// size limit fails its replicate instead of killing the rank, which would end the job.
class RankSession {
 public:
  RankSession(int& argc, char**& argv);
  RankSession(const RankSession&) = delete;
  RankSession& operator=(const RankSession&) = delete;
  // Leaves MPI cleanly, unless the work was interrupted: mpirun is then ending the job,
  // and a clean leave would wait for it forever.
  ~RankSession();

  int rank() const;
  int size() const;
};

// Collective: rank 0's text, on every rank.
std::string share_from_rank0(const std::string& text);

// Collective, once rank 0 has made the output folder: "" when every rank sees it, else
// a message naming the ranks (and hosts) that do not.
std::string shared_folder_problem(const std::filesystem::path& dir);

// Rank 0: runs the jobs on every rank and hands each result to on_done, on this thread,
// in the order they arrive. A stop signal at any rank, or a replicate that fails,
// stops every rank's replicate; results that arrive while the ranks stop are kept.
// Stopped by a signal, rank 0 waits a short while only: mpirun kills the ranks a second
// after it forwards the signal.
WorkReport run_on_ranks(const std::vector<Job>& jobs, const std::filesystem::path& dir,
                        const std::function<void(RunResult)>& on_done);

// The other ranks: run the jobs that rank 0 hands out, until it says the end; returns
// the rank's exit status.
int serve_rank0(const std::vector<Job>& jobs, const std::filesystem::path& dir);

// The stop signal a rank session caught (0 for none): rank 0 looks at it while it
// writes the tables, after run_on_ranks.
int rank_stop_signal();

// Rank 0, after run_on_ranks: tells the other ranks that the experiment ended with
// `status` (the program's exit status), so that they leave as it does.
void end_ranks(int status);

// Rank 0, on an error it cannot recover from: ends every rank.
[[noreturn]] void abort_ranks(int status);

}  // namespace experiment
