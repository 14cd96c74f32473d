"""The main job: drive a camera from Python.

Starts the simulated first-family camera on a pseudo-terminal, connects over the serial line, reads and
writes settings by name, captures a thermal image and saves it, reads the selected palette from the camera,
colorizes the captured image with it and saves the palette and the colorized picture; then writes a firmware
update package and updates the camera from it.

    python3 examples/main_job.py [--port PATH] [--output DIR]

With --port it drives the camera on that serial port instead and leaves its firmware alone.
"""

import argparse
import contextlib
import hashlib
import json
import pathlib
import sys
import zipfile

import zastpy
from zastpy import CoreManager, Framerate, Image, ImageData, ImageDataType

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "sim"))

from sim_client import CameraSim  # noqa: E402


def image_data_of(image):
    """The captured samples as 16-bit raw image data, ready for colorization."""
    samples = b"".join(value.to_bytes(2, "little") for value in image.getData())
    data = ImageData.__new__(ImageData)
    data.__setstate__((ImageDataType.PRE_IGC, samples, image.getWidth(), image.getHeight()))
    return data


def save_ppm(path, bgra, width, height):
    """Writes BGRA pixels as a binary PPM file, which any image viewer opens."""
    rgb = bytearray(width * height * 3)
    rgb[0::3] = bgra[2::4]
    rgb[1::3] = bgra[1::4]
    rgb[2::3] = bgra[0::4]
    path.write_bytes(b"P6\n%d %d\n255\n" % (width, height) + bytes(rgb))


def write_update_package(path, image, address=0xD0100000):
    """A ".ukor" package of one flash part for the first-family core: the image padded to whole words and
    stored bit-mirrored per word, as the core's flash takes it."""
    image = bytes(image) + b"\xff" * (-len(image) % 4)
    mirror = bytes(int(f"{b:08b}"[::-1], 2) for b in range(256))
    stored = b"".join(bytes(mirror[b] for b in reversed(image[i:i + 4])) for i in range(0, len(image), 4))
    config = {"ukor_version": 1, "device": "KOR640", "plugin": "ALL", "version": "3.1.14",
              "main_restrictions": [], "loader_restrictions": [],
              "update_files": [{"hash": hashlib.sha256(stored).hexdigest(), "address": f"0x{address:08X}",
                                "filename": "main.bin"}]}
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr("config.json", json.dumps(config, separators=(",", ":")))
        archive.writestr("main.bin", stored)


def main(arguments):
    parser = argparse.ArgumentParser(description="Drive a camera from Python.")
    parser.add_argument("--port", help="serial port of a camera; without it the simulated camera is started")
    parser.add_argument("--output", type=pathlib.Path, default=pathlib.Path("build/example-output"),
                        help="folder of the saved files (default: build/example-output)")
    options = parser.parse_args(arguments)
    output = options.output
    output.mkdir(parents=True, exist_ok=True)
    print(f"zastpy {zastpy.__version__}")
    with contextlib.ExitStack() as stack:
        port = options.port or stack.enter_context(CameraSim("kor640")).path
        manager = CoreManager()
        manager.connectUart(port)
        print(f"connected on {manager.getPortName()}, {len(manager.getPropertyIds())} properties")

        for name in manager.getPropertyIds():
            try:
                bounds = manager.getMinAndMaxValidValues(name)
            except RuntimeError:
                bounds = []
            limits = f" | Range: {bounds}" if bounds else ""
            print(f"  {name}: {manager.getPropertyDescription(name)}{limits}")

        for name in ("MAIN_FIRMWARE_VERSION", "SERIAL_NUMBER_CURRENT", "ARTICLE_NUMBER_CURRENT"):
            print(f"{name} = {manager.getPropertyValue(name)}")

        manager.setPropertyValue("FRAMERATE_CURRENT", "FPS_8_57")
        print(f"FRAMERATE_CURRENT = {manager.getPropertyValue('FRAMERATE_CURRENT')}")
        manager.setPropertyValueAndConfirm("FRAMERATE_CURRENT", Framerate.FPS_30)
        print(f"FRAMERATE_CURRENT = {manager.getPropertyValue('FRAMERATE_CURRENT')}")
        manager.setPropertyValueAndConfirm("PALETTE_INDEX_CURRENT", 2)
        index = manager.getPropertyValue("PALETTE_INDEX_CURRENT")
        print(f"PALETTE_INDEX_CURRENT = {index}")

        palette = manager.getPropertyValue(f"PALETTE_FACTORY_{index + 1}_CURRENT")
        print(f"palette {index}: {palette.getName()!r}")
        palette.save(str(output / "palette.pal"))

        image = manager.captureImage()
        image.save(str(output / "capture.mab"))
        loaded = Image.load(str(output / "capture.mab"))
        print(f"captured {loaded.getWidth()} x {loaded.getHeight()} image saved to {output / 'capture.mab'}")

        frame = image_data_of(image)
        colored = manager.colorizeImageDataToBgra(palette, frame)
        save_ppm(output / "frame.ppm", colored, frame.getWidth(), frame.getHeight())
        print(f"colorized {frame.getWidth()} x {frame.getHeight()} frame saved to {output / 'frame.ppm'}")

        if options.port is None:
            package = output / "firmware.ukor"
            write_update_package(package, bytes(range(256)) * 4)
            manager.updateFirmware(str(package))
            print(f"firmware updated from {package.name}, camera in main: {manager.isCameraInMain()}")
        else:
            print("firmware update skipped: the made-up package is for the simulated camera only")

        manager.disconnect()
    print("done")


if __name__ == "__main__":
    main(sys.argv[1:])
