# The experiment program on MPI ranks: the same files on 1, 2 and 3 ranks (and with
# threads in each) as on worker processes; a work queue that runs every replicate once
# however unequal the runs; a replicate of a cluster run repeated alone; a failing
# replicate that stops every rank; and a folder that the ranks do not share.
source "$(dirname "$0")/common.bash"
source "$(dirname "$0")/mpi.bash"
unset DISPLAY

# runs.csv without its last column, the wall-clock seconds.
without_seconds() { sed 's/,[^,]*$//' "$1"; }

# A sweep on worker processes, then on 1, 2 and 3 ranks: the same files.
small=(--set persons=200 --set days=20 --sweep carrier_percent=2,10 --replicates 3 --seed 5
       --no-figures --quiet)
"$experiment" "${small[@]}" --jobs 2 --out jobs || fail "--jobs 2: status $?"
for n in 1 2 3; do
  ranks $n "$experiment" "${small[@]}" --out ranks-$n > ranks-$n.txt 2>&1 ||
    fail "$n ranks: status $?"
  cmp jobs/summary.csv ranks-$n/summary.csv || fail "$n ranks: summary.csv differs"
  diff <(without_seconds jobs/runs.csv) <(without_seconds ranks-$n/runs.csv) ||
    fail "$n ranks: runs.csv differs"
  diff -r jobs/set-1 ranks-$n/set-1 > /dev/null && diff -r jobs/set-2 ranks-$n/set-2 > /dev/null ||
    fail "$n ranks: the replicates' files differ"
  /usr/bin/python3 - ranks-$n $n <<'PY' || fail "$n ranks: manifest"
import json, sys
m = json.load(open(f"{sys.argv[1]}/manifest.json"))
n = int(sys.argv[2])
assert m["complete"] is True and m["ranks"] == n and m["jobs"] is None, (m["complete"], m["ranks"])
assert sorted((r["set"], r["replicate"]) for r in m["runs"]) == [(s, k) for s in (1, 2) for k in (1, 2, 3)]
assert all(0 <= r["rank"] < n and r["host"] for r in m["runs"]), m["runs"]
PY
done

# Ranks whose replicates run on two threads each: the same files again.
ranks 2 "$experiment" "${small[@]}" --threads 2 --out threads > threads.txt 2>&1 ||
  fail "2 ranks, 2 threads: status $?"
cmp jobs/summary.csv threads/summary.csv || fail "2 ranks, 2 threads: summary.csv differs"
diff -r jobs/set-1 threads/set-1 > /dev/null && diff -r jobs/set-2 threads/set-2 > /dev/null ||
  fail "2 ranks, 2 threads: the replicates' files differ"

# A replicate of the cluster run, repeated alone without MPI: set 2 is carrier_percent
# 10, and replicate 3's seed is in runs.csv.
seed=$(awk -F, '$1 == 2 && $2 == 3 { print $3 }' ranks-3/runs.csv)
"$experiment" --set persons=200 --set days=20 --set carrier_percent=10 --replicate-seed "$seed" \
  --no-figures --quiet --out again || fail "repeat: status $?"
cmp again/set-1/rep-1-log.csv ranks-3/set-2/rep-3-log.csv &&
  cmp again/set-1/rep-1-pop.csv ranks-3/set-2/rep-3-pop.csv || fail "the repeated replicate differs"

# Runs of very unequal length: every replicate once, on every rank.
unequal=(--set days=10 --sweep persons=100,5000 --replicates 6 --seed 9 --no-figures --quiet)
ranks 3 "$experiment" "${unequal[@]}" --out unequal > unequal.txt 2>&1 || fail "unequal: status $?"
"$experiment" "${unequal[@]}" --jobs 2 --out unequal-jobs || fail "unequal --jobs 2: status $?"
diff <(without_seconds unequal-jobs/runs.csv) <(without_seconds unequal/runs.csv) ||
  fail "unequal: runs.csv differs"
