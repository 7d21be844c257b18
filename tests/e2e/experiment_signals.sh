# SIGTERM or Ctrl-C stops an experiment midway: the finished replicates are kept and
# summarised, the manifest says the experiment is incomplete, the status is 128 + the
# signal, and no file is left half written.
source "$(dirname "$0")/common.bash"
experiment="$build/simulations/experiment"
unset DISPLAY

stop_midway() {  # stop_midway SIGNAL STATUS
  local sig=$1 expected=$2 dir=stop-$1 status=0
  "$experiment" --replicates 400 --jobs 2 --seed 3 --no-figures --out "$dir" \
    > "$dir.out.txt" 2> "$dir.err.txt" &
  local pid=$!
  for _ in $(seq 1 600); do
    [ "$(grep -c ' done in ' "$dir.err.txt" 2>/dev/null || true)" -ge 4 ] && break
    sleep 0.1
  done
  kill "-$sig" "$pid"
  wait "$pid" || status=$?
  [ "$status" -eq "$expected" ] || fail "$sig: status $status, expected $expected"
  grep -q "^Interrupted: [0-9]* of 400 replicates finished" "$dir.err.txt" ||
    fail "$sig: no interruption message"

  /usr/bin/python3 - "$dir" <<'PY' || fail "$sig: the folder is not what it should be"
import json, os, sys, pandas as pd
d = sys.argv[1]
m = json.load(open(f"{d}/manifest.json"))
assert m["complete"] is False, m["complete"]
runs = pd.read_csv(f"{d}/runs.csv")
assert 4 <= len(runs) < 400, len(runs)
assert len(m["runs"]) == len(runs)
summary = pd.read_csv(f"{d}/summary.csv")
assert (summary["n"] == len(runs)).all()
listed = {f"rep-{k}" for k in runs["replicate"]}
files = os.listdir(f"{d}/set-1")
assert not [f for f in files if ".tmp-" in f], files
assert {f.rsplit("-", 1)[0] for f in files} == listed, (sorted(files), sorted(listed))
for k in runs["replicate"]:
    log = open(f"{d}/set-1/rep-{k}-log.csv").read().splitlines()
    assert log[0].startswith("Day,") and log[-1].startswith("0.,"), k
    pop = open(f"{d}/set-1/rep-{k}-pop.csv").read().splitlines()
    assert len(pop) == 1001 and len(pop[-1].split(",")) == 12, k
PY
}

stop_midway TERM 143
stop_midway INT 130
echo "ok"
