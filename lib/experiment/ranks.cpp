#include "experiment/ranks.h"

#include <cstdlib>
#include <string>

namespace experiment {

namespace {

// The variables that OpenMPI's mpirun, MPICH's launcher and PMIx batch launchers give
// each rank.
const char* rank_variable() {
  for (const char* name : {"OMPI_COMM_WORLD_RANK", "PMIX_RANK", "PMI_RANK"})
    if (const char* v = std::getenv(name); v != nullptr && *v != '\0') return v;
  return nullptr;
}

}  // namespace

bool built_with_mpi() {
#ifdef RIZUZE_MPI
  return true;
#else
  return false;
#endif
}

bool started_as_rank() { return rank_variable() != nullptr; }

int launcher_rank() {
  const char* v = rank_variable();
  return v != nullptr ? std::atoi(v) : 0;
}

}  // namespace experiment
