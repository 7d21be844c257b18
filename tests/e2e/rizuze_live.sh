# The program: a live world of 1000 healthy persons; screenshot with ctrl+s; 'q'
# quits and the report is printed.
source "$(dirname "$0")/common.bash"
need_display

"$build/simulations/rizuze" > out.txt 2> err.txt &
pid=$!
wid=$(window_number 1)
key "$wid" ctrl+s
wait_for_text out.txt "Screenshot saved to [rudazu.bmp]."
key "$wid" q
wait_exit "$pid"
no_temp_dir_left "after q"

# The entry's greeting comes before anything of the model, followed by two empty lines.
grep -A2 -x "Press 'q' to quit" out.txt | tr '\n' '|' | grep -qx "Press 'q' to quit|||" ||
  fail "greeting and its two empty lines"
grep -q "Population = 1000 " out.txt || fail "report population"
grep -q "Healthy = 1000 " out.txt || fail "report healthy count"

# Background rectangle, healthy glyphs and the dark status line above the map.
at_least "$(probe rudazu.bmp 240 230 230 4)" 50000 "background pixels"
# A disc covers about 50 pixels of full colour here: about 1000 of them, some
# overlapping, give 30,000 to 90,000 such pixels.
healthy=$(probe rudazu.bmp 71 156 207 6)
at_least "$healthy" 30000 "healthy glyph pixels"
[ "$healthy" -le 90000 ] || fail "healthy glyph pixels: $healthy > 90000"
at_least "$(probe rudazu.bmp 0 0 0 90 10 8 330 40)" 40 "status line pixels"
echo "ok"
