# Faults around the CSV dump of `outbreak -o`: two runs writing the same name at once,
# a file-size limit, a missing folder, a file name taken by a folder. Each leaves one
# run's complete pair of files or the previous pair, never a mix and never a
# temporary file, and a dump that cannot be written is refused before the run.
data=$(cd "$(dirname "$0")/../data" && pwd)
source "$(dirname "$0")/common.bash"

outbreak() {  # outbreak SEED ARGS...: a batch run without a display
  local s=$1; shift
  RIZUZE_SEED=$s env -u DISPLAY "$build/simulations/outbreak" "$@"
}
same_as_seed() {  # same_as_seed FILE SEED PART
  cmp -s "$1" "$data/outbreak-seed$2-$3"
}
no_leftovers() {
  local left
  left=$(find . -maxdepth 2 -name '.*.tmp-*')
  [ -z "$left" ] || fail "temporary files left behind: $left"
}

# Two writers at once, with different seeds: the pair on disk is one run's, whole.
for try in 1 2 3 4 5 6; do
  outbreak 1 -o same > w1.txt 2>&1 & a=$!
  outbreak 2 -o same > w2.txt 2>&1 & b=$!
  wait $a || fail "writer 1 ended with status $?"
  wait $b || fail "writer 2 ended with status $?"
  s=1; same_as_seed same-log.csv 1 log.csv || s=2
  same_as_seed same-log.csv $s log.csv || fail "try $try: the log is no run's whole log"
  same_as_seed same-pop.csv $s pop.csv || fail "try $try: the population is not from the log's run"
done
no_leftovers

# A file-size limit below the population file's size: the write fails with the
# system's message and status 1 (the program ignores SIGXFSZ, which would otherwise
# end it on the spot), and the previous pair stays.
outbreak 1 -o lim > /dev/null 2>&1 || fail "first run of lim"
status=0
(ulimit -f 40; outbreak 2 -o lim > lim.txt 2> lim-err.txt) || status=$?
[ "$status" -eq 1 ] || fail "file-size limit: status $status"
grep -qx "Fatal error: lim-pop.csv: File too large" lim-err.txt ||
  fail "file-size limit message: $(cat lim-err.txt)"
same_as_seed lim-log.csv 1 log.csv || fail "file-size limit: the previous log was replaced"
same_as_seed lim-pop.csv 1 pop.csv || fail "file-size limit: the previous population was replaced"
no_leftovers

# Dumps that cannot be written are refused before anything is simulated.
mkdir p-pop.csv
echo previous > p-log.csv
touch plain
for case in "nodir/out:nodir/out-log.csv: No such file or directory" \
            "plain/out:plain/out-log.csv: Not a directory" \
            "p:p-pop.csv: Is a directory"; do
  stem=${case%%:*} message=${case#*:}
  status=0
  outbreak 1 -o "$stem" > refused.txt 2> refused-err.txt || status=$?
  [ "$status" -eq 1 ] || fail "-o $stem: status $status"
  grep -qx "Fatal error: $message" refused-err.txt || fail "-o $stem: $(cat refused-err.txt)"
  ! grep -q "Starting a new simulation" refused.txt || fail "-o $stem: the run happened"
done
[ "$(cat p-log.csv)" = previous ] || fail "the log beside the folder was replaced"
[ ! -e nodir ] || fail "nodir was created"
no_leftovers
echo "ok"
