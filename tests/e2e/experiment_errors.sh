# Bad input to the experiment program: a message that names the file and line, or the
# option, and the key; exit status 2; and nothing written.
source "$(dirname "$0")/common.bash"
experiment="$build/simulations/experiment"

cat > unknown.toml <<'EOF'
persons = 100
carier_percent = 5
EOF
cat > type.toml <<'EOF'
days = "ten"
EOF
cat > range.toml <<'EOF'

alive_percent = 120
EOF
cat > empty.toml <<'EOF'
[sweep]
range = []
EOF
cat > syntax.toml <<'EOF'
persons = = 3
EOF
touch a-file
mkdir a-folder

# expected message | arguments
cases=(
  "unknown.toml:2: unknown parameter \"carier_percent\" (did you mean \"carrier_percent\"?)|unknown.toml"
  "type.toml:1: days must be a number (got \"ten\")|type.toml"
  "range.toml:2: alive_percent must be a number from 0 to 100 (got 120)|range.toml"
  "empty.toml:2: the sweep of range is empty|empty.toml"
  "syntax.toml:1:|syntax.toml"
  "missing.toml: No such file or directory|missing.toml"
  "a-folder: Is a directory|a-folder"
  "--sweep range=: the list of values is empty|--sweep range="
  "--set dt=0: dt must be a whole number from 1 to 100000000 (got 0)|--set dt=0"
  "persons is given by both --set and --sweep|--set persons=5 --sweep persons=1,2"
  "--replicates: Value 0 not in range|--replicates 0"
  "--jobs: Value 0 not in range|--jobs 0"
  "--threads: Value 0 not in range|--threads 0"
  "--threads: Value 1025 not in range|--threads 1025"
  "--seed -7: the seed must be an integer from 0 to 18446744073709551615|--seed -7"
  "--seed 7.5: the seed must be an integer|--seed 7.5"
  "--seed 18446744073709551616: the seed must be an integer|--seed 18446744073709551616"
  "cannot create the folder a-file/results: |--out a-file/results"
  "The following argument was not expected: extra.toml|unknown.toml extra.toml"
  "The following argument was not expected: --colour|--colour red"
)
for c in "${cases[@]}"; do
  message=${c%%|*}
  read -r -a args <<< "${c#*|}"
  status=0
  "$experiment" --out out --quiet "${args[@]}" > stdout.txt 2> stderr.txt || status=$?
  [ "$status" -eq 2 ] || fail "${args[*]}: status $status, expected 2"
  grep -qF -- "experiment: $message" stderr.txt || fail "${args[*]}: message was: $(cat stderr.txt)"
  [ ! -e out ] || fail "${args[*]}: the output folder was made"
  [ ! -s stdout.txt ] || fail "${args[*]}: wrote to standard output"
done

# A huge value is shown cut, with its length, in a message that stays short.
big=$(printf '7%.0s' $(seq 1 100000))
for args in "--set persons=$big" "--seed $big" "--set ${big}x=1" "--sweep persons=1,$big" "--set $big"; do
  status=0
  "$experiment" --out out --quiet $args > stdout.txt 2> stderr.txt || status=$?
  [ "$status" -eq 2 ] || fail "${args:0:12}...: status $status, expected 2"
  grep -q '\.\.\. (10000[0-9] characters)' stderr.txt && [ "$(wc -c < stderr.txt)" -lt 400 ] ||
    fail "${args:0:12}...: message of $(wc -c < stderr.txt) bytes: $(head -c 300 stderr.txt)"
done

