# Helpers shared by the end-to-end scripts: each runs a built program in a fresh
# directory with a fresh HOME, drives its window with xdotool and reads the
# engine's own screenshots.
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
cd "$work"

fail() { echo "FAIL: $*"; exit 1; }

# What a batch run without a display says instead of showing its charts. A build
# without the window (RIZUZE_VIEWS=0, set by the test registration) says so instead.
if [ "${RIZUZE_VIEWS:-1}" = 0 ]; then
  charts_skipped="This program was built without the window: the charts are not shown."
else
  charts_skipped="No display found (DISPLAY is not set): the charts are not shown."
fi

# Window tests skip (status 77) without an X server; the test command runs them
# under a virtual one.
need_display() {
  if [ -z "${DISPLAY:-}" ]; then
    echo "no X display: skipped (the test command runs this under xvfb-run)"
    exit 77
  fi
}

probe() { "$build/tests/bmp_probe" "$@"; }

# Waits until the program has opened its N-th window (the engine reports each one
# with "gl_init OK"), then prints that window's id. Window ids can repeat across
# windows, so the count of openings is what tells a new window from an old one.
window_number() {  # window_number N
  local n=$1 id
  for _ in $(seq 1 300); do
    if [ "$(grep -c "^gl_init OK" out.txt 2>/dev/null || true)" -ge "$n" ]; then
      id=$(xdotool search --name "Rudazu - SDL Window" 2>/dev/null | tail -n 1 || true)
      if [ -n "$id" ]; then echo "$id"; return 0; fi
    fi
    sleep 0.1
  done
  echo "FAIL: window $n never appeared" >&2
  return 1
}

key() {  # key WINDOW KEYS...
  local wid=$1; shift
  xdotool mousemove --window "$wid" 60 60 || true
  xdotool key "$@"
}

wait_for_text() {  # wait_for_text FILE TEXT
  for _ in $(seq 1 300); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "\"$2\" never appeared in $1"
}

wait_exit() {  # wait_exit PID: the program's exit status must be 0
  local status=0
  for _ in $(seq 1 300); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  wait "$1" || status=$?
  [ "$status" -eq 0 ] || fail "program ended with status $status"
}

at_least() {  # at_least VALUE MINIMUM WHAT
  [ "$1" -ge "$2" ] || fail "$3: $1 < $2"
}
