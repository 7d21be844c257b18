# The same seed gives the same epidemic, to the byte: the whole output of `outbreak -o`
# for three seeds (standard output from the model's first line on, both CSV files) and
# the debug trace of one, against the files in tests/data. Only the line with the
# wall-clock time is left out.
data=$(cd "$(dirname "$0")/../data" && pwd)
source "$(dirname "$0")/common.bash"

# model_output FILE: from "Time step" on, without the wall-clock line; the line that
# says why no chart opens reads as in a build with the window.
model_output() {
  sed -n '/^Time step/,$p' "$1" | grep -v '^Machine time = ' |
    sed "s/^$charts_skipped\$/No display found (DISPLAY is not set): the charts are not shown./"
}

for s in 1 2 3; do
  RIZUZE_SEED=$s env -u DISPLAY "$build/simulations/outbreak" -o "s$s" > "s$s.txt" ||
    fail "outbreak with seed $s ended with status $?"
  model_output "s$s.txt" > "s$s-out.txt"
  for part in out.txt log.csv pop.csv; do
    cmp "$data/outbreak-seed$s-$part" "s$s-$part" || fail "seed $s: $part differs"
  done
done

RIZUZE_SEED=3 env -u DISPLAY "$build/simulations/outbreak" -d -o d3 > d3.txt ||
  fail "outbreak -d ended with status $?"
model_output d3.txt > d3-out.txt
gunzip -c "$data/outbreak-seed3-debug.txt.gz" | cmp - d3-out.txt || fail "seed 3: debug trace differs"
echo "ok"
