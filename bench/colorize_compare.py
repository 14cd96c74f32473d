#!/usr/bin/python3
"""The Python colour calls against NumPy and OpenCV doing the same mapping, and against the C++ library, in one run.

Usage: /usr/bin/python3 bench/colorize_compare.py <build folder>
       (pin it to one core for comparable figures: taskset -c 3 /usr/bin/python3 bench/colorize_compare.py build)

Writes fixed-seed frames (PRE_IGC samples in a narrow 14-bit band, POST_IGC grey, POST_COLORING YUYV) at
640 x 480 and 1280 x 1024 into a temporary folder and times, on the same frames and within one run:
- the module's calls colorizeImageDataToBgra and convertYuyvToBgra (bytes B, G, R, A per pixel);
- several NumPy formulations of the same mapping, each into an array kept between calls, of which the fastest is
  the reference (the table names it);
- OpenCV (cv2.LUT, cv2.cvtColor) on one thread, when Debian's python3-opencv is installed (it is not part of the
  project's set-up; without it those rows are left out, and the script says so);
- build/bench/bench_colorization on the same files: getColorData (a thread per call, as the C++ interface has
  it), the computation alone into a vector and into kept memory, a copy of the input and output bytes, and
  swscale for YUYV.
Every NumPy and OpenCV result is checked against the module's bytes first, apart from OpenCV's YUYV conversion,
whose fixed-point formula is not the module's: its difference is printed. Times are medians of interleaved
rounds. Needs Debian's python3-numpy.
"""

import json
import os
import subprocess
import sys
import tempfile
import time

try:
    import numpy as np
except ImportError:
    print("NumPy is missing: install python3-numpy (apt-get install python3-numpy) and run again.")
    sys.exit(1)

try:
    import cv2
except ImportError:
    cv2 = None

SIZES = [(640, 480), (1280, 1024)]
ROUNDS = 7          # interleaved rounds per frame; the median is kept
ROUND_SECONDS = 0.02  # each timing of one round lasts about this long
TYPES = {"mono14": "PRE_IGC", "mono8": "POST_IGC", "yuyv": "POST_COLORING"}


def palette32():
    """The bench palette as BGRA pixels: entry i = (i, 3i mod 256, 255 - i), alpha 255."""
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


# ---- NumPy: each formulation returns a function of no arguments whose result is the pixel array.

def numpy_mono8(frame, pal, width, height):
    out = np.empty(frame.size, dtype=np.uint32)
    return {
        "np.take(lut, frame, out, mode='wrap')": lambda: np.take(pal, frame, out=out, mode="wrap"),
        "np.take(lut, frame, out, mode='clip')": lambda: np.take(pal, frame, out=out, mode="clip"),
        "lut[frame]": lambda: pal[frame],
    }


def raw_index(values, low, high):
    """The palette index of each sample, in single precision at each step, truncated."""
    return ((values - low).astype(np.float32) / np.float32(high - low) * np.float32(255)).astype(np.uint8)


def numpy_mono14(frame, pal, width, height):
    out = np.empty(frame.size, dtype=np.uint32)
    table = np.empty(65536, dtype=np.uint32)  # filled between the frame's extremes only, which are all it reads

    def extremes():
        return int(frame.min()), int(frame.max())

    def formula():
        low, high = extremes()
        if low == high:
            out.fill(pal[0])
            return out
        return np.take(pal, raw_index(frame, low, high), out=out, mode="wrap")

    def band():
        low, high = extremes()
        if low == high:
            out.fill(pal[0])
            return out
        colours = pal[raw_index(np.arange(low, high + 1, dtype=np.int32), low, high)]
        return np.take(colours, frame - np.uint16(low), out=out, mode="wrap")

    def full_table():
        low, high = extremes()
        if low == high:
            out.fill(pal[0])
            return out
        table[low:high + 1] = pal[raw_index(np.arange(low, high + 1, dtype=np.int32), low, high)]
        return np.take(table, frame, out=out, mode="wrap")

    return {
        "float32 index per sample, np.take": formula,
        "index table over min..max, np.take(table, frame - min)": band,
        "65536-entry table filled over min..max, np.take(table, frame)": full_table,
    }


