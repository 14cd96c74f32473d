"""The main job's example runs against the simulated camera and writes its files."""

import pathlib
import runpy
import subprocess
import sys

import pytest

import zastpy

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "main_job.py"


def test_the_example_connects_colorizes_and_saves(tmp_path):
    done = subprocess.run([sys.executable, str(EXAMPLE), "--output", str(tmp_path)], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert "MAIN_FIRMWARE_VERSION = 3.1.13" in lines
    assert "PALETTE_INDEX_CURRENT = 2" in lines
    assert "firmware updated from firmware.ukor, camera in main: True" in lines
    assert lines[-1] == "done"
    header = b"P6\n640 480\n255\n"
    frame = (tmp_path / "frame.ppm").read_bytes()
    assert frame.startswith(header) and len(frame) == len(header) + 640 * 480 * 3
    assert len((tmp_path / "palette.pal").read_text().splitlines()) == 256
    captured = zastpy.Image.load(str(tmp_path / "capture.mab"))
    assert (captured.getWidth(), captured.getHeight()) == (640, 480)
    assert f"captured 640 x 480 image saved to {tmp_path / 'capture.mab'}" in lines


def test_the_examples_frame_refuses_a_bad_state_with_an_exception():
    example = runpy.run_path(str(EXAMPLE))

    class ShortCapture:
        def getData(self):
            return [0] * 5

        def getWidth(self):
            return 640

        def getHeight(self):
            return 480

    with pytest.raises(RuntimeError, match="^Invalid image data size!$"):
        example["image_data_of"](ShortCapture())
