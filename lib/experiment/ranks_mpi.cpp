// The rank session and what the ranks agree on before the work: rank 0's input, and
// the output folder they share.
#include <mpi.h>
#include <signal.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include "experiment/rank_messages.h"
#include "experiment/ranks.h"
#include "output_file.h"

namespace experiment {

namespace {

namespace fs = std::filesystem;

extern "C" void on_rank_stop(int sig) {
  int none = 0;
  ranks_detail::stop_signal.compare_exchange_strong(none, sig);
}

std::string random_token() {
  std::random_device rd;
  const std::uint64_t v = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  std::ostringstream out;
  out << std::hex << v;
  return out.str();
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

namespace ranks_detail {

std::atomic<int> stop_signal = 0;
bool leave_without_finalize = false;
std::vector<std::string> hosts;

}  // namespace ranks_detail

RankSession::RankSession(int& argc, char**& argv) {
  // Only the thread that calls MPI_Init talks to the other ranks; the replicate's
  // thread never does.
  int provided = 0;
  // The topology library's GL probe opens every X display it finds, and ends the whole
  // process when one of them goes away meanwhile; a batch of replicates has no use for
  // GPUs behind X, so the probe is left out unless the user asked for components.
  ::setenv("HWLOC_COMPONENTS", "-gl", 0);
  // Ranks on one machine may pass a long message by reading it straight from the memory
  // of its sender, and the reader then ends its whole process if the sender has died
  // meanwhile: rank 0 would die with any rank that is killed as it reports. Copied
  // through shared memory instead, such a message merely stays incomplete.
  ::setenv("OMPI_MCA_btl_vader_single_copy_mechanism", "none", 0);
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  // A lost rank ends the job through mpirun; until then rank 0 goes on without it.
  MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);

  char name[MPI_MAX_PROCESSOR_NAME] = {};
  int length = 0;
  MPI_Get_processor_name(name, &length);
  std::vector<char> all(static_cast<std::size_t>(MPI_MAX_PROCESSOR_NAME) * size());
  MPI_Allgather(name, MPI_MAX_PROCESSOR_NAME, MPI_CHAR, all.data(), MPI_MAX_PROCESSOR_NAME,
                MPI_CHAR, MPI_COMM_WORLD);
  ranks_detail::hosts.clear();
  for (int r = 0; r < size(); ++r) {
    const char* h = all.data() + static_cast<std::size_t>(r) * MPI_MAX_PROCESSOR_NAME;
    ranks_detail::hosts.emplace_back(h, strnlen(h, MPI_MAX_PROCESSOR_NAME));
  }

  struct sigaction sa {};
  sa.sa_handler = on_rank_stop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
  signal(SIGXFSZ, SIG_IGN);
}

RankSession::~RankSession() {
  if (!ranks_detail::leave_without_finalize) MPI_Finalize();
}

int RankSession::rank() const { return ranks_detail::world_rank(); }

int RankSession::size() const { return ranks_detail::world_size(); }

std::string share_from_rank0(const std::string& text) {
  std::uint64_t n = text.size();
  MPI_Bcast(&n, 1, MPI_UINT64_T, 0, MPI_COMM_WORLD);
  std::string out = ranks_detail::world_rank() == 0 ? text : std::string(n, '\0');
  if (n > 0) MPI_Bcast(out.data(), static_cast<int>(n), MPI_BYTE, 0, MPI_COMM_WORLD);
  return out;
}

std::string shared_folder_problem(const fs::path& dir) {
  const bool root = ranks_detail::world_rank() == 0;
  std::string token, written;
  if (root) {
    token = random_token();
    written = (dir / (".ranks-" + token)).string();
    rizuze::write_file(written, token);
  }
  token = share_from_rank0(token);
  const int seen = read_text(dir / (".ranks-" + token)) == token ? 1 : 0;
  std::vector<int> seen_by(static_cast<std::size_t>(ranks_detail::world_size()));
  MPI_Gather(&seen, 1, MPI_INT, seen_by.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
  std::string problem;
  if (root) {
    std::error_code ec;
    fs::remove(written, ec);
    std::string blind;
    for (std::size_t r = 0; r < seen_by.size(); ++r)
      if (seen_by[r] == 0)
        blind += (blind.empty() ? "rank " : ", rank ") + std::to_string(r) + " on " +
                 ranks_detail::hosts[r];
    if (!blind.empty())
      problem = "the output folder " + dir.string() + " of rank 0 on " + ranks_detail::hosts[0] +
                " is not the one that " + blind +
                " sees: every rank writes its replicates' files there, so the folder must be "
                "on a file system that all the machines share";
  }
  return share_from_rank0(problem);
}

int rank_stop_signal() { return ranks_detail::stop_signal.load(); }

void end_ranks(int status) {
  for (int r = 1; r < ranks_detail::world_size(); ++r)
    ranks_detail::send_int(r, ranks_detail::Tag::end, status);
  if (ranks_detail::interrupted(status)) ranks_detail::leave_without_finalize = true;
}

void abort_ranks(int status) {
  MPI_Abort(MPI_COMM_WORLD, status);
  std::_Exit(status);
}

}  // namespace experiment
