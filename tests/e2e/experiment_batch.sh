# The experiment program end to end, with no display: a replicate repeats the batch
# script's run byte for byte, the files do not depend on the number of workers or threads,
# pandas reads the tables, and an earlier experiment is kept unless forced.
source "$(dirname "$0")/common.bash"
experiment="$build/simulations/experiment"
unset DISPLAY

# Two replicates of the default scenario; the first repeats `outbreak -o` with its seed.
"$experiment" --replicates 2 --seed 11 --jobs 2 --out default > out.txt 2> err.txt ||
  fail "default experiment ended with status $?"
grep -q "^Base seed" err.txt && fail "a base seed was drawn although one was given"
seed=$(awk -F, 'NR == 2 { print $3 }' default/runs.csv)
RIZUZE_SEED=$seed "$build/simulations/outbreak" -o outbreak > outbreak.txt ||
  fail "outbreak ended with status $?"
cmp outbreak-log.csv default/set-1/rep-1-log.csv || fail "replicate log differs from outbreak's"
cmp outbreak-pop.csv default/set-1/rep-1-pop.csv || fail "replicate population differs from outbreak's"
grep -q "^Results in default/" out.txt || fail "where the results are"
# Figures with no display at all; one set draws no sweep figure.
[ "$(ls default/figures)" = "$(printf 'set-1-infected.png\nset-1-states.png')" ] ||
  fail "figures: $(ls default/figures)"
for f in default/figures/*.png; do
  [ "$(head -c 8 "$f" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "$f is no PNG"
done

# The same sweep on one worker and on three: the same files, but for the times.
small=(--set persons=200 --set days=20 --sweep carrier_percent=2,10 --sweep range=8,12
       --replicates 3 --seed 5 --quiet)
"$experiment" "${small[@]}" --jobs 1 --out one || fail "one worker: status $?"
"$experiment" "${small[@]}" --jobs 3 --out three || fail "three workers: status $?"
# Replicates whose steps run on three threads each give the same files too.
"$experiment" "${small[@]}" --jobs 1 --threads 3 --out threads || fail "three threads: status $?"
cmp one/summary.csv threads/summary.csv || fail "summary.csv depends on the threads"
diff -r one/set-1 threads/set-1 > /dev/null && diff -r one/set-4 threads/set-4 > /dev/null ||
  fail "replicate files depend on the threads"
cmp one/summary.csv three/summary.csv || fail "summary.csv depends on the workers"
diff <(cut -d, -f1-16 one/runs.csv) <(cut -d, -f1-16 three/runs.csv) ||
  fail "runs.csv depends on the workers"
diff -r one/set-1 three/set-1 > /dev/null && diff -r one/set-4 three/set-4 > /dev/null ||
  fail "replicate files depend on the workers"
[ "$(ls -d one/set-* | wc -l)" -eq 4 ] || fail "four sets"
[ "$(ls one/figures | wc -l)" -eq 9 ] && [ -f one/figures/sweep-infected.png ] ||
  fail "a sweep's figures: $(ls one/figures)"
cmp one/figures/sweep-infected.png three/figures/sweep-infected.png || fail "figures depend on the workers"
[ "$(head -n 1 one/runs.csv)" = "set,replicate,seed,carrier_percent,range,healthy,latent,carrier,sick,critical,recovered,dormant,dead,peak_infected,peak_day,attack_rate,seconds" ] ||
  fail "runs.csv header: $(head -n 1 one/runs.csv)"
# Set 2 is carrier_percent 2 with range 12: the last sweep varies fastest.
awk -F, 'NR > 1 && $1 == 2 && ($4 != 2 || $5 != 12) { exit 1 }' one/runs.csv || fail "set numbering"

# One replicate repeated alone: its set's values and its seed from runs.csv.
seed=$(awk -F, 'NR > 1 && $1 == 3 && $2 == 2 { print $3 }' one/runs.csv)
"$experiment" --set persons=200 --set days=20 --set carrier_percent=10 --set range=8 \
  --replicate-seed "$seed" --no-figures --quiet --out single || fail "--replicate-seed: status $?"
cmp single/set-1/rep-1-log.csv one/set-3/rep-2-log.csv || fail "the repeated replicate differs"
cmp single/set-1/rep-1-pop.csv one/set-3/rep-2-pop.csv || fail "the repeated replicate differs"

# pandas reads both tables as they are, with numbers as numbers.
/usr/bin/python3 - one <<'PY' || fail "pandas could not read the tables"
import sys, pandas as pd
d = sys.argv[1]
runs = pd.read_csv(f"{d}/runs.csv")
summary = pd.read_csv(f"{d}/summary.csv")
assert len(runs) == 12, len(runs)
for c in ["set", "replicate", "healthy", "dead", "peak_infected"]:
    assert runs[c].dtype.kind in "iu", (c, runs[c].dtype)
for c in ["peak_day", "attack_rate", "seconds", "carrier_percent", "range"]:
    assert runs[c].dtype.kind in "iuf", (c, runs[c].dtype)
assert runs["attack_rate"].between(0, 1).all()
assert list(summary.columns) == ["set", "carrier_percent", "range", "day", "state", "mean", "sd",
                                 "p05", "p50", "p95", "n"], list(summary.columns)
assert len(summary) == 4 * 21 * 8, len(summary)
assert (summary["n"] == 3).all()
assert set(summary["state"]) == {"Healthy", "Latent", "Carrier", "Sick", "Critical", "Recovered",
                                 "Dormant", "Dead"}
assert (summary["p05"] <= summary["p50"]).all() and (summary["p50"] <= summary["p95"]).all()
# The counts of a replicate sum to the population on every day.
total = summary.groupby(["set", "day"])["mean"].sum()
assert ((total - 200).abs() < 1e-9).all(), total
PY

# An earlier experiment is refused, and replaced with --force.
"$experiment" "${small[@]}" --out one 2> refused.txt && fail "an earlier experiment was overwritten"
[ $? -eq 2 ] || fail "refusal status"
grep -q "one holds an earlier experiment: use --force" refused.txt || fail "refusal message"
"$experiment" --set persons=50 --set days=2 --replicates 1 --seed 1 --quiet --no-figures \
  --out one --force || fail "--force: status $?"
[ ! -d one/set-2 ] && [ "$(wc -l < one/runs.csv)" -eq 2 ] || fail "--force left the earlier sets"

# Without --seed or RIZUZE_SEED the base seed is drawn, shown first on standard error, and repeats the run.
env -u RIZUZE_SEED "$experiment" --set persons=100 --set days=5 --replicates 2 --no-figures --out drawn > /dev/null 2> drawn.txt ||
  fail "drawn seed: status $?"
base=$(head -n 1 drawn.txt | sed -n 's/^Base seed: \([0-9]*\) (use --seed \1 to repeat this experiment)$/\1/p')
[ -n "$base" ] || fail "first line of standard error: $(head -n 1 drawn.txt)"
"$experiment" --set persons=100 --set days=5 --replicates 2 --no-figures --out again \
  --seed "$base" --quiet || fail "repeat: status $?"
cmp drawn/summary.csv again/summary.csv || fail "the printed seed does not repeat the experiment"
# On a terminal, progress is one line rewritten in place.
script -qec "$experiment --set persons=100 --set days=3 --replicates 4 --seed 1 --no-figures --out tty" \
  /dev/null > tty.txt || fail "on a terminal: status $?"
grep -qF $'\r4/4 replicates done (100%)' tty.txt || fail "no progress line on a terminal"
grep -q "^set 1, replicate" tty.txt && fail "line-per-replicate progress on a terminal"
echo "ok"
