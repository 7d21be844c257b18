# The output folder: an experiment replaces only what an earlier experiment wrote, and
# never a file of the user's, with or without --force; and one folder takes one run at
# a time.
source "$(dirname "$0")/common.bash"
experiment="$build/simulations/experiment"
unset DISPLAY
tiny=(--set persons=20 --set days=3 --replicates 1 --seed 1 --quiet --no-figures)

# The user's own files, which no run may touch.
users_files() {  # users_files DIR
  mkdir -p "$1/figures" "$1/set-up" "$1/set-1"
  echo p > "$1/figures/my-plot.png"
  echo t > "$1/set-up/notes.txt"
  echo x > "$1/set-aside.txt"
  echo n > "$1/set-1/notes.txt"
}
users_files_kept() {  # users_files_kept DIR
  [ "$(cat "$1/figures/my-plot.png")" = p ] && [ "$(cat "$1/set-up/notes.txt")" = t ] &&
    [ "$(cat "$1/set-aside.txt")" = x ] && [ "$(cat "$1/set-1/notes.txt")" = n ]
}

# A folder with the user's files only: nothing to replace, so the run goes ahead.
users_files plain
"$experiment" --out plain "${tiny[@]}" || fail "a folder of the user's files: status $?"
users_files_kept plain || fail "the user's files were touched"
[ "$(wc -l < plain/runs.csv)" -eq 2 ] || fail "no results beside the user's files"

# An earlier experiment (two sets, figures, a temporary file of a stopped summary)
# beside the user's files: refused without --force; with it, only the experiment's
# files go, and the message names what was left alone.
"$experiment" --out earlier --set persons=20 --set days=3 --sweep range=5,6 --replicates 2 \
  --seed 1 --quiet || fail "earlier experiment: status $?"
users_files earlier
echo half > earlier/.summary.csv.tmp-abc123
status=0
"$experiment" --out earlier "${tiny[@]}" 2> refused.txt || status=$?
[ "$status" -eq 2 ] && grep -qF "earlier holds an earlier experiment: use --force" refused.txt ||
  fail "earlier experiment without --force: status $status, $(cat refused.txt)"
"$experiment" --out earlier "${tiny[@]}" --force > forced.txt || fail "--force: status $?"
users_files_kept earlier || fail "--force removed the user's files"
grep -qF "Left alone in earlier/ (not written by an experiment): figures/my-plot.png, set-1/notes.txt, set-aside.txt, set-up/" forced.txt ||
  fail "--force message: $(cat forced.txt)"
[ ! -e earlier/set-2 ] && [ ! -e earlier/figures/sweep-infected.png ] &&
  [ ! -e earlier/figures/set-1-states.png ] && [ ! -e earlier/set-1/rep-2-log.csv ] &&
  [ -z "$(find earlier -name '.*.tmp-*')" ] || fail "--force left the earlier experiment's files: $(find earlier)"
[ "$(wc -l < earlier/runs.csv)" -eq 2 ] || fail "--force: the new tables"

# Files of an experiment's names that no manifest accounts for are refused even with
# --force, and stay as they were.
# folder | what to make in it | expected message
cases=(
  "tables|echo mine > tables/runs.csv|tables holds runs.csv with no experiment's manifest"
  "logs|mkdir -p logs/set-1 && echo mine > logs/set-1/rep-1-log.csv|logs holds set-1/rep-1-log.csv with no experiment's manifest"
  "other|echo '{\"mine\": 1}' > other/manifest.json|other/manifest.json is not an experiment's manifest"
  "broken|echo '{' > broken/manifest.json|broken/manifest.json is not an experiment's manifest"
  "blocked|echo mine > blocked/set-1|blocked holds set-1, where the experiment writes its own files"
)
for c in "${cases[@]}"; do
  IFS='|' read -r dir make message <<< "$c"
  mkdir "$dir"
  eval "$make"
  before=$(find "$dir" -type f -exec md5sum {} + | sort)
  for force in "" --force; do
    status=0
    "$experiment" --out "$dir" "${tiny[@]}" $force 2> "$dir.txt" || status=$?
    [ "$status" -eq 2 ] || fail "$dir $force: status $status, expected 2"
    grep -qF -- "experiment: $message" "$dir.txt" || fail "$dir $force: $(cat "$dir.txt")"
    [ "$(find "$dir" -type f -exec md5sum {} + | sort)" = "$before" ] || fail "$dir $force: files changed"
  done
done

# One run per folder: a second run, with or without --force, is refused at once while
# the first holds the folder (stopped, so that it surely does), and the first ends
# complete with its own files only.
"$experiment" --out held --set persons=3000 --set days=100 --replicates 8 --seed 2 --jobs 1 \
  --quiet --no-figures 2> first.txt &
first=$!
wait_for "the first run's manifest" test -e held/manifest.json
kill -STOP "$first"
for force in "" --force; do
  status=0
  "$experiment" --out held "${tiny[@]}" $force 2> second.txt || status=$?
  [ "$status" -eq 2 ] || fail "second run $force: status $status, expected 2"
  grep -qF "experiment: held is in use by another experiment that runs now" second.txt ||
    fail "second run $force: $(cat second.txt)"
done
kill -CONT "$first"
wait "$first" || fail "the first run: status $?, $(cat first.txt)"
/usr/bin/python3 - held <<'PY' || fail "the first run's folder is mixed"
import json, os, sys
d = sys.argv[1]
m = json.load(open(f"{d}/manifest.json"))
assert m["complete"] is True and len(m["runs"]) == 8, m
assert sorted(os.listdir(f"{d}/set-1")) == sorted(f"rep-{k}-{w}.csv" for k in range(1, 9) for w in ("log", "pop"))
assert len(open(f"{d}/runs.csv").read().splitlines()) == 9
PY
echo "ok"
