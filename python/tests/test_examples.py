"""The examples run to their end (shortened), as a reader would run them."""

import os
import subprocess
import sys

import pytest

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples")


@pytest.mark.parametrize("script,args", [
    ("tsp.py", ["--cities", "12", "--generations", "60"]),
    ("minimise.py", ["--generations", "5"]),
])
def test_example_runs(script, args, tmp_path):
    if script == "minimise.py":
        try:
            import matplotlib  # noqa: F401
            args = args + ["--plot", str(tmp_path / "plot.png")]
        except ImportError:
            pass
    done = subprocess.run([sys.executable, os.path.join(EXAMPLES, script), *args],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    if "--plot" in args:
        assert (tmp_path / "plot.png").stat().st_size > 0
