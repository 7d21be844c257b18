# RIZUZE_THREADS: the same seed gives the files of tests/data on 1, 2, 3 and 8 threads,
# the debug trace included; a value that is no thread count stops the program before
# anything runs, with one line on standard error and status 2.
data=$(cd "$(dirname "$0")/../data" && pwd)
source "$(dirname "$0")/common.bash"

outbreak() { env -u DISPLAY "$build/simulations/outbreak" "$@"; }
# model_output FILE: from "Time step" on, without the wall-clock line; the line that
# says why no chart opens reads as in a build with the window.
model_output() {
  sed -n '/^Time step/,$p' "$1" | grep -v '^Machine time = ' |
    sed "s/^$charts_skipped\$/No display found (DISPLAY is not set): the charts are not shown./"
}

for n in 1 2 3 8; do
  for s in 1 2; do
    RIZUZE_THREADS=$n RIZUZE_SEED=$s outbreak -o "t$n-s$s" > "t$n-s$s.txt" ||
      fail "$n threads, seed $s: status $?"
    model_output "t$n-s$s.txt" > "t$n-s$s-out.txt"
    for part in out.txt log.csv pop.csv; do
      cmp "$data/outbreak-seed$s-$part" "t$n-s$s-$part" || fail "$n threads, seed $s: $part differs"
    done
  done
  RIZUZE_THREADS=$n RIZUZE_SEED=3 outbreak -d -o "t$n-d3" > "t$n-d3.txt" ||
    fail "$n threads, outbreak -d: status $?"
  model_output "t$n-d3.txt" > "t$n-d3-out.txt"
  gunzip -c "$data/outbreak-seed3-debug.txt.gz" | cmp - "t$n-d3-out.txt" ||
    fail "$n threads: the debug trace differs"
done

must_be='RIZUZE_THREADS must be an integer from 1 to 1024'
for bad in 0 -1 +2 abc 2x 1.5 0x4 1025 99999999999 "2 2" "   "; do
  status=0
  RIZUZE_THREADS=$bad RIZUZE_SEED=1 outbreak -o bad > bad.txt 2> bad-err.txt || status=$?
  [ "$status" -eq 2 ] || fail "RIZUZE_THREADS=\"$bad\": status $status"
  [ "$(cat bad-err.txt)" = "$must_be (got \"$bad\")" ] ||
    fail "RIZUZE_THREADS=\"$bad\": $(cat bad-err.txt)"
  [ ! -s bad.txt ] || fail "RIZUZE_THREADS=\"$bad\": something ran: $(head -n 3 bad.txt)"
done
[ -z "$(ls -A | grep '^bad-...\.csv$' || true)" ] || fail "a bad thread count wrote files"
# Empty is unset: every core; white space around a count is taken.
RIZUZE_THREADS= RIZUZE_SEED=1 outbreak -o empty > empty.txt 2> empty-err.txt ||
  fail "empty RIZUZE_THREADS: status $?"
RIZUZE_THREADS=" 2 " RIZUZE_SEED=1 outbreak -o spaced > spaced.txt 2> spaced-err.txt ||
  fail "RIZUZE_THREADS with spaces: status $?"
[ ! -s empty-err.txt ] && [ ! -s spaced-err.txt ] || fail "a message: $(cat empty-err.txt spaced-err.txt)"
cmp empty-pop.csv spaced-pop.csv || fail "the population depends on the threads"
echo "ok"
