"""The first example runs as `make example` runs it, and its figures agree with each other."""
import pathlib
import subprocess
import sys

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "example.py"


def test_example_runs_and_its_results_agree():
    out = subprocess.run([sys.executable, str(EXAMPLE)], capture_output=True, text=True,
                         timeout=120)
    assert out.returncode == 0, out.stderr
    lines = {line.split(":", 1)[0]: line for line in out.stdout.splitlines()}
    assert "same edges: True" in lines["GraphML round trip"]
    assert "symmetric: True" in lines["adjacency matrix"]
    total = lines["adjacency matrix"].rsplit("total weight:", 1)[1].split("==")
    assert float(total[0]) == float(total[1])
    assert lines["caught PlexanthNoPath"]
    assert "max flow s -> t: 5" in out.stdout
