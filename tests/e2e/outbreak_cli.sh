# The script's command line: help exits 0, an unknown option or -o without a word
# exits 2 with the message and the usage on standard error.
source "$(dirname "$0")/common.bash"
prog=$build/simulations/outbreak

for flag in -help --help; do
  status=0
  env -u DISPLAY "$prog" "$flag" > help.txt 2> help-err.txt || status=$?
  [ "$status" -eq 0 ] || fail "$flag: status $status"
  grep -q "Usage:.*outbreak \[-l\] \[-o file\]" help.txt || fail "$flag: usage"
  grep -q -- "-o.*Dumps data in two files name-(log and pop).csv" help.txt || fail "$flag: -o line"
  grep -q -- "--help.* Display this list of options" help.txt || fail "$flag: --help line"
done

expect_error() {  # expect_error MESSAGE ARGS...
  local message=$1 status=0; shift
  env -u DISPLAY "$prog" "$@" > err-out.txt 2> err.txt || status=$?
  [ "$status" -eq 2 ] || fail "$*: status $status"
  grep -qF -- "$message" err.txt || fail "$*: message"
  grep -q "Usage:" err.txt || fail "$*: usage on standard error"
  [ ! -e out-log.csv ] || fail "$*: files written"
}
expect_error "outbreak: unknown option '-x'." -x
expect_error "outbreak: option '-o' needs an argument." -o

# A build without the window refuses -l before it runs anything.
if [ "${RIZUZE_VIEWS:-1}" = 0 ]; then
  status=0
  "$prog" -l -o live > live.txt 2> live-err.txt || status=$?
  [ "$status" -eq 2 ] || fail "-l without the window: status $status"
  grep -qF "$prog: -l opens the live view, and this program was built without the window" \
    live-err.txt || fail "-l without the window: $(cat live-err.txt)"
  ! grep -q "Starting" live.txt || fail "-l without the window: the run happened"
fi
echo "ok"
