# An experiment on MPI ranks stopped midway: SIGTERM or Ctrl-C (SIGINT) at mpirun, or a
# rank that dies. mpirun then ends every rank (it sends them SIGTERM, and SIGKILL a
# second later); rank 0 keeps the finished replicates in runs.csv and summary.csv, the
# manifest says the experiment is incomplete, and no file is left half written.
source "$(dirname "$0")/common.bash"
source "$(dirname "$0")/mpi.bash"
unset DISPLAY

# stop_midway NAME HOW: 3 ranks, stopped once 4 replicates are done; HOW is a signal
# for mpirun, or "rank" to kill rank 1.
stop_midway() {
  local dir=$1 how=$2 status=0
  # mpirun itself in the background, not a shell around it: its pid is $!.
  mpirun $(oversubscribe 3) -n 3 "$experiment" --replicates 400 --seed 3 --no-figures --out "$dir" \
    > "$dir.out.txt" 2> "$dir.err.txt" &
  local pid=$!
  local finished
  for _ in $(seq 1 600); do
    finished=$(grep -c ' done in ' "$dir.err.txt" 2>/dev/null || true)
    [ "${finished:-0}" -ge 4 ] && break
    sleep 0.1
  done
  if [ "$how" = rank ]; then
    local child victim=""
    for child in $(pgrep -P "$pid"); do
      tr '\0' '\n' < "/proc/$child/environ" | grep -qx OMPI_COMM_WORLD_RANK=1 && victim=$child
    done
    [ -n "$victim" ] || fail "rank 1 not found"
    kill -KILL "$victim"
  else
    kill "-$how" "$pid"
  fi
  wait "$pid" || status=$?
  # mpirun ends with a status of its own, never 0, whatever the ranks return.
  [ "$status" -ne 0 ] || fail "$dir: mpirun ended with status 0"
  grep -q "^Interrupted: [0-9]* of 400 replicates finished" "$dir.err.txt" ||
    fail "$dir: no interruption message"

  /usr/bin/python3 - "$dir" <<'PY' || fail "$dir: the folder is not what it should be"
import json, os, sys, pandas as pd
d = sys.argv[1]
m = json.load(open(f"{d}/manifest.json"))
assert m["complete"] is False and m["stopped_by"] == "signal TERM", (m["complete"], m.get("stopped_by"))
runs = pd.read_csv(f"{d}/runs.csv")
assert 4 <= len(runs) < 400 and not runs.duplicated(["replicate"]).any(), len(runs)
assert len(m["runs"]) == len(runs)
summary = pd.read_csv(f"{d}/summary.csv")
assert (summary["n"] == len(runs)).all()
for folder, _, names in os.walk(d):
    assert not [f for f in names if ".tmp-" in f], (folder, names)
files = sorted(os.listdir(f"{d}/set-1"))
assert files == sorted(f"rep-{k}-{kind}.csv" for k in runs["replicate"] for kind in ("log", "pop")), files
for k in runs["replicate"]:
    log = open(f"{d}/set-1/rep-{k}-log.csv").read().splitlines()
    assert log[0].startswith("Day,") and log[-1].startswith("0.,"), k
    pop = open(f"{d}/set-1/rep-{k}-pop.csv").read().splitlines()
    assert len(pop) == 1001 and len(pop[-1].split(",")) == 12, k
PY
}

stop_midway term TERM
stop_midway int INT
stop_midway rank rank
grep -q "process rank 1 .* exited on signal 9" rank.err.txt || fail "mpirun did not tell of the dead rank"
echo "ok"
