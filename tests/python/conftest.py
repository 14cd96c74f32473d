import os
import pathlib
import sys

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
