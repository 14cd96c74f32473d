"""CoreManager.updateFirmware over the simulated first-family camera, with packages built here."""

import hashlib
import json
import zipfile

import pytest

from zastpy import Baudrate, CoreManager

WRITE, BURST_START, BURST_END = 0x81, 0x82, 0x83
PART_ADDRESS = 0xD0100000
STATUS_REGISTER = 0xC
kor640 = pytest.mark.parametrize("camera_sim", ["kor640"], indirect=True)


def stored_form(image):
    """Padded with 0xFF to whole words, then each word's four bytes reversed and each byte's bits reversed."""
    image = bytes(image) + b"\xff" * (-len(image) % 4)
    mirror = bytes(int(f"{b:08b}"[::-1], 2) for b in range(256))
    return b"".join(bytes(mirror[b] for b in reversed(image[i:i + 4])) for i in range(0, len(image), 4))


def restriction(first, last, error):
    return {"from": {"inclusive": first}, "to": {"inclusive": last}, "error": error}


def write_ukor(path, parts, device="KOR640", plugin="ALL", main=(), loader=()):
    config = {
        "ukor_version": 1,
        "device": device,
        "plugin": plugin,
        "version": "3.2.0",
        "main_restrictions": list(main),
        "loader_restrictions": list(loader),
        "update_files": [{"hash": hashlib.sha256(data).hexdigest(), "address": f"0x{address:08X}", "filename": name}
                         for name, address, data in parts],
    }
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr("config.json", json.dumps(config, separators=(",", ":")))
        for name, _, data in parts:
            archive.writestr(name, data)
    return str(path)


def cbor_text(text):
    return bytes([0x60 + len(text)]) + text.encode()


def write_uzast(path, device):
    manifest = b"\xa2" + cbor_text("device") + cbor_text(device) + cbor_text("version") + cbor_text("0.2.0")
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr("manifest.cbor", manifest)
        archive.writestr("image.bin", bytes(64))
    return str(path)


def raises(message, call, *args):
    with pytest.raises(RuntimeError) as error:
        call(*args)
    assert str(error.value) == message


def writes(camera_sim):
    return [r for r in camera_sim.requests() if r[1] in (WRITE, BURST_START, BURST_END)]


PART = ("main.bin", PART_ADDRESS, stored_form(bytes(range(7, 250, 3))))


@pytest.fixture
def manager(camera_sim):
    manager = CoreManager()
    manager.connectUart(camera_sim.path, Baudrate.B_921600)
    return manager


@kor640
def test_a_good_package_is_flashed_and_the_core_returns_to_main(camera_sim, manager, tmp_path):
    assert manager.updateFirmware(firmwarePath=write_ukor(tmp_path / "good.ukor", [PART])) is None
    name, address, data = PART
    assert camera_sim.read_memory(address, len(data)) == data
    assert [burst["address"] for burst in camera_sim.burst_log()] == [address]
    assert manager.isCameraInMain()
    assert "FRAMERATE_CURRENT" in manager.getPropertyIds()


@kor640
@pytest.mark.parametrize("name, package, message", [
    ("main.ukor", dict(main=[restriction("3.1.13", "3.1.13", "Main firmware 3.1.13 refused")]),
     "Main firmware 3.1.13 refused"),
    ("loader.ukor", dict(loader=[restriction("1.0.7", "1.0.7", "Loader 1.0.7 refused")]), "Loader 1.0.7 refused"),
    ("usb.ukor", dict(plugin="USB"), "Wrong plugin type"),
    ("v2.ukor", dict(device="KOR640V2"), "Invalid device type!"),
])
def test_a_package_the_core_refuses_writes_nothing(camera_sim, manager, tmp_path, name, package, message):
    path = write_ukor(tmp_path / name, [PART], **package)
    camera_sim.clear_transcript()
    raises(message, manager.updateFirmware, path)
    # The plug-in and the versions are read as values of the transaction, without a refresh of the status word.
    addresses = [int.from_bytes(r[2:6], "little") for r in camera_sim.requests()]
    assert STATUS_REGISTER not in addresses and writes(camera_sim) == []
    assert manager.isCameraInMain()


@kor640
def test_files_that_hold_no_package_for_the_core(camera_sim, manager, tmp_path):
    camera_sim.clear_transcript()
    raises("Invalid device type!", manager.updateFirmware, write_uzast(tmp_path / "pex.uzast", "PEX1280"))
    raises("Failed to open UKOR file.", manager.updateFirmware, str(tmp_path / "missing.ukor"))
    raises("Unsupported firmware update file!", manager.updateFirmware, str(tmp_path / "image.zip"))
    assert camera_sim.requests() == []


@kor640
def test_a_read_back_mismatch_fails_and_leaves_the_map_of_the_loader(camera_sim, manager, tmp_path):
    assert "FRAMERATE_CURRENT" in manager.getPropertyIds()
    camera_sim.command("keep_flash", address=PART_ADDRESS + 8, size=4)
    raises("Incorrect data uploaded!", manager.updateFirmware, write_ukor(tmp_path / "good.ukor", [PART]))
    assert manager.isCameraInLoader()
    loader_ids = manager.getPropertyIds()
    assert "FRAMERATE_CURRENT" not in loader_ids and "LOADER_FIRMWARE_VERSION" in loader_ids


kor640v2 = pytest.mark.parametrize("camera_sim", ["kor640v2"], indirect=True)


@kor640v2
def test_the_second_revision_flashes_its_package_and_rebuilds_the_map(camera_sim, manager, tmp_path):
    assert manager.updateFirmware(write_ukor(tmp_path / "v2.ukor", [PART], device="KOR640V2")) is None
    name, address, data = PART
    assert camera_sim.read_memory(address, len(data)) == data
    assert [burst["address"] for burst in camera_sim.burst_log()] == [address]
    assert manager.isCameraInMain()
    assert "FRAMERATE_CURRENT" in manager.getPropertyIds()

    camera_sim.command("keep_flash", address=PART_ADDRESS + 8, size=4)
    raises("Incorrect data uploaded!", manager.updateFirmware,
           write_ukor(tmp_path / "other.ukor", [(name, address, data[::-1])], device="KOR640V2"))
    assert manager.isCameraInLoader()
    loader_ids = manager.getPropertyIds()
    assert "FRAMERATE_CURRENT" not in loader_ids and "LOADER_FIRMWARE_VERSION" in loader_ids


@kor640v2
@pytest.mark.parametrize("name, package, message", [
    ("main.ukor", dict(main=[restriction("3.1.13", "3.1.13", "Main firmware 3.1.13 refused")]),
     "Main firmware 3.1.13 refused"),
    ("loader.ukor", dict(loader=[restriction("1.0.7", "1.0.7", "Loader 1.0.7 refused")]), "Loader 1.0.7 refused"),
    ("usb.ukor", dict(plugin="USB"), "Wrong plugin type"),
    ("kor640.ukor", dict(device="KOR640"), "Invalid device type!"),
])
def test_the_second_revision_refuses_a_package_its_core_does_not_take(camera_sim, manager, tmp_path, name, package,
                                                                      message):
    path = write_ukor(tmp_path / name, [PART], **{"device": "KOR640V2", **package})
    camera_sim.clear_transcript()
    raises(message, manager.updateFirmware, path)
    assert writes(camera_sim) == []
    assert manager.isCameraInMain()
