# SIGTERM or Ctrl-C stops an experiment midway, or after its replicates: the finished
# replicates are kept and summarised, the manifest says the experiment is incomplete and
# why, the status is 128 + the signal, and no file is left half written.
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

# A stop after the replicates, while summary.csv and the figures are written: the tables
# hold every replicate and agree with the manifest, which says why the experiment is
# incomplete; no figure of an incomplete experiment and no temporary file is left. A
# file-size limit fails the write of summary.csv instead of ending the process.
# how | expected status | expected message | expected stopped_by | files expected
stop_after_replicates() {
  local how=$1 expected=$2 message=$3 stopped_by=$4 files=$5 dir=after-$1 status=0
  local sweep=(--set persons=2 --set days=400 --sweep "carrier_percent=$(seq -s, 0 0.5 99.5)"
               --replicates 2 --seed 1 --jobs 2 --quiet --out "$dir")
  if [ "$how" = size ]; then
    # Room for every replicate's files, not for a summary of 200 sets x 401 days.
    (ulimit -f 1000; exec "$experiment" "${sweep[@]}") > "$dir.out.txt" 2> "$dir.err.txt" || status=$?
  else
    "$experiment" "${sweep[@]}" > "$dir.out.txt" 2> "$dir.err.txt" &
    local pid=$!
    # The summary's temporary file stands from its first row to its rename, and the
    # figures of the 200 sets are drawn meanwhile.
    wait_for "the summary being written" \
      bash -c "compgen -G '$dir/.summary.csv.tmp-*' > /dev/null || test -d '$dir/figures'"
    kill "-$how" "$pid"
    wait "$pid" || status=$?
  fi
  [ "$status" -eq "$expected" ] || fail "$how: status $status, expected $expected: $(cat "$dir.err.txt")"
  grep -qF -- "$message" "$dir.err.txt" || fail "$how: message was: $(cat "$dir.err.txt")"
  [ -z "$(find "$dir" -name '*.tmp-*')" ] || fail "$how: left $(find "$dir" -name '*.tmp-*')"
  [ ! -e "$dir/figures" ] || fail "$how: figures of an incomplete experiment: $(ls "$dir/figures" | head)"
  /usr/bin/python3 - "$dir" "$stopped_by" "$files" <<'PY' || fail "$how: the folder is not what it should be"
import json, os, sys, pandas as pd
d, stopped_by, files = sys.argv[1:]
m = json.load(open(f"{d}/manifest.json"))
assert m["complete"] is False and m["stopped_by"] == stopped_by, (m["complete"], m.get("stopped_by"))
assert len(m["runs"]) == 400, len(m["runs"])
assert sorted(f for f in os.listdir(d) if not f.startswith("set-")) == files.split(), os.listdir(d)
runs = pd.read_csv(f"{d}/runs.csv")
assert len(runs) == 400, len(runs)
if "summary.csv" in files:
    summary = pd.read_csv(f"{d}/summary.csv")
    assert len(summary) == 200 * 401 * 8 and (summary["n"] == 2).all(), len(summary)
PY
}

stop_after_replicates TERM 143 "Interrupted: 400 of 400 replicates finished; after-TERM/runs.csv and summary.csv hold them" \
  "signal TERM" "manifest.json runs.csv summary.csv"
stop_after_replicates INT 130 "Interrupted: 400 of 400 replicates finished; after-INT/runs.csv and summary.csv hold them" \
  "signal INT" "manifest.json runs.csv summary.csv"
stop_after_replicates size 1 "Writing the results failed: after-size/summary.csv: File too large" \
  "after-size/summary.csv: File too large" "manifest.json runs.csv"
echo "ok"
