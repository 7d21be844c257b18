# Ctrl-C during a batch run stops it between two steps: the interruption line, the
# report and the grid size follow, and the program ends normally.
source "$(dirname "$0")/common.bash"

# The run writes its traces into a pipe that is read only up to the start of the run:
# once the pipe is full the program waits in the middle of the run, where the signal
# reaches it.
mkfifo trace
env -u DISPLAY "$build/simulations/outbreak" -d > trace 2> err.txt &
pid=$!
exec 3< trace
while IFS= read -r line <&3; do
  echo "$line" >> out.txt
  [ "$line" = "Starting a new simulation." ] && break
done
kill -INT "$pid"
cat <&3 >> out.txt
exec 3<&-
wait_exit "$pid"
no_temp_dir_left "after Ctrl-C"

line=$(grep "^Interrupted by user at t=" out.txt) || fail "interruption line"
t=${line#Interrupted by user at t=}
[ "$t" -lt 100000 ] || fail "the run was not interrupted before its end (t=$t)"
sed -n '/^Interrupted by user/,$p' out.txt | grep -q "Population = 1000" || fail "report after it"
grep -q "^Grid size: 51 x 51" out.txt || fail "grid size"
echo "ok"
