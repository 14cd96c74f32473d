"""Runs test code in a child interpreter with the modules of this build, so that a crash or a hang fails a case
instead of the run."""

import os
import pathlib
import subprocess
import sys
import textwrap

import zastpy
import zastpy_testing as testing

SIM_DIR = pathlib.Path(__file__).resolve().parents[1] / "sim"

# What every child script starts with.
IMPORTS = """
import copy, pickle, sys
sys.path.insert(0, {sim!r})
import zastpy, zastpy_testing as testing
from zastpy import *
"""


def run_child(tmp_path, *parts):
    """Runs the imports, then each part dedented, in tmp_path; the child must end with exit status 0. Gives what it
    printed."""
    script = IMPORTS.format(sim=str(SIM_DIR)) + "".join(textwrap.dedent(part) for part in parts)
    paths = [os.path.dirname(zastpy.__file__), os.path.dirname(testing.__file__)]
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(paths))
    done = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, env=env, capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, f"exit {done.returncode}: {done.stderr.strip()[-2000:]}"
    return done.stdout
