"""The main job: drive a camera from Python.

Starts the simulated first-family camera on a pseudo-terminal, connects over the serial line, reads and
writes settings by name, reads the selected palette from the camera, colorizes a thermal frame with it and
saves the palette and the colorized frame; then writes a firmware update package and updates the camera
from it.

    python3 examples/main_job.py [output folder]
"""

import hashlib
import json
import pathlib
import sys
import zipfile

import zastpy
from zastpy import Baudrate, CoreManager, Framerate, ImageData, ImageDataType

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "sim"))

from sim_client import CameraSim  # noqa: E402

WIDTH, HEIGHT = 640, 480


def thermal_frame():
    """A 640 x 480 frame of 16-bit samples: a warm gradient with a hot spot, as a camera delivers it."""
    samples = bytearray()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            value = 7000 + 4 * x + 2 * y
            if (x - 420) ** 2 + (y - 200) ** 2 < 60 ** 2:
                value += 6000
            samples += value.to_bytes(2, "little")
    image = ImageData.__new__(ImageData)
    image.__setstate__((ImageDataType.PRE_IGC, bytes(samples), WIDTH, HEIGHT))
    return image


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


def main(output):
    output.mkdir(parents=True, exist_ok=True)
    print(f"zastpy {zastpy.__version__}")
    with CameraSim("kor640") as camera:
        manager = CoreManager()
        manager.connectUart(camera.path, Baudrate.B_921600)
        print(f"connected on {manager.getPortName()}, {len(manager.getPropertyIds())} properties")

        for name in ("MAIN_FIRMWARE_VERSION", "SERIAL_NUMBER_CURRENT", "ARTICLE_NUMBER_CURRENT"):
            print(f"{name} = {manager.getPropertyValue(name)}")

        manager.setPropertyValueAndConfirm("FRAMERATE_CURRENT", Framerate.FPS_30)
        print(f"FRAMERATE_CURRENT = {manager.getPropertyValue('FRAMERATE_CURRENT')}")
        manager.setPropertyValueAndConfirm("PALETTE_INDEX_CURRENT", 2)
        index = manager.getPropertyValue("PALETTE_INDEX_CURRENT")
        print(f"PALETTE_INDEX_CURRENT = {index}")

        palette = manager.getPropertyValue(f"PALETTE_FACTORY_{index + 1}_CURRENT")
        print(f"palette {index}: {palette.getName()!r}")
        palette.save(str(output / "palette.pal"))

        frame = thermal_frame()
        colored = manager.colorizeImageDataToBgra(palette, frame)
        save_ppm(output / "frame.ppm", colored, frame.getWidth(), frame.getHeight())
        print(f"colorized {frame.getWidth()} x {frame.getHeight()} frame saved to {output / 'frame.ppm'}")

        package = output / "firmware.ukor"
        write_update_package(package, bytes(range(256)) * 4)
        manager.updateFirmware(str(package))
        print(f"firmware updated from {package.name}, camera in main: {manager.isCameraInMain()}")

        manager.disconnect()
    print("done")


if __name__ == "__main__":
    main(pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "example-output"))
