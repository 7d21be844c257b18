# Ctrl-C during a batch run stops it between two steps: the interruption line, the
# report and the grid size follow, and the program ends normally.
source "$(dirname "$0")/common.bash"

# The run writes its traces into a pipe that nobody reads yet: once the pipe is
# full the program waits in the middle of the run, where the signal reaches it.
mkfifo trace
env -u DISPLAY "$build/simulations/outbreak" -d > trace 2> err.txt &
pid=$!
exec 3< trace
sleep 1
kill -INT "$pid"
cat <&3 > out.txt
exec 3<&-
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "status $status"

line=$(grep "^Interrupted by user at t=" out.txt) || fail "interruption line"
t=${line#Interrupted by user at t=}
[ "$t" -lt 100000 ] || fail "the run was not interrupted before its end (t=$t)"
sed -n '/^Interrupted by user/,$p' out.txt | grep -q "Population = 1000" || fail "report after it"
grep -q "^Grid size: 51 x 51" out.txt || fail "grid size"
echo "ok"
