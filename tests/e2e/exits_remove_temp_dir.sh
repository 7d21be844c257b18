# Every way out of a program removes the engine's temporary directory: a normal end,
# 'q', Ctrl-C, SIGTERM and SIGHUP (during a batch run, with a chart open, in the live
# world) and a fatal error. The ending signals give the usual status, 128 + the signal.
source "$(dirname "$0")/common.bash"
need_display
outbreak=$build/simulations/outbreak

expect_status() {  # expect_status WHAT STATUS EXPECTED
  [ "$2" -eq "$3" ] || fail "$1: status $2, not $3"
  no_temp_dir_left "$1"
}

# A batch run paused in its middle: its debug trace fills a pipe that is read only up to
# the start of the run.
start_batch() {
  rm -f trace
  mkfifo trace
  env -u DISPLAY "$outbreak" -d > trace 2> err.txt &
  pid=$!
  exec 3< trace
  while IFS= read -r line <&3; do
    [ "$line" = "Starting a new simulation." ] && break
  done
}
end_batch() {
  cat <&3 > out.txt
  exec 3<&-
}

# A program with its window open: the frame loop has drawn (and flushed) a frame.
start_windowed() {  # start_windowed PROGRAM ARGS...
  rm -f out.txt
  "$@" > out.txt 2> err.txt &
  pid=$!
  window_number 1 > /dev/null
}

status=0
env -u DISPLAY "$outbreak" > out.txt 2> err.txt || status=$?
expect_status "normal end" "$status" 0

for sig in TERM HUP; do
  start_batch
  kill -s "$sig" "$pid"
  end_batch
  wait_status "$pid"
  expect_status "SIG$sig during a batch run" "$status" $((128 + $(kill -l "$sig")))
done

for sig in TERM HUP INT; do
  start_windowed "$outbreak"
  kill -s "$sig" "$pid"
  wait_status "$pid"
  if [ "$sig" = INT ]; then
    expect_status "Ctrl-C with a chart open" "$status" 0
    grep -qx "Interruption:-6" err.txt || fail "interruption line"
  else
    expect_status "SIG$sig with a chart open" "$status" $((128 + $(kill -l "$sig")))
  fi
done

start_windowed "$build/simulations/rizuze"
kill -s INT "$pid"
wait_status "$pid"
expect_status "Ctrl-C in the live world" "$status" 0
[ "$(cat err.txt)" = $'\nInterruption:-6' ] || fail "Ctrl-C in the live world: $(cat err.txt)"
start_windowed "$build/simulations/rizuze"
kill -s TERM "$pid"
wait_status "$pid"
expect_status "SIGTERM in the live world" "$status" 143

# Fatal errors: no folder for the files, and files beyond the size limit (16 KiB: the
# program's output fits, its log does not). The program says why and ends with status 1.
status=0
env -u DISPLAY "$outbreak" -o nodir/out > out.txt 2> err.txt || status=$?
expect_status "missing folder" "$status" 1
grep -q "No such file or directory" err.txt || fail "missing folder: $(cat err.txt)"
status=0
(ulimit -f 16 && exec env -u DISPLAY "$outbreak" -o big > out.txt 2> err.txt) || status=$?
expect_status "file-size limit" "$status" 1
grep -q "File too large" err.txt || fail "file-size limit: $(cat err.txt)"
echo "ok"
