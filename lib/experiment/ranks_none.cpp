// A build without MPI: the program never starts a rank session, as started_as_rank()
// makes it refuse to run under a launcher.
#include "experiment/ranks.h"
#include "failure.h"

namespace experiment {

namespace {

[[noreturn]] void no_mpi() { throw rizuze::Failure("experiment was built without MPI"); }

}  // namespace

RankSession::RankSession(int&, char**&) { no_mpi(); }
RankSession::~RankSession() = default;
int RankSession::rank() const { return 0; }
int RankSession::size() const { return 1; }
std::string share_from_rank0(const std::string&) { no_mpi(); }
std::string shared_folder_problem(const std::filesystem::path&) { no_mpi(); }
WorkReport run_on_ranks(const std::vector<Job>&, const std::filesystem::path&,
                        const std::function<void(RunResult)>&) {
  no_mpi();
}
int serve_rank0(const std::vector<Job>&, const std::filesystem::path&) { no_mpi(); }
int rank_stop_signal() { return 0; }
void end_ranks(int) { no_mpi(); }
void abort_ranks(int status) { std::exit(status); }

}  // namespace experiment
