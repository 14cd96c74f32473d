import os
import pathlib
import subprocess
import sys

import zastpy

ROOT = pathlib.Path(__file__).resolve().parents[2]
MODULE_DIR = pathlib.Path(os.environ.get("ZASTPY_MODULE_DIR", ROOT / "build" / "python")).resolve()


def test_module_is_the_one_just_built():
    assert pathlib.Path(zastpy.__file__).resolve().parent == MODULE_DIR


def test_version():
    assert zastpy.__version__ == "1.10.0-272"


def test_import_writes_nothing(tmp_path):
    result = subprocess.run(
        [sys.executable, "-c", "import zastpy"], cwd=tmp_path, capture_output=True, text=True, check=True
    )
    assert result.stdout == ""
    assert result.stderr == ""
    assert list(tmp_path.iterdir()) == []


def test_main_job_example_prints_version():
    result = subprocess.run(
        [sys.executable, str(ROOT / "examples" / "main_job.py")], capture_output=True, text=True, timeout=300
    )
    assert result.returncode == 0, result.stderr
    assert "1.10.0-272" in result.stdout
