# The experiment program with interventions: the same files for any number of workers
# and of MPI ranks, the columns and files they add, and bad input refused with status 2
# before anything is written.
source "$(dirname "$0")/common.bash"
experiment="$build/simulations/experiment"
unset DISPLAY

cat > policies.toml <<'TOML'
persons = 300
days = 20
[[intervention]]
kind = "isolate"
start = 3
test = 0.2
[[intervention]]
kind = "trace"
start = 3
[[intervention]]
kind = "vaccinate"
name = "vax"
doses = 10
order = "random"
[[intervention]]
kind = "distance"
on_above = 0.05
share = 0.5
[sweep]
isolate.find = [0.3, 0.9]
[experiment]
replicates = 3
seed = 5
TOML

# runs.csv without the wall-clock seconds, wherever the column stands.
without_seconds() {
  awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "seconds") s = i }
           { out = ""; for (i = 1; i <= NF; i++) if (i != s) out = out (out == "" ? "" : ",") $i; print out }' "$1"
}
same() {
  cmp "$1/summary.csv" "$2/summary.csv" && cmp "$1/measures.csv" "$2/measures.csv" &&
    diff <(without_seconds "$1/runs.csv") <(without_seconds "$2/runs.csv") &&
    diff -r "$1/set-1" "$2/set-1" > /dev/null && diff -r "$1/set-2" "$2/set-2" > /dev/null
}

"$experiment" policies.toml --jobs 1 --no-figures --quiet --out one || fail "one worker: status $?"
"$experiment" policies.toml --jobs 3 --no-figures --quiet --out three || fail "three workers: status $?"
same one three || fail "the files depend on the number of workers"
[ "$(head -n 1 one/runs.csv)" = "set,replicate,seed,isolate.find,healthy,latent,carrier,sick,critical,recovered,dormant,dead,peak_infected,peak_day,attack_rate,seconds,isolated,traced,doses,isolate_days_on,trace_days_on,vax_days_on,distance_days_on" ] ||
  fail "runs.csv header: $(head -n 1 one/runs.csv)"
[ "$(head -n 1 one/measures.csv)" = "set,isolate.find,day,measure,mean,sd,p05,p50,p95,n" ] ||
  fail "measures.csv header: $(head -n 1 one/measures.csv)"
[ "$(head -n 1 one/set-2/rep-3-measures.csv)" = "day,isolated,traced,vaccinated,doses,isolate_on,trace_on,vax_on,distance_on" ] ||
  fail "replicate measures header"
/usr/bin/python3 - one <<'PY' || fail "the tables say what the interventions did"
import sys, pandas as pd
d = sys.argv[1]
runs = pd.read_csv(f"{d}/runs.csv")
m = pd.read_csv(f"{d}/measures.csv")
assert len(runs) == 6 and (runs["isolate_days_on"] == 18).all(), runs
assert (runs["isolated"] > 0).all() and (runs["doses"] > 0).all(), runs
assert len(m) == 2 * 21 * 8, len(m)
assert set(m["measure"]) == {"isolated", "traced", "vaccinated", "doses", "isolate_on",
                             "trace_on", "vax_on", "distance_on"}
rep = pd.read_csv(f"{d}/set-1/rep-1-measures.csv")
assert len(rep) == 21 and rep["isolate_on"].tolist() == [0] * 3 + [1] * 18
PY

# On MPI ranks, when the build has them: the same files again.
if command -v mpirun > /dev/null && "$experiment" --help | grep -q "Under mpirun"; then
  export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 HWLOC_COMPONENTS=-gl
  mpirun --oversubscribe -n 2 "$experiment" policies.toml --no-figures --quiet --out ranks \
    > ranks.txt 2>&1 || fail "2 ranks: status $?"
  same one ranks || fail "the files depend on the ranks"
fi

# Bad input: status 2, a message naming the place, and no folder.
bad() {
  local expected=$1; shift
  set +e
  "$experiment" "$@" --out bad > bad.txt 2>&1
  local status=$?
  set -e
  [ $status -eq 2 ] || fail "$* ended with status $status, not 2"
  grep -qF "$expected" bad.txt || fail "$*: said $(cat bad.txt)"
  [ ! -e bad ] || fail "$*: wrote its folder"
}
printf '[[intervention]]\nkind = "curfew"\n' > kind.toml
bad 'kind.toml:2: kind: unknown kind "curfew"' kind.toml
bad 'no intervention is named "isolat" (did you mean "isolate"?)' policies.toml --sweep isolat.find=0.1,0.2
bad 'find must be from 0 to 1 (got 3)' policies.toml --set isolate.find=3
