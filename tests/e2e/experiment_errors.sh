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

# --help and --parameters answer and end well.
"$experiment" --help > help.txt || fail "--help status"
grep -q "Usage: experiment" help.txt || fail "--help text"
"$experiment" --parameters > parameters.txt || fail "--parameters status"
grep -q "^carrier_percent  *5  *\[0, 100\]  *percent of persons" parameters.txt || fail "--parameters table"
echo "ok"
