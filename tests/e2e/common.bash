# Helpers shared by the end-to-end scripts: each runs a built program in a fresh
# directory with a fresh HOME and TMPDIR, drives its window with xdotool on the X server
# that the test command starts for the script alone, and reads the engine's own
# screenshots. Each step waits for the effect of the one before: no fixed delays.
set -euo pipefail
build=$(cd "$1" && pwd)
# In the sanitizer build the programs still stop at the first memory error, but their
# leak check is left to the unit tests: SDL unloads the GL driver when a window
# closes, and the allocations the driver keeps can then no longer be told apart.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
work=$(mktemp -d)
cleanup() {
  local status=$?
  jobs -p | xargs -r kill 2>/dev/null || true
  if [ $status -ne 0 ] && [ -d "$work" ]; then
    for f in "$work"/*.txt; do [ -f "$f" ] && { echo "--- $f"; tail -n 40 "$f"; }; done
  fi
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work
export RIZUZE_SEED=${RIZUZE_SEED:-7}
# The engine makes its temporary directory here, where the scripts can see what is left.
export TMPDIR=$work/tmp
mkdir "$TMPDIR"
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

# What a batch run without a display says instead of showing its charts. A build
# without the window (RIZUZE_VIEWS=0, set by the test registration) says so instead.
if [ "${RIZUZE_VIEWS:-1}" = 0 ]; then
  charts_skipped="This program was built without the window: the charts are not shown."
else
  charts_skipped="No display found (DISPLAY is not set): the charts are not shown."
fi

# Window tests skip (status 77) without an X server; the test command gives each
# script a virtual one.
need_display() {
  if [ -z "${DISPLAY:-}" ]; then
    echo "no X display: skipped (the test command runs this on a virtual X server)"
    exit 77
  fi
}

probe() { "$build/tests/bmp_probe" "$@"; }

# Waits (at most 60 s, which nothing comes near) for a condition given as a command.
wait_for() {  # wait_for WHAT COMMAND...
  local what=$1; shift
  for _ in $(seq 1 600); do
    "$@" && return 0
    sleep 0.1
  done
  fail "$what never happened"
}

has_text() { grep -qF -- "$2" "$1" 2>/dev/null; }
count_at_least() { [ "$(grep -c -- "$2" "$1" 2>/dev/null || true)" -ge "$3" ]; }

wait_for_text() {  # wait_for_text FILE TEXT
  wait_for "\"$2\" in $1" has_text "$1" "$2"
}

# Waits until the program has opened its N-th window (the engine writes "gl_init OK"
# in out.txt for each) and the X server shows it, then prints its id. Window ids can
# repeat across windows, so the count of openings is what tells a new window from an
# old one; the engine has shut the old one down before it opens the next.
window_number() {  # window_number N
  wait_for "window $1" count_at_least out.txt "^gl_init OK" "$1"
  local ids
  ids=$(timeout 60 xdotool search --sync --onlyvisible --name "Rudazu - SDL Window") ||
    fail "window $1 is not shown"
  [ "$(echo "$ids" | wc -l)" -eq 1 ] || fail "more than one window: $ids"
  echo "$ids"
}

# Types keys into a window: the pointer is moved into it first, as the X server gives
# the keyboard to the window under the pointer.
key() {  # key WINDOW KEYS...
  local wid=$1; shift
  xdotool mousemove --window "$wid" 60 60
  xdotool key "$@"
}

# Waits for the program to end and leaves its exit status (128 + N after signal N) in
# $status.
wait_status() {  # wait_status PID
  status=0
  wait "$1" || status=$?
}

wait_exit() {  # wait_exit PID: the program's exit status must be 0
  wait_status "$1"
  [ "$status" -eq 0 ] || fail "program ended with status $status"
}

# The engine's temporary directory must be gone once the program has ended.
no_temp_dir_left() {  # no_temp_dir_left WHAT
  local left
  left=$(find "$TMPDIR" -maxdepth 1 -name 'rudazu*')
  [ -z "$left" ] || fail "$1: temporary directory left behind: $left"
}

at_least() {  # at_least VALUE MINIMUM WHAT
  [ "$1" -ge "$2" ] || fail "$3: $1 < $2"
}
