#!/usr/bin/python3
"""Colorization against its references on the same frames, in one run.

Usage: /usr/bin/python3 bench/colorize_compare.py <build folder>

Writes fixed-seed frames (PRE_IGC samples in a narrow 14-bit band, POST_IGC grey, POST_COLORING YUYV) at
640 x 480 and 1280 x 1024 into a temporary folder, runs build/bench/bench_colorization on them, times the
NumPy idiom on the same files, checks once that NumPy's pixels equal the project's, times the Python module's
calls (colorizeImageDataToBgra, convertYuyvToBgra, and a 1 x 1 frame for the cost of one call) and prints one table.
"""

import json
import os
import subprocess
import sys
import tempfile
import timeit

try:
    import numpy as np
except ImportError:
    print("NumPy is missing: install python3-numpy (apt-get install python3-numpy) and run again.")
    sys.exit(1)

SIZES = [(640, 480), (1280, 1024)]
REPEAT = 7


def palette32():
    i = np.arange(256, dtype=np.uint32)
    r, g, b = i, (3 * i) & 255, 255 - i
    return (np.uint32(255) << 24) | (r << 16) | (g << 8) | b


def write_frames(folder):
    rng = np.random.default_rng(20240611)
    frames = {}
    for width, height in SIZES:
        n = width * height
        mono14 = (8000 + rng.normal(0, 120, n)).clip(7000, 9000).astype(np.uint16)
        mono8 = rng.integers(0, 256, n, dtype=np.uint8)
        yuyv = rng.integers(16, 236, 2 * n, dtype=np.uint8)
        for kind, data in (("mono14", mono14), ("mono8", mono8), ("yuyv", yuyv)):
            data.astype(data.dtype.newbyteorder("<")).tofile(os.path.join(folder, f"{kind}_{width}x{height}.bin"))
            frames[(kind, width, height)] = data
    return frames


def numpy_mono8(frame8, pal, out):
    np.take(pal, frame8, out=out, mode="clip")


def numpy_mono14(frame16, pal, out):
    mn, mx = frame16.min(), frame16.max()
    idx = ((frame16 - mn).astype(np.float32) / np.float32(mx - mn) * np.float32(255)).astype(np.uint8)
    np.take(pal, idx, out=out, mode="clip")


def best_seconds(call):
    timer = timeit.Timer(call)
    loops, _ = timer.autorange()
    return min(timer.repeat(repeat=REPEAT, number=loops)) / loops


def python_calls(build, pal):
    """The module's colour calls over frames of the given kind and size, as functions without arguments."""
    sys.path.insert(0, os.path.join(build, "python"))
    import zastpy

    manager = zastpy.CoreManager()
    rgb = [[int(v >> 16) & 255, int(v >> 8) & 255, int(v) & 255] for v in pal]
    palette = zastpy.Palette("bench", rgb)
    types = {"mono14": zastpy.ImageDataType.PRE_IGC, "mono8": zastpy.ImageDataType.POST_IGC,
             "yuyv": zastpy.ImageDataType.POST_COLORING}

    def call(kind, data, width, height):
        image = zastpy.ImageData.__new__(zastpy.ImageData)
        image.__setstate__((types[kind], data.tobytes(), width, height))
        if kind == "yuyv":
            return lambda: manager.convertYuyvToBgra(image)
        return lambda: manager.colorizeImageDataToBgra(palette, image)

    return call


def run_project(build, folder):
    program = os.path.join(build, "bench", "bench_colorization")
    env = dict(os.environ, ZAST_COLORIZE_FRAMES=folder)
    output = subprocess.run([program, "--benchmark_format=json", "--benchmark_repetitions=3",
                             "--benchmark_report_aggregates_only=true"],
                            env=env, check=True, capture_output=True, text=True).stdout
    times = {}
    for row in json.loads(output)["benchmarks"]:
        if row.get("aggregate_name") != "median":
            continue
        name = row["run_name"]
        unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[row["time_unit"]]
        times[name] = row["real_time"] * unit
    return times


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    build = sys.argv[1]
    pal = palette32()
    python_call = python_calls(build, pal)
    with tempfile.TemporaryDirectory(prefix="colorize-") as folder:
        frames = write_frames(folder)
        project = run_project(build, folder)
        rows = []
        one = python_call("mono8", np.zeros(1, dtype=np.uint8), 1, 1)
        rows.append(("mono8 1x1", "Python call", best_seconds(one), ("Python call", best_seconds(one)), 1))
        for (kind, width, height), data in frames.items():
            n = width * height
            size = f"{width}x{height}"
            out = np.empty(n, dtype=np.uint32)
            if kind == "yuyv":
                reference = min(("swscale bicubic", project[f"swscale_bicubic/{kind}/{size}"]),
                                ("swscale point", project[f"swscale_point/{kind}/{size}"]), key=lambda r: r[1])
                others = [("swscale bicubic", project[f"swscale_bicubic/{kind}/{size}"]),
                          ("swscale point", project[f"swscale_point/{kind}/{size}"])]
            else:
                call = numpy_mono8 if kind == "mono8" else numpy_mono14
                call(data, pal, out)
                ours = np.fromfile(os.path.join(folder, f"result_{kind}_{size}.bin"), dtype="<u4")
                if not np.array_equal(ours, out):
                    print(f"{kind} {size}: NumPy's pixels differ from the project's in "
                          f"{int((ours != out).sum())} places")
                    return 1
                reference = ("NumPy", best_seconds(lambda: call(data, pal, out)))
                others = []
            for label, key in (("core", "core"), ("full call", "full"), ("lambda packer", "lambda"),
                               ("memcpy", "memcpy")):
                rows.append((f"{kind} {size}", label, project[f"{key}/{kind}/{size}"], reference, n))
            for name, seconds in others:
                rows.append((f"{kind} {size}", name, seconds, reference, n))
            rows.append((f"{kind} {size}", "Python call", best_seconds(python_call(kind, data, width, height)),
                         reference, n))

    print(f"{'frame':<18}{'project':<16}{'time ms':>9}{'Gpx/s':>8}   {'reference':<16}{'time ms':>9}"
          f"{'Gpx/s':>8}{'ratio':>8}")
    for frame, label, seconds, (ref_name, ref_seconds), n in rows:
        print(f"{frame:<18}{label:<16}{seconds * 1e3:>9.3f}{n / seconds / 1e9:>8.2f}   {ref_name:<16}"
              f"{ref_seconds * 1e3:>9.3f}{n / ref_seconds / 1e9:>8.2f}{ref_seconds / seconds:>8.2f}")
    print("ratio: the reference's time over the project's (above 1: the project is faster).")
    return 0


if __name__ == "__main__":
    sys.exit(main())
