# The experiment's memory does not grow with its replicates: 60 replicates of 100,000
# days each send 6 MB of daily counts apiece, more in all than the address space the
# program is given here, and the summary is still made from every one of them.
source "$(dirname "$0")/common.bash"
experiment="$build/simulations/experiment"
unset DISPLAY
# AddressSanitizer reserves terabytes of address space at start: no limit can be set.
if grep -q __asan_init "$experiment"; then
  echo "built with AddressSanitizer: skipped"
  exit 77
fi

status=0
(ulimit -v 300000; exec "$experiment" --set persons=1 --set days=100000 --replicates 60 --seed 1 \
  --jobs 2 --quiet --no-figures --out long) 2> err.txt || status=$?
[ "$status" -eq 0 ] || fail "status $status: $(cat err.txt)"
[ "$(wc -l < long/runs.csv)" -eq 61 ] || fail "runs.csv: $(wc -l < long/runs.csv) lines"
[ "$(wc -l < long/summary.csv)" -eq $((100001 * 8 + 1)) ] || fail "summary.csv: $(wc -l < long/summary.csv) lines"
awk -F, 'NR > 1 && $9 != 60 { exit 1 }' long/summary.csv || fail "a day without every replicate"
echo "ok"
