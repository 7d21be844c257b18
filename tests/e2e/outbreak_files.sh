# The script in batch with -o, on a machine without a display: both CSV files have
# their shape and invariants, the charts are skipped with a message, and a fixed
# seed gives byte-identical files.
source "$(dirname "$0")/common.bash"

run_outbreak() {  # run_outbreak STEM
  env -u DISPLAY "$build/simulations/outbreak" -o "$1" > "$1.txt" 2> "$1-err.txt" ||
    fail "outbreak -o $1 ended with status $?"
}
run_outbreak first
run_outbreak second

grep -qxF "$charts_skipped" first.txt || fail "no-display message"
grep -q "^Length = " first.txt || fail "log length line"

header=$(head -n1 first-log.csv)
[ "$header" = "Day,Healthy,Latent,Carrier,Sick,Critical,Recovered,Dormant,Dead" ] ||
  fail "log header: $header"
[ -n "$(tail -c1 first-log.csv)" ] || fail "log file ends with a line end"
# Every row's counts sum to the population; days run from newest to oldest.
awk -F, 'NR > 1 {
  s = 0; for (i = 2; i <= 9; i++) s += $i
  if (NF != 9 || s != 1000) { print "row " NR ": " $0; bad = 1 }
  if (NR > 2 && $1 + 0 > prev + 0) { print "row " NR " is older than the next"; bad = 1 }
  prev = $1
} END { exit bad }' first-log.csv || fail "log rows"
[ "$(tail -n1 first-log.csv | cut -d, -f1)" = "0." ] || fail "oldest row is day 0."

[ "$(head -n1 first-pop.csv)" = \
  "Id,Age,Gender,Location,State,Viral Load,Vital Threshold,Contacts,Expected Trans.,Transmissions,Infections,Isolated" ] ||
  fail "population header"
[ "$(awk -F, 'NR > 1 && NF == 12' first-pop.csv | wc -l)" -eq 1000 ] || fail "1000 rows of 12 columns"
[ "$(wc -l < first-pop.csv)" -eq 1000 ] || fail "no line end after the last row"

cmp first-log.csv second-log.csv || fail "same seed, different log"
cmp first-pop.csv second-pop.csv || fail "same seed, different population"
echo "ok"