/usr/bin/python3 - unequal <<'PY' || fail "unequal: not every run exactly once"
import json, os, sys, pandas as pd
d = sys.argv[1]
runs = pd.read_csv(f"{d}/runs.csv")
assert len(runs) == 12 and not runs.duplicated(["set", "replicate"]).any(), runs
m = json.load(open(f"{d}/manifest.json"))
done = [(r["set"], r["replicate"]) for r in m["runs"]]
assert sorted(done) == [(s, k) for s in (1, 2) for k in range(1, 7)], done
assert {r["rank"] for r in m["runs"]} == {0, 1, 2}, "a rank did no work"
for s in (1, 2):
    assert sorted(os.listdir(f"{d}/set-{s}")) == sorted(
        f"rep-{k}-{kind}.csv" for k in range(1, 7) for kind in ("log", "pop"))
PY

# A replicate that fails: the ranks may write no file over 100 kB, which the
# population of 3000 persons needs (MPI then talks over TCP, as its shared-memory
# segments are files too). The first failure is reported with its set, replicate and
# seed; the other ranks stop, set 3 never starts, and set 1's replicates are kept.
for n in 1 3; do
  status=0
  ranks $n --mca btl self,tcp --mca btl_tcp_if_include lo bash -c \
    "ulimit -f 100; exec \"$experiment\" --set days=30 --sweep persons=100,3000,1000 \
     --replicates 4 --seed 3 --no-figures --out failed-$n" > failed-$n.out.txt 2> failed-$n.txt ||
    status=$?
  [ "$status" -eq 1 ] || fail "failing replicate on $n ranks: status $status"
  grep -q "^A replicate failed: set 2, replicate [1-4] (seed [0-9]*): failed-$n/set-2/rep-[1-4]-pop.csv: File too large (on rank [0-2], " failed-$n.txt ||
    fail "failing replicate on $n ranks: $(cat failed-$n.txt)"
  /usr/bin/python3 - failed-$n "$(grep -m1 '^A replicate failed' failed-$n.txt)" <<'PY' ||
import json, os, re, sys, pandas as pd
d, message = sys.argv[1], sys.argv[2]
m = json.load(open(f"{d}/manifest.json"))
assert m["complete"] is False and m["stopped_by"] in message, m
k, seed = re.search(r"replicate (\d+) \(seed (\d+)\)", message).groups()
assert m["replicate_seeds"][int(k) - 1] == int(seed), "the seed is the replicate's"
runs = pd.read_csv(f"{d}/runs.csv")
assert 1 <= len(runs) <= 4 and (runs["set"] == 1).all(), runs
files = {s: sorted(os.listdir(f"{d}/set-{s}")) for s in (1, 2, 3)}
assert files[1] == sorted(f"rep-{k}-{kind}.csv" for k in runs["replicate"] for kind in ("log", "pop")), files
assert files[2] == [] and files[3] == [], files
PY
    fail "failing replicate on $n ranks: the folder is not what it should be"
done

# A scenario path that is a folder is refused on every rank count, before any work.
mkdir scenarios
for n in 1 2; do
  status=0
  ranks $n "$experiment" scenarios --out folder-$n > folder-$n.txt 2>&1 || status=$?
  [ "$status" -eq 2 ] || fail "folder as scenario on $n ranks: status $status"
  grep -q "^experiment: scenarios: Is a directory" folder-$n.txt ||
    fail "folder as scenario on $n ranks: $(cat folder-$n.txt)"
  [ ! -e folder-$n ] || fail "folder as scenario on $n ranks: the output folder was made"
done

# Ranks that do not see the same folder (here each in its own directory) are refused
# before any work, and nothing is left behind.
mkdir a b
status=0
mpirun $(oversubscribe 2) -n 1 --wdir "$PWD/a" "$experiment" --out out : \
  -n 1 --wdir "$PWD/b" "$experiment" --out out > apart.txt 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "unshared folder: status $status"
grep -q "experiment: the output folder out of rank 0 on .* is not the one that rank 1 on .* sees" apart.txt ||
  fail "unshared folder: $(cat apart.txt)"
[ -z "$(find a b -mindepth 1)" ] || fail "unshared folder: files were left"
echo "ok"
