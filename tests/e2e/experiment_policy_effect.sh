# What the shipped intervention scenarios do in the sparse world they share: over the
# same 10 replicate seeds, isolation with tracing, vaccination and distancing each
# lower the mean attack rate of the scenario without them.
source "$(dirname "$0")/common.bash"
experiment="$build/simulations/experiment"
scenarios=$(cd "$(dirname "$0")/../../scenarios" && pwd)
unset DISPLAY

for s in sparse isolation_tracing vaccination_oldest distancing_threshold; do
  "$experiment" "$scenarios/$s.toml" --jobs 2 --no-figures --quiet --out "$s" ||
    fail "$s: status $?"
done
/usr/bin/python3 - <<'PY' || fail "a policy did not lower the attack rate"
import pandas as pd
base = pd.read_csv("sparse/runs.csv")
assert len(base) == 10
# The sparse world does not saturate: a policy has persons left to spare.
assert 0.3 < base["attack_rate"].mean() < 0.95, base["attack_rate"].mean()
for s in ["isolation_tracing", "vaccination_oldest", "distancing_threshold"]:
    runs = pd.read_csv(f"{s}/runs.csv")
    assert runs["seed"].tolist() == base["seed"].tolist()
    print(f"{s}: mean attack rate {runs['attack_rate'].mean():.3f} "
          f"against {base['attack_rate'].mean():.3f}")
    assert runs["attack_rate"].mean() < base["attack_rate"].mean() - 0.05, s
PY
