import os
import pathlib
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
MODULE_DIR = pathlib.Path(os.environ.get("ZASTPY_MODULE_DIR", ROOT / "build" / "python")).resolve()
# The test-only module zastpy_testing lands in the build folder's tests/python.
TESTING_DIR = MODULE_DIR.parent / "tests" / "python"

# Test the module of this build, never an installed copy.
sys.path.insert(0, str(TESTING_DIR))
sys.path.insert(0, str(MODULE_DIR))
os.environ["PYTHONPATH"] = os.pathsep.join(
    [str(MODULE_DIR)] + [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p]
)


@pytest.fixture
def unreadable(tmp_path):
    """Makes a file of the given name in tmp_path whose reads fail: one without read permission or, for root, whom
    permissions do not stop, a link to the process's own memory, whose start cannot be read."""
    def make(name):
        path = tmp_path / name
        if os.geteuid() == 0:
            path.symlink_to("/proc/self/mem")
        else:
            path.write_text("1;2;3\n" * 256)
            path.chmod(0)
        return path
    return make


# Caps the child's address space at what it has after the import plus 256 MB, so that a read without bound fails
# there instead of taking the machine's memory, and reports the growth of its peak resident memory.
CAPPED_PRELUDE = """
import resource
import zastpy_testing as testing
from zastpy import Image, Palette

def address_space():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024

resource.setrlimit(resource.RLIMIT_AS, (address_space() + (256 << 20), resource.getrlimit(resource.RLIMIT_AS)[1]))
"""

CAPPED_CALL = """
start = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
try:
    {call}
    print("no error")
except Exception as error:
    print(type(error).__name__, error)
print((resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - start) // 1024)
"""


@pytest.fixture
def run_capped(tmp_path):
    """Runs set-up code, one call and tear-down code in a child in tmp_path under a capped address space; returns the
    error the call raised (its type and message, or "no error") and the growth of the child's peak memory in MB."""
    def run(setup, call, teardown=""):
        script = CAPPED_PRELUDE + setup + CAPPED_CALL.format(call=call) + teardown
        env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(TESTING_DIR), os.environ["PYTHONPATH"]]))
        done = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, env=env, capture_output=True, text=True,
                              timeout=300)
        assert done.returncode == 0, f"exit {done.returncode}: {done.stderr.strip()[-2000:]}"
        error, growth = done.stdout.strip().splitlines()[-2:]
        return error, int(growth)
    return run


# Writes `head` to the pipe endless.csv, then the line the expression `line` gives for i = 0, 1, 2 ..., from a
# process of its own (a load keeps the interpreter lock), until the reader stops and the pipe breaks.
ENDLESS_FEED = """
import itertools, os
pipe = os.open("endless.csv", os.O_WRONLY)
try:
    os.write(pipe, {head!r})
    for i in itertools.count():
        os.write(pipe, ({line}).encode())
except BrokenPipeError:
    pass
"""
ENDLESS_SETUP = """
import os, subprocess, sys
os.mkfifo("endless.csv")
feed = subprocess.Popen([sys.executable, "-c", {feed!r}])
"""


@pytest.fixture
def endless_csv():
    """Set-up and tear-down code for run_capped that make endless.csv in its folder a pipe without end: `head`,
    then the lines of the expression `line` of i for i = 0, 1, 2 ..."""
    def make(line, head=""):
        return ENDLESS_SETUP.format(feed=ENDLESS_FEED.format(head=head.encode(), line=line)), "feed.wait()\n"
    return make
