# The script in batch: 100 simulated days, the report, then the chart of infected
# persons, whose curve colour must show; 'q' closes it and the chart of all states.
source "$(dirname "$0")/common.bash"
need_display

"$build/simulations/outbreak" > out.txt 2> err.txt &
pid=$!
wid=$(window_number 1)
key "$wid" ctrl+s
wait_for_text out.txt "Screenshot saved to [rudazu.bmp]."
key "$wid" q
all=$(window_number 2)
key "$all" q
wait_exit "$pid"
no_temp_dir_left "after q"

grep -q "Starting a new simulation." out.txt || fail "start line"
grep -q "Grid size: 51 x 51" out.txt || fail "grid size line"
grep -q "^Machine time = " out.txt || fail "machine time line"
# The infected curve is drawn in (0.83, 0.42, 0.19).
at_least "$(probe rudazu.bmp 212 107 48 8)" 30 "infected curve pixels"
echo "ok"
