# The script run live with a dump: the window runs a few simulated days, 'q' closes
# it, both CSV files are written, then the two chart windows open and close on 'q'.
source "$(dirname "$0")/common.bash"
need_display

"$build/simulations/outbreak" -l -o out > out.txt 2> err.txt &
pid=$!
wid=$(window_number 1)
# The frame loop reports its rate once a second: after four reports the live world has
# run three simulated days at least (one a second).
wait_for "four seconds of the live run" count_at_least out.txt " fps$" 4
key "$wid" q
wait_for_text out.txt "Length = "
[ -f out-log.csv ] || fail "out-log.csv missing"
[ -f out-pop.csv ] || fail "out-pop.csv missing"
head -n1 out-log.csv | grep -qx "Day,Healthy,Latent,Carrier,Sick,Critical,Recovered,Dormant,Dead" ||
  fail "log header"
[ "$(grep -c . out-pop.csv)" -eq 1001 ] || fail "population rows"

chart=$(window_number 2)
key "$chart" q
all=$(window_number 3)
key "$all" q
wait_exit "$pid"
no_temp_dir_left "after q"
echo "ok"
