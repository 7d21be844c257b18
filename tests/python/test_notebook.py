import json
import os
import pathlib
import subprocess
import sys

NOTEBOOK = pathlib.Path(__file__).resolve().parents[2] / "docs" / "outbreak.ipynb"


def test_the_example_notebook_runs_headless(tmp_path):
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    subprocess.run(
        [sys.executable, "-m", "jupyter", "nbconvert", "--to", "notebook", "--execute",
         "--ExecutePreprocessor.timeout=600", "--output-dir", str(tmp_path), str(NOTEBOOK)],
        env=env, check=True, capture_output=True, timeout=900)
    cells = json.loads((tmp_path / "outbreak.ipynb").read_text())["cells"]
    code = [c for c in cells if c["cell_type"] == "code"]
    outputs = [o for c in code for o in c["outputs"]]
    assert all(o["output_type"] != "error" for o in outputs)
    # The driver's lines reached the notebook, and the figures show inline.
    printed = "".join("".join(o["text"]) for o in outputs if o["output_type"] == "stream")
    assert "Starting a new simulation." in printed and "Grid size: 51 x 51" in printed
    figures = [c for c in code if "figure(" in "".join(c["source"])]
    assert len(figures) == 3
    for c in figures:
        assert any("image/png" in o.get("data", {}) for o in c["outputs"]), c["source"]
