# A window destroyed by another program ends the program with one plain line and
# status 1: in the live world, whose frames run on, and on a chart, which waits for
# events. The temporary directory goes too.
source "$(dirname "$0")/common.bash"
need_display

for program in rizuze outbreak; do
  "$build/simulations/$program" > out.txt 2> err.txt &
  pid=$!
  wid=$(window_number 1)
  xdotool windowclose "$wid"
  wait_status "$pid"
  [ "$status" -eq 1 ] || fail "$program: status $status"
  [ "$(cat err.txt)" = "The window was closed from outside." ] ||
    fail "$program: standard error: $(cat err.txt)"
  no_temp_dir_left "$program"
done
echo "ok"
