# Helpers for the scripts that run the experiment program under mpirun; they skip
# (status 77) when the build has no MPI.
experiment="$build/simulations/experiment"
if ! command -v mpirun > /dev/null || ! "$experiment" --help | grep -q "Under mpirun"; then
  echo "experiment was built without MPI: skipped"
  exit 77
fi
# These machines and CI run as root, which mpirun refuses unless told.
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
# mpirun's topology probe opens every X display it finds, other tests' virtual servers
# included, and dies when one of them stops meanwhile (the ranks leave the probe out
# themselves).
export HWLOC_COMPONENTS=-gl
cores=$(lscpu -p=core 2>/dev/null | grep -v '^#' | sort -u | wc -l)
[ "$cores" -ge 1 ] || cores=$(nproc)

# oversubscribe N: mpirun's option for N ranks, if they are more than the cores.
oversubscribe() { [ "$1" -gt "$cores" ] && echo --oversubscribe || true; }

# ranks N [MPIRUN OPTIONS...] PROGRAM ARGS...: the program on N ranks.
ranks() {
  local n=$1; shift
  mpirun $(oversubscribe "$n") -n "$n" "$@"
}