def numpy_yuyv(frame, pal, width, height):
    # BT.601 integer formula in int32 over kept arrays, one pass per operation.
    n = frame.size // 2
    groups = frame.reshape(-1, 4)
    out = np.empty((n, 4), dtype=np.uint8)
    t = np.empty(n, dtype=np.int32)
    c = np.empty(n, dtype=np.int32)
    d = np.empty(n // 2, dtype=np.int32)
    e = np.empty(n // 2, dtype=np.int32)
    red_e = np.empty(n // 2, dtype=np.int32)
    green_de = np.empty(n // 2, dtype=np.int32)
    green_e = np.empty(n // 2, dtype=np.int32)
    blue_d = np.empty(n // 2, dtype=np.int32)
    out[:, 3] = 255

    def formula():
        np.subtract(groups[:, 1], 128, out=d, dtype=np.int32)
        np.subtract(groups[:, 3], 128, out=e, dtype=np.int32)
        np.multiply(e, 409, out=red_e)
        np.multiply(d, -100, out=green_de)
        np.multiply(e, 208, out=green_e)
        np.subtract(green_de, green_e, out=green_de)
        np.multiply(d, 516, out=blue_d)
        np.multiply(frame[0::2], 298, out=t, dtype=np.int32)
        np.subtract(t, 4640, out=t)
        for channel, term in ((2, red_e), (1, green_de), (0, blue_d)):
            pixels = c.reshape(-1, 2)
            np.add(t.reshape(-1, 2), term[:, None], out=pixels)
            np.right_shift(c, 8, out=c)
            np.clip(c, 0, 255, out=c)
            out[:, channel] = c
        return out

    return {"int32 BT.601 formula over kept arrays": formula}


# ---- OpenCV on one thread, its results in the same kept-array manner.

def opencv_mono8(frame, pal, width, height):
    grey = frame.reshape(height, width)
    bgra = np.empty((height, width, 4), dtype=np.uint8)
    out = np.empty((height, width, 4), dtype=np.uint8)
    lut = pal.view(np.uint8).reshape(1, 256, 4).copy()  # channel k of a pixel looks up byte k of its entry
    lut[0, :, 3] = 255

    def call():
        cv2.cvtColor(grey, cv2.COLOR_GRAY2BGRA, dst=bgra)
        return cv2.LUT(bgra, lut, dst=out)

    return {"cv2.cvtColor(GRAY2BGRA) + cv2.LUT": call}


def opencv_mono14(frame, pal, width, height):
    bgra = np.empty((height, width, 4), dtype=np.uint8)
    out = np.empty((height, width, 4), dtype=np.uint8)
    lut = pal.view(np.uint8).reshape(1, 256, 4).copy()
    lut[0, :, 3] = 255

    def call():
        low, high = int(frame.min()), int(frame.max())
        index = raw_index(frame, low, high) if low != high else np.zeros(frame.size, dtype=np.uint8)
        cv2.cvtColor(index.reshape(height, width), cv2.COLOR_GRAY2BGRA, dst=bgra)
        return cv2.LUT(bgra, lut, dst=out)

    return {"NumPy index + cv2.cvtColor(GRAY2BGRA) + cv2.LUT": call}


def opencv_yuyv(frame, pal, width, height):
    yuyv = frame.reshape(height, width, 2)
    out = np.empty((height, width, 4), dtype=np.uint8)
    return {"cv2.cvtColor(COLOR_YUV2BGRA_YUYV)": lambda: cv2.cvtColor(yuyv, cv2.COLOR_YUV2BGRA_YUYV, dst=out)}


NUMPY = {"mono8": numpy_mono8, "mono14": numpy_mono14, "yuyv": numpy_yuyv}
OPENCV = {"mono8": opencv_mono8, "mono14": opencv_mono14, "yuyv": opencv_yuyv}


def as_bytes(result):
    return np.ascontiguousarray(result).view(np.uint8).tobytes()


def loops_for(call):
    """Calls per timing so that one lasts about ROUND_SECONDS."""
    loops = 1
    while True:
        start = time.perf_counter()
        for _ in range(loops):
            call()
        if time.perf_counter() - start >= ROUND_SECONDS / 4 or loops >= 1 << 20:
            elapsed = time.perf_counter() - start
            return max(1, int(loops * ROUND_SECONDS / max(elapsed, 1e-9)))
        loops *= 4


def interleaved_medians(calls):
    """Median seconds per call of each function, timed in rounds that take every function in turn."""
    loops = {name: loops_for(call) for name, call in calls.items()}
    samples = {name: [] for name in calls}
    for _ in range(ROUNDS):
        for name, call in calls.items():
            start = time.perf_counter()
            for _ in range(loops[name]):
                call()
            samples[name].append((time.perf_counter() - start) / loops[name])
    return {name: sorted(values)[len(values) // 2] for name, values in samples.items()}


def module_calls(build):
    """The module's BGRA call on a frame of the given kind and size, as a function without arguments."""
    sys.path.insert(0, os.path.join(build, "python"))
    import zastpy

    manager = zastpy.CoreManager()
    pal = palette32()
    palette = zastpy.Palette("bench", [[int(v >> 16) & 255, int(v >> 8) & 255, int(v) & 255] for v in pal])

    def call(kind, data, width, height):
        image = zastpy.ImageData.__new__(zastpy.ImageData)
        image.__setstate__((getattr(zastpy.ImageDataType, TYPES[kind]), data.tobytes(), width, height))
        if kind == "yuyv":
            return lambda: manager.convertYuyvToBgra(image)
        return lambda: manager.colorizeImageDataToBgra(palette, image)

    return call


def run_cpp(build, folder):
    program = os.path.join(build, "bench", "bench_colorization")
    env = dict(os.environ, ZAST_COLORIZE_FRAMES=folder)
    output = subprocess.run([program, "--benchmark_format=json", "--benchmark_filter=^(core|into|full|memcpy|swscale_point)/",
                             f"--benchmark_repetitions={ROUNDS}", "--benchmark_min_time=0.02",
                             "--benchmark_enable_random_interleaving=true", "--benchmark_report_aggregates_only=true"],
                            env=env, check=True, capture_output=True, text=True).stdout
    times = {}
    for row in json.loads(output)["benchmarks"]:
        if row.get("aggregate_name") == "median":
            unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[row["time_unit"]]
            times[row["run_name"]] = row["real_time"] * unit
    return times


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    build = sys.argv[1]
    notes = []
    if cv2 is None:
        notes.append("OpenCV rows left out: python3-opencv is not installed (apt-get install python3-opencv; the "
                     "project's set-up does not install it).")
    else:
        cv2.setNumThreads(1)
    pal = palette32()
    module_call = module_calls(build)
    rows = []
    used = {}
    tried = {}
    with tempfile.TemporaryDirectory(prefix="colorize-") as folder:
        frames = write_frames(folder)
        cpp = run_cpp(build, folder)
        one = module_call("mono8", np.zeros(1, dtype=np.uint8), 1, 1)
        rows.append(("mono8 1x1", "Python call", interleaved_medians({"one": one})["one"], 1))
        for (kind, width, height), data in frames.items():
            size = f"{width}x{height}"
            frame_name = f"{kind} {size}"
            python = module_call(kind, data, width, height)
            ours = python()
            cpp_pixels = np.fromfile(os.path.join(folder, f"result_{kind}_{size}.bin"), dtype="<u4")
            if as_bytes(cpp_pixels) != ours:
                print(f"{frame_name}: the C++ benchmark's pixels differ from the module's")
                return 1
            numpy_calls = NUMPY[kind](data, pal, width, height)
            opencv_calls = OPENCV[kind](data, pal, width, height) if cv2 is not None else {}
            for name, call in list(numpy_calls.items()) + list(opencv_calls.items()):
                theirs = as_bytes(call())
                if theirs == ours:
                    continue
                if kind == "yuyv" and name in opencv_calls:
                    diff = np.abs(np.frombuffer(theirs, np.uint8).astype(int) - np.frombuffer(ours, np.uint8))
                    notes.append(f"{frame_name}: {name} uses its own fixed-point formula: {np.count_nonzero(diff)} "
                                 f"of {diff.size} bytes differ from the module's, by at most {diff.max()}.")
                    continue
                print(f"{frame_name}: {name} gives other pixels than the module")
                return 1
            times = interleaved_medians({"python": python, **numpy_calls, **opencv_calls})
            n = width * height
            best_numpy = min(numpy_calls, key=times.get)
            used.setdefault(kind, set()).add(best_numpy)
            tried[kind] = len(numpy_calls)
            rows.append((frame_name, "Python call", times["python"], n))
            rows.append((frame_name, "C++ getColorData", cpp[f"full/{kind}/{size}"], n))
            rows.append((frame_name, "C++ computation", cpp[f"core/{kind}/{size}"], n))
            rows.append((frame_name, "C++ into memory", cpp[f"into/{kind}/{size}"], n))
            rows.append((frame_name, "NumPy", times[best_numpy], n))
            for name in opencv_calls:
                rows.append((frame_name, "OpenCV", times[name], n))
            if kind == "yuyv":
                rows.append((frame_name, "swscale point", cpp[f"swscale_point/{kind}/{size}"], n))
            rows.append((frame_name, "memcpy in + out", cpp[f"memcpy/{kind}/{size}"], n))

    print(f"{'frame':<18}{'implementation':<18}{'time us':>9}{'Gpx/s':>8}{'ratio':>8}")
    python_seconds = {}
    for frame_name, label, seconds, n in rows:
        if label == "Python call":
            python_seconds[frame_name] = seconds
        ratio = seconds / python_seconds[frame_name]
        print(f"{frame_name:<18}{label:<18}{seconds * 1e6:>9.1f}{n / seconds / 1e9:>8.3f}{ratio:>8.2f}")
    print("ratio: the row's time over the Python call's on the same frame (above 1: the Python call is faster).")
    print("Python call: colorizeImageDataToBgra (mono8, mono14) or convertYuyvToBgra (yuyv), returning bytes.")
    print("C++ getColorData: the asynchronous call and its result; C++ computation: the pixels alone, into a vector;")
    print("C++ into memory: the same into memory kept between calls, on the calling thread, as the Python call runs it.")
    for kind, names in used.items():
        choice = f"the fastest of {tried[kind]} formulations" if tried[kind] > 1 else "the one formulation"
        print(f"NumPy {kind}: {'; '.join(sorted(names))} ({choice}).")
    if cv2 is not None:
        print(f"OpenCV {cv2.__version__} on one thread (cv2.setNumThreads(1)).")
    for note in notes:
        print(note)
    return 0


if __name__ == "__main__":
    sys.exit(main())
