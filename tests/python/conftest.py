import os
import pathlib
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
