#!/usr/bin/env bash
# Replicates of the default scenario on MPI ranks against the same on worker processes:
#
#   bench/mpi_bench.sh [BUILD] [N] [ROUNDS]    N replicates (default 40), ROUNDS (default 3)
#
# Each round runs `experiment --jobs 2` and `mpirun -n 2 experiment`, one after the
# other, and prints their wall-clock and CPU times and the ratio of wall-clock times;
# the median ratio comes last. Then one run on 4 ranks of 2 cores (oversubscribed) must
# have made every replicate exactly once. The machine may be shared: compare the ratios
# of a round, not times across rounds.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
n=${2:-40}
rounds=${3:-3}
experiment=$build/simulations/experiment
"$experiment" --help | grep -q "Under mpirun" || { echo "experiment was built without MPI"; exit 1; }
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
export HWLOC_COMPONENTS=-gl  # no probe of X displays by mpirun's topology library
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# measure COMMAND...: "WALL CPU", the command's wall-clock and CPU (user + system)
# seconds, its processes' included.
measure() {
  local TIMEFORMAT='%R %U %S' t
  t=$( { time "$@" > /dev/null; } 2>&1 )
  awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' <<< "$t"
}

common=(--replicates "$n" --seed 1 --no-figures --quiet --force)
echo "$n replicates of the default scenario: wall-clock (CPU) seconds"
printf "%-6s %16s %16s %12s\n" round "--jobs 2" "mpirun -n 2" "wall ratio"
ratios=()
for r in $(seq 1 "$rounds"); do
  read -r jobs_wall jobs_cpu < <(measure "$experiment" "${common[@]}" --jobs 2 --out "$work/jobs")
  read -r ranks_wall ranks_cpu < <(measure mpirun -n 2 "$experiment" "${common[@]}" --out "$work/ranks")
  ratios+=("$(awk -v a="$ranks_wall" -v b="$jobs_wall" 'BEGIN { printf "%.3f", a / b }')")
  printf "%-6s %16s %16s %12s\n" "$r" "$jobs_wall ($jobs_cpu)" "$ranks_wall ($ranks_cpu)" \
    "${ratios[-1]}"
done
echo "median ratio: $(printf "%s\n" "${ratios[@]}" | sort -n | awk '{ v[NR] = $1 }
  END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')"

read -r over _ < <(measure mpirun --oversubscribe -n 4 "$experiment" "${common[@]}" --out "$work/over")
rows=$(tail -n +2 "$work/over/runs.csv" | cut -d, -f1,2 | sort -u | wc -l)
all=$(tail -n +2 "$work/over/runs.csv" | wc -l)
files=$(ls "$work/over/set-1" | wc -l)
echo "mpirun --oversubscribe -n 4: $over s; $all rows in runs.csv, $rows distinct replicates, $files files"
[ "$all" -eq "$n" ] && [ "$rows" -eq "$n" ] && [ "$files" -eq $((2 * n)) ] ||
  { echo "runs lost or repeated"; exit 1; }
cmp <(cut -d, -f1-14 "$work/jobs/runs.csv") <(cut -d, -f1-14 "$work/over/runs.csv") ||
  { echo "runs.csv differs from the worker processes' one"; exit 1; }
