# RIZUZE_SEED: a value that is no seed stops the program before anything runs, with
# one line on standard error and status 2; without a seed, the seed drawn is written
# on standard error and repeats the run, files included.
source "$(dirname "$0")/common.bash"

outbreak() { env -u DISPLAY "$build/simulations/outbreak" "$@"; }

must_be='RIZUZE_SEED must be an integer from 0 to 18446744073709551615'
for bad in abc 7abc 7.5 0x10 -7 18446744073709551616 12345678901234567890123 "7 7" "   "; do
  status=0
  RIZUZE_SEED=$bad outbreak -o bad > bad.txt 2> bad-err.txt || status=$?
  [ "$status" -eq 2 ] || fail "RIZUZE_SEED=\"$bad\": status $status"
  [ "$(cat bad-err.txt)" = "$must_be (got \"$bad\")" ] ||
    fail "RIZUZE_SEED=\"$bad\": $(cat bad-err.txt)"
  [ ! -s bad.txt ] || fail "RIZUZE_SEED=\"$bad\": something ran: $(head -n 3 bad.txt)"
done
[ -z "$(ls -A | grep '^bad-...\.csv$' || true)" ] || fail "a bad seed wrote files"

model_output() {  # model_output FILE: from "Time step" on, without the wall-clock line
  sed -n '/^Time step/,$p' "$1" | grep -v '^Machine time = '
}

# Unset and empty both draw a seed from the system and report it.
env -u RIZUZE_SEED -u DISPLAY "$build/simulations/outbreak" -o drawn > drawn.txt 2> drawn-err.txt ||
  fail "run without a seed: status $?"
RIZUZE_SEED= outbreak > empty.txt 2> empty-err.txt || fail "run with an empty seed: status $?"
grep -qE '^Seed: [0-9]+ \(set RIZUZE_SEED=[0-9]+ to repeat this run\)$' empty-err.txt ||
  fail "empty seed: $(cat empty-err.txt)"
line=$(cat drawn-err.txt)
[[ $line =~ ^Seed:\ ([0-9]+)\ \(set\ RIZUZE_SEED=([0-9]+)\ to\ repeat\ this\ run\)$ ]] ||
  fail "no seed line: $line"
seed=${BASH_REMATCH[1]}
[ "${BASH_REMATCH[2]}" = "$seed" ] || fail "two different seeds in: $line"
! grep -q '^Seed:' drawn.txt || fail "the seed line went to standard output"

# The reported seed, with spaces around it, repeats the run.
RIZUZE_SEED=" $seed " outbreak -o again > again.txt 2> again-err.txt ||
  fail "repeat run: status $?"
[ ! -s again-err.txt ] || fail "a given seed is reported: $(cat again-err.txt)"
diff <(model_output drawn.txt) <(model_output again.txt) > /dev/null ||
  fail "seed $seed: a different standard output"
cmp drawn-log.csv again-log.csv || fail "seed $seed: a different log"
cmp drawn-pop.csv again-pop.csv || fail "seed $seed: a different population"
echo "ok"