# RIZUZE_SEED gives the base seed when --seed does not, strictly, as for the other
# programs; --seed wins over it.
small=(--set persons=50 --set days=3 --replicates 2 --no-figures --quiet)
RIZUZE_SEED=5 "$experiment" "${small[@]}" --out by-variable 2> variable.txt || fail "RIZUZE_SEED=5: status $?"
grep -q "^Base seed" variable.txt && fail "a base seed was drawn although RIZUZE_SEED gave one"
"$experiment" "${small[@]}" --out by-option --seed 5 || fail "--seed 5: status $?"
RIZUZE_SEED=6 "$experiment" "${small[@]}" --out option-wins --seed 5 || fail "--seed 5 with RIZUZE_SEED=6: status $?"
cmp by-variable/summary.csv by-option/summary.csv && cmp by-option/summary.csv option-wins/summary.csv ||
  fail "RIZUZE_SEED is not the base seed"
grep -q '"base_seed": 5,' by-variable/manifest.json || fail "manifest: $(grep base_seed by-variable/manifest.json)"
# A scenario's own seed is not overridden by the environment: the file repeats its run.
printf 'persons = 50\ndays = 3\n[experiment]\nseed = 9\n' > seeded.toml
RIZUZE_SEED=5 "$experiment" seeded.toml --replicates 2 --no-figures --quiet --out by-file ||
  fail "seeded.toml with RIZUZE_SEED=5: status $?"
grep -q '"base_seed": 9,' by-file/manifest.json || fail "manifest: $(grep base_seed by-file/manifest.json)"
status=0
RIZUZE_SEED=abc "$experiment" "${small[@]}" --out bad-variable 2> stderr.txt || status=$?
[ "$status" -eq 2 ] && grep -qF 'experiment: RIZUZE_SEED must be an integer from 0 to 18446744073709551615 (got "abc")' stderr.txt ||
  fail "RIZUZE_SEED=abc: status $status, $(cat stderr.txt)"
[ ! -e bad-variable ] || fail "RIZUZE_SEED=abc: the output folder was made"

# The output folder deleted during the run: the replicate that failed for it is
# reported, and then that the tables could not be written.
"$experiment" --set persons=300 --set days=20 --replicates 200 --seed 2 --jobs 1 --no-figures \
  --out gone > /dev/null 2> gone.txt &
pid=$!
wait_for "a finished replicate" count_at_least gone.txt " done in " 1
# The worker runs on while its parent is stopped: it is stopped too, so that it writes
# nothing into the folder while the folder is removed.
kill -STOP "$pid"
pkill -STOP -P "$pid" || true
rm -rf gone
[ ! -e gone ] || fail "folder deleted: it is still there"
pkill -CONT -P "$pid" || true
kill -CONT "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 1 ] || fail "folder deleted: status $status"
grep -q "^A replicate failed: set 1, replicate [0-9]* (seed [0-9]*): gone/set-1/rep-[0-9]*-...\.csv: No such file or directory$" gone.txt &&
  grep -qF "the tables could not be written (gone/runs.csv: No such file or directory)" gone.txt ||
  fail "folder deleted: $(tail -n 3 gone.txt)"

# A worker out of memory says which replicate, and what it was doing.
if ! grep -q __asan_init "$experiment"; then
  status=0
  (ulimit -v 1000000; exec "$experiment" --set persons=100000000 --replicates 1 --seed 1 --jobs 1 \
    --no-figures --quiet --out memory) 2> stderr.txt || status=$?
  [ "$status" -eq 1 ] || fail "out of memory: status $status"
  grep -q "^A replicate failed: set 1, replicate 1 (seed [0-9]*): out of memory while building its world (100000000 persons, 100 days)$" stderr.txt ||
    fail "out of memory: $(cat stderr.txt)"
fi

# --help and --parameters answer and end well.
"$experiment" --help > help.txt || fail "--help status"
grep -q "Usage: experiment" help.txt || fail "--help text"
grep -q "RIZUZE_SEED" help.txt || fail "--help does not say that RIZUZE_SEED gives the seed"
"$experiment" --parameters > parameters.txt || fail "--parameters status"
grep -q "^carrier_percent  *5  *\[0, 100\]  *percent of persons" parameters.txt || fail "--parameters table"
echo "ok"
