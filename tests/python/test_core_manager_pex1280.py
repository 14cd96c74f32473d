"""CoreManager over the simulated second-family camera: names, property calls, status, triggers, resets, groups,
firmware update and stream."""

import hashlib
import json
import pathlib
import re
import zipfile

import pytest

import sim_cbor
from zastpy import (Baudrate, CommonTrigger, CoreManager, Framerate, ImageGenerator, PersistenceGroup, PixelCoordinates, Plugin,
                    ResetTrigger, VideoFormat)

READ, WRITE = 0x80, 0x81
OPERATION_UNAVAILABLE = 7
STATUS_ADDRESS, TRIGGER_REGISTER = 0x8, 0x4
ERROR_BIT, ADMIN_BIT = 1 << 1, 1 << 31
FIRMWARE_VERSION, PLUGIN_TYPE, TEST_PATTERN, FRAMERATE = 0x100, 0x104, 0x200, 0x204
SERIAL_NUMBER, LED_R, RATE_REGISTER, VIDEO_FORMAT = 0x110, 0x150, 0x400, 0x208
AVAILABLE_PRESETS, GROUP_DIRTY_FLAGS, GROUP_SAVE_TRIGGER = 0x900, 0xB00, 0xB04
USER_LIST, FACTORY_LIST = "/deadpixels.cbor", "/deadpixels_factory.cbor"
ID_LIST = pathlib.Path(__file__).resolve().parents[2] / "core" / "source" / "devices" / "propertyidlist.h"

pytestmark = pytest.mark.parametrize("camera_sim", ["pex1280"], indirect=True)


def raises(message, call, *args):
    with pytest.raises(RuntimeError) as error:
        call(*args)
    assert str(error.value) == message


def word(value):
    return value.to_bytes(4, "little")


def connected(camera_sim, status=None):
    if status is not None:
        camera_sim.set_status(status)
    manager = CoreManager()
    manager.connectUart(camera_sim.path, Baudrate.B_921600)
    return manager


@pytest.fixture
def manager(camera_sim):
    return connected(camera_sim)


def requests_to(camera_sim, command, address):
    return [r for r in camera_sim.requests() if r[1] == command and int.from_bytes(r[2:6], "little") == address]


def words_to(camera_sim, address):
    return [int.from_bytes(r[7:11], "little") for r in requests_to(camera_sim, WRITE, address)]


def single_ids():
    """(id string, kind) of the single ids, in creation order."""
    return re.findall(r'X\(\w+, "(\w+)", (PLAIN|SERVICE|VERSIONED)\)', ID_LIST.read_text())


# ---- Connection and the name map

def test_connects_list_the_usable_names_and_disconnect_empties_them(camera_sim):
    manager = CoreManager()
    manager.connectUart(camera_sim.path)
    assert manager.getPortName() == camera_sim.path.removeprefix("/dev/")
    names = manager.getPropertyIds()
    assert len(names) == len(set(names))
    assert {"FRAMERATE_CURRENT", "TEST_PATTERN", "PLUGIN_TYPE", "DEAD_PIXELS_CURRENT",
            "GAMMA_CORRECTION_CURRENT", "SELECTED_LENS_RANGE_CURRENT", "UART_BAUDRATE_CURRENT"} <= set(names)
    singles = single_ids()
    order = [name for name, _ in singles]
    listed = [name for name in names if name in order]
    assert listed == sorted(listed, key=order.index), "in id order"
    service = {name for name, kind in singles if kind == "SERVICE"}
    assert not service & set(names)
    # Ids the model has but a script never sees.
    for name, minimum in (("STATUS", "0.0.0"), ("LOGIN_ROLE", "0.0.0"), ("ADMIN_PUBLIC_KEY", "0.0.0"),
                          ("CURRENT_GSK_DAC", "0.0.0"), ("PRESET_8_GSK_TABLE", "0.0.0"), ("GROUP_SAVE_TRIGGER", "0.2.0")):
        assert manager.getPropertyMinimumSupportedVersion(name) == minimum and name not in names
    manager.disconnect()
    assert manager.getPropertyIds() == [] and manager.getPortName() == ""
    manager.connectUart(camera_sim.path, Baudrate.B_921600)
    assert manager.getPropertyIds() == names


def test_versioned_names_follow_the_cameras_firmware(camera_sim):
    camera_sim.write_memory(FIRMWARE_VERSION, word(0x00000009))  # 0.0.9
    manager = connected(camera_sim)
    from_0_1 = {"GAMMA_CORRECTION_CURRENT", "MAX_AMPLIFICATION_CURRENT", "PLATEAU_SMOOTHING_CURRENT"}
    from_0_2 = {"SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT", "SMART_MEDIAN_THRESHOLD_CURRENT"}
    assert not (from_0_1 | from_0_2) & set(manager.getPropertyIds())
    assert manager.getPropertyMinimumSupportedVersion("GAMMA_CORRECTION_CURRENT") == "0.1.0"
    raises("Property not found", manager.getPropertyValue, "GAMMA_CORRECTION_CURRENT")
    for version, offered, hidden in ((0x00010000, from_0_1, from_0_2), (0x00020000, from_0_1 | from_0_2, set())):
        camera_sim.write_memory(FIRMWARE_VERSION, word(version))
        manager.connectUart(camera_sim.path)
        names = set(manager.getPropertyIds())
        assert offered <= names and not hidden & names
        for name in hidden:
            raises("Property not found", manager.getPropertyValue, name)
    for name in from_0_2:
        assert manager.getPropertyMinimumSupportedVersion(name) == "0.2.0"
    assert manager.getPropertyValue("SMART_MEDIAN_THRESHOLD_CURRENT") >= 0


def test_a_port_without_the_family_fails_and_lists_nothing(camera_sim):
    camera_sim.set_identifier(bytes.fromhex("00000000"))
    manager = CoreManager()
    raises("Connect failed.", manager.connectUart, camera_sim.path, Baudrate.B_921600)
    assert manager.getPropertyIds() == [] and manager.getPortName() == ""


# ---- Property calls

def test_values_with_items_of_the_family_read_as_members(camera_sim, manager):
    camera_sim.write_memory(PLUGIN_TYPE, word(2))
    camera_sim.write_memory(TEST_PATTERN, word(0x0000FF02))
    assert manager.getPropertyValue("PLUGIN_TYPE") == Plugin.SDI
    assert manager.getPropertyValue("TEST_PATTERN") == ImageGenerator.ADC_2


def test_plain_writes_reach_the_camera(camera_sim):
    manager = connected(camera_sim, ADMIN_BIT)  # the serial number is written in admin mode
    manager.setPropertyValue("SERIAL_NUMBER_CURRENT", "PX-42")
    manager.setPropertyValue("LED_R_BRIGHTNESS_CURRENT", 3)
    manager.setPropertyValue("TEST_PATTERN", ImageGenerator.ADC_2)
    manager.setPropertyValueAndConfirm("FRAMERATE_CURRENT", Framerate.FPS_8_57)
    assert camera_sim.read_memory(SERIAL_NUMBER, 6) == b"PX-42\0"
    assert camera_sim.read_memory(LED_R, 4) == word(0xA0000003), "the bits beside the field kept"
    assert camera_sim.read_memory(TEST_PATTERN, 4) == word(0x0000FF02)
    assert camera_sim.read_memory(FRAMERATE, 4) == word(0)
    assert manager.getPropertyValue("SERIAL_NUMBER_CURRENT") == "PX-42"


def test_a_text_from_the_camera_that_is_not_utf8_reads_with_a_replacement_character_per_bad_byte(camera_sim,
                                                                                               manager):
    camera_sim.write_memory(SERIAL_NUMBER, b"PX-\xff\xfe42\xc3\xa9\0")
    assert manager.getPropertyValue("SERIAL_NUMBER_CURRENT") == "PX-\ufffd\ufffd42\u00e9"


@pytest.mark.parametrize("write", ["setPropertyValue", "setPropertyValueAndConfirm"])
def test_the_serial_rate_changes_camera_and_link(camera_sim, manager, write):
    camera_sim.clear_transcript()
    for value, message in ((Baudrate(8), "Value is not valid for this property!"),
                           (115200, "Invalid value type (expected type: Baudrate)")):
        raises(message, getattr(manager, write), "UART_BAUDRATE_CURRENT", value)
    assert requests_to(camera_sim, WRITE, RATE_REGISTER) == []
    getattr(manager, write)("UART_BAUDRATE_CURRENT", Baudrate.B_115200)
    assert camera_sim.read_memory(RATE_REGISTER, 4) == word(0)
    assert manager.getPropertyValue("UART_BAUDRATE_CURRENT") == Baudrate.B_115200, "the link followed"
    assert manager.getPortName() != ""


def test_a_port_alone_finds_a_camera_at_the_lower_rate(camera_sim, manager):
    manager.setPropertyValue("UART_BAUDRATE_CURRENT", Baudrate.B_115200)
    manager.disconnect()
    manager.connectUart(camera_sim.path)
    assert manager.getPropertyValue("UART_BAUDRATE_CURRENT") == Baudrate.B_115200
    assert "FRAMERATE_CURRENT" in manager.getPropertyIds()


def test_a_refused_rate_change_disconnects(camera_sim, manager):
    camera_sim.add_fault("status", status=OPERATION_UNAVAILABLE, command=WRITE, address=RATE_REGISTER)
    with pytest.raises(RuntimeError):
        manager.setPropertyValue("UART_BAUDRATE_CURRENT", Baudrate.B_115200)
    assert manager.getPropertyIds() == [] and manager.getPortName() == ""


def test_the_selected_lens_range_switches_the_preset(camera_sim):
    metadata = sim_cbor.encode({"bolometer_kind": 2, "bolometer_scalars": sim_cbor.encode({"gsk": 1}),
                                "lens": "L-PEX-19-HE25-A", "name": "R1", "version": 0, "timestamp_ms": 0})
    camera_sim.put_file("/presets/3/metadata.cbor", metadata)
    camera_sim.write_memory(AVAILABLE_PRESETS, word((1 << 3) | (1 << 7)))
    manager = connected(camera_sim)
    ranges = manager.getPropertyValue("ALL_VALID_LENS_RANGES")
    assert len(ranges) == 2
    active = str(manager.getPropertyValue("ACTIVE_LENS_RANGE"))
    other = next(preset for preset in ranges if str(preset) != active)
    first = next(preset for preset in ranges if str(preset) == active)
    for write, preset in (("setPropertyValue", other), ("setPropertyValueAndConfirm", first)):
        camera_sim.clear_transcript()
        getattr(manager, write)("SELECTED_LENS_RANGE_CURRENT", preset)
        assert words_to(camera_sim, TRIGGER_REGISTER) == [0x8], "SET_SELECTED_PRESET fired"
        assert str(manager.getPropertyValue("ACTIVE_LENS_RANGE")) == str(preset)
        for value in (3, None):
            raises("Invalid value type (expected type: PresetId)", getattr(manager, write),
                   "SELECTED_LENS_RANGE_CURRENT", value)


def test_lens_ranges_from_a_camera_that_falls_silent_send_no_more_than_one_read(camera_sim, manager):
    # Each unanswered request waits out one time-out, so the requests sent measure the time taken. The lens ranges
    # are computed from the index registers and every listed preset slot.
    single, one_read = camera_sim.silenced(lambda: manager.getPropertyValue("SHUTTER_TEMPERATURE"))
    assert isinstance(single, RuntimeError)
    # A host held off the CPU through an unanswered request may have its port closed under the call, which then
    # ends early, on the closed port: the requests measure no read's attempts then, nor does its error.
    measured = not camera_sim.held_off()
    for name in ("ALL_VALID_LENS_RANGES", "SELECTED_LENS_RANGE_CURRENT"):
        error, sent = camera_sim.silenced(lambda: manager.getPropertyValue(name),
                                          lambda: manager.connectUart(camera_sim.path, Baudrate.B_921600))
        closed = not measured or camera_sim.held_off()
        assert isinstance(error, RuntimeError) and (str(error) == str(single) or closed), name
        assert 0 < sent and (sent <= one_read or not measured), name
        assert manager.getPropertyIds() == [] and manager.getPortName() == ""
    camera_sim.clear_faults()
    manager.connectUart(camera_sim.path, Baudrate.B_921600)
    assert len(manager.getPropertyValue("ALL_VALID_LENS_RANGES")) == 1


@pytest.mark.parametrize("write", ["setPropertyValue", "setPropertyValueAndConfirm"])
def test_dead_pixel_lists_are_checked_then_written(camera_sim, manager, write):
    before = camera_sim.get_file(USER_LIST)
    camera_sim.clear_transcript()
    for pixels, message in (([PixelCoordinates(1281, 1)], "Invalid PEX dead pixel coordinates!"),
                            ([PixelCoordinates(1, 1025)], "Invalid PEX dead pixel coordinates!"),
                            ([PixelCoordinates(1, 1)] * 2049, "Too many PEX dead pixels!"),
                            (None, "Invalid value type (expected type: ListPixelCoordinates)")):
        raises(message, getattr(manager, write), "DEAD_PIXELS_CURRENT", pixels)
    assert camera_sim.get_file(USER_LIST) == before
    corner = [PixelCoordinates(1280, 1024), PixelCoordinates(1, 1)]
    getattr(manager, write)("DEAD_PIXELS_CURRENT", corner)
    assert words_to(camera_sim, TRIGGER_REGISTER) == [], "the family has no CLEAN_DP"
    assert [(p.x, p.y) for p in manager.getPropertyValue("DEAD_PIXELS_CURRENT")] == [(1280, 1024), (1, 1)]
    assert camera_sim.get_file(USER_LIST) != before


def test_the_factory_list_is_cleared_first_in_admin_mode(camera_sim):
    manager = connected(camera_sim, ADMIN_BIT)
    before = camera_sim.get_file(FACTORY_LIST)
    camera_sim.clear_transcript()
    for write in ("setPropertyValue", "setPropertyValueAndConfirm"):
        raises("Invalid PEX dead pixel coordinates!", getattr(manager, write), "DEAD_PIXELS_FACTORY_CURRENT",
               [PixelCoordinates(1281, 1024)])
    assert words_to(camera_sim, TRIGGER_REGISTER) == [] and camera_sim.get_file(FACTORY_LIST) == before
    manager.setPropertyValue("DEAD_PIXELS_FACTORY_CURRENT", [PixelCoordinates(2, 3)])
    assert words_to(camera_sim, TRIGGER_REGISTER) == [0x40000000]
    assert [(p.x, p.y) for p in manager.getPropertyValue("DEAD_PIXELS_FACTORY_CURRENT")] == [(2, 3)]


@pytest.mark.parametrize("call", [
    lambda manager: manager.getPropertyValue("FRAMERATE_CURRENT"),
    lambda manager: manager.setPropertyValue("LED_R_BRIGHTNESS_CURRENT", 3),
], ids=["read", "write"])
def test_an_error_status_loses_the_connection(camera_sim, manager, call):
    raises("Failed to open input device!", manager.startStream, VideoFormat.PRE_IGC)
    camera_sim.set_status(ERROR_BIT)
    camera_sim.clear_transcript()
    raises("Connection lost!", call, manager)
    assert requests_to(camera_sim, WRITE, LED_R) == []
    assert manager.getPropertyIds() == [] and manager.getPortName() == ""
    raises("Stream is not started!", manager.getImageDataFromStream)


# ---- Status, triggers, resets and groups

@pytest.mark.parametrize("status, flags", [
    (0x00000000, (False, False, True, False)),
    (0x00000010, (True, False, True, False)),
    (0x00000001, (False, True, True, False)),
    (0x00000004, (False, False, True, True)),
    (ADMIN_BIT | 0x15, (True, True, True, True)),
])
def test_status_queries_read_one_word(camera_sim, manager, status, flags):
    camera_sim.set_status(status)
    camera_sim.clear_transcript()
    assert (manager.isNucActive(), manager.isCameraNotReady(), manager.isCameraInMain(),
            manager.isAnyTriggerActive()) == flags
    assert len(requests_to(camera_sim, READ, STATUS_ADDRESS)) == 4
    camera_sim.clear_transcript()
    assert manager.isCameraInLoader() is False
    assert camera_sim.requests() == [], "nothing read"


def test_a_failed_status_read_raises(camera_sim, manager):
    camera_sim.add_fault("status", status=OPERATION_UNAVAILABLE, command=READ, address=STATUS_ADDRESS)
    raises("Read error!", manager.isCameraInMain)
    assert manager.isCameraInMain()


def test_triggers_of_the_family(camera_sim, manager):
    assert [manager.supportsCommonTrigger(t) for t in CommonTrigger.__members__.values()] == [
        True, False, True, False]
    assert [manager.supportsResetTrigger(t) for t in ResetTrigger.__members__.values()] == [
        False, False, True, False, True]
    camera_sim.clear_transcript()
    manager.runNucOffsetUpdate()
    manager.activateCommonTrigger("nuc_offset_update")
    manager.activateCommonTrigger(CommonTrigger.SET_SELECTED_PRESET)
    raises("Unsupported trigger.", manager.activateCommonTrigger, CommonTrigger.CLEAN_DP)
    assert words_to(camera_sim, TRIGGER_REGISTER) == [0x4, 0x4, 0x8]
    assert manager.getPropertyValue("TIME_FROM_LAST_NUC_OFFSET_UPDATE") == 0


def test_resets_restart_the_camera_and_rebuild_the_map(camera_sim, manager):
    names = manager.getPropertyIds()
    camera_sim.clear_transcript()
    manager.setPropertyValue("LED_R_BRIGHTNESS_CURRENT", 3)
    manager.resetCore()
    manager.activateResetTriggerAndReconnect("software_reset")
    manager.resetToFactoryDefault()
    assert camera_sim.read_memory(LED_R, 4) == word(0xA0000005), "factory contents"
    manager.setPropertyValue("LED_R_BRIGHTNESS_CURRENT", 3)
    manager.activateResetTriggerAndReconnect(ResetTrigger.RESET_TO_FACTORY_DEFAULT)
    assert camera_sim.read_memory(LED_R, 4) == word(0xA0000005)
    assert words_to(camera_sim, TRIGGER_REGISTER) == [0x1, 0x1, 0x10, 0x10]
    assert manager.isCameraInMain() and manager.getPropertyIds() == names


def test_reset_triggers_the_family_lacks_write_nothing(camera_sim, manager):
    names = manager.getPropertyIds()
    camera_sim.clear_transcript()
    for trigger in (ResetTrigger.RESET_FROM_LOADER, ResetTrigger.STAY_IN_LOADER, ResetTrigger.RESET_TO_LOADER,
                    "reset_to_loader"):
        raises("Unsupported reset trigger.", manager.activateResetTriggerAndReconnect, trigger)
    for trigger in (ResetTrigger(5), "RESET_TO_ADMIN"):
        raises("Invalid enum value!", manager.activateResetTriggerAndReconnect, trigger)
    assert words_to(camera_sim, TRIGGER_REGISTER) == []
    assert manager.getPropertyIds() == names


def test_a_group_save_waits_for_the_camera(camera_sim, manager):
    names = manager.getPropertyIds()
    raises("Failed to open input device!", manager.startStream, VideoFormat.PRE_IGC)
    camera_sim.command("set_save_reads", reads=2)
    manager.setPropertyValue("LED_R_BRIGHTNESS_CURRENT", 2)
    assert camera_sim.read_memory(GROUP_DIRTY_FLAGS, 4) == word(1)
    camera_sim.clear_transcript()
    manager.savePersistanceGroup(PersistenceGroup(0))
    assert words_to(camera_sim, GROUP_SAVE_TRIGGER) == [1]
    assert camera_sim.read_memory(GROUP_DIRTY_FLAGS, 4) == word(0)
    assert manager.getPropertyIds() == names
    with pytest.raises(RuntimeError) as error:
        manager.getImageDataFromStream()
    assert str(error.value) != "Stream is not started!", "the stream is still held"


@pytest.mark.parametrize("version, saved", [(0x00010009, False), (0x00020000, True)], ids=["0.1.9", "0.2.0"])
def test_group_saves_need_main_firmware_0_2(camera_sim, version, saved):
    camera_sim.write_memory(FIRMWARE_VERSION, word(version))
    manager = connected(camera_sim)
    camera_sim.clear_transcript()
    if saved:
        manager.savePersistanceGroup(PersistenceGroup.VIDEO)
    else:
        raises("Unsupported operation.", manager.savePersistanceGroup, PersistenceGroup.VIDEO)
    assert words_to(camera_sim, GROUP_SAVE_TRIGGER) == ([0x2] if saved else [])
    assert manager.isCameraInMain()


def test_a_group_that_stays_dirty_fails_the_save(camera_sim, manager):
    camera_sim.command("stick_dirty", bits=2)
    raises("Group save unfinished!", manager.savePersistanceGroup, PersistenceGroup(1))
    assert manager.isCameraInMain()


# ---- Firmware update

def cbor_text(text):
    return bytes([0x60 + len(text)]) + text.encode()


def write_uzast(path, device="PEX1280"):
    manifest = b"\xa2" + cbor_text("device") + cbor_text(device) + cbor_text("version") + cbor_text("0.3.0")
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr("manifest.cbor", manifest)
        archive.writestr("image.bin", bytes(range(256)) * 4)
    return str(path)


def test_a_package_is_uploaded_applied_and_the_camera_restarted(camera_sim, manager, tmp_path):
    path = write_uzast(tmp_path / "good.uzast")
    names = manager.getPropertyIds()
    camera_sim.clear_transcript()
    manager.updateFirmware(path)
    assert camera_sim.get_file("/update.uzast") == pathlib.Path(path).read_bytes()
    assert words_to(camera_sim, TRIGGER_REGISTER) == [0x40, 0x20, 0x1]
    assert requests_to(camera_sim, READ, PLUGIN_TYPE) and requests_to(camera_sim, READ, FIRMWARE_VERSION)
    assert manager.isCameraInMain() and manager.getPropertyIds() == names


def test_a_failed_update_still_rebuilds_the_map(camera_sim, manager, tmp_path):
    camera_sim.command("set_update_script", steps=[[6, 1]])  # a malformed package
    with pytest.raises(RuntimeError):
        manager.updateFirmware(write_uzast(tmp_path / "bad.uzast"))
    assert manager.getPropertyIds() != []


def test_files_without_a_package_for_the_family(camera_sim, manager, tmp_path):
    ukor, image = tmp_path / "kor.ukor", bytes(16)
    config = {"ukor_version": 1, "device": "KOR640", "plugin": "ALL", "version": "3.2.0", "main_restrictions": [],
              "loader_restrictions": [], "update_files": [
                  {"hash": hashlib.sha256(image).hexdigest(), "address": "0xD0100000", "filename": "main.bin"}]}
    with zipfile.ZipFile(ukor, "w") as archive:
        archive.writestr("config.json", json.dumps(config))
        archive.writestr("main.bin", image)
    names = manager.getPropertyIds()
    camera_sim.clear_transcript()
    raises("Invalid device type!", manager.updateFirmware, str(ukor))
    raises("Invalid device type!", manager.updateFirmware, write_uzast(tmp_path / "other.uzast", "KOR640"))
    assert camera_sim.requests() == [] and manager.getPropertyIds() == names


# ---- Stream and capture

@pytest.mark.parametrize("board, message", [
    (1, "Failed to open input device!"),  # HDMI: no format written
    (7, "Unable to write!"),  # GigE: the format is never writable on this family
])
def test_the_stream_is_held_with_the_format_the_board_needs(camera_sim, manager, board, message):
    camera_sim.write_memory(PLUGIN_TYPE, word(board))
    camera_sim.clear_transcript()
    raises(message, manager.startStream, VideoFormat.PRE_IGC)
    assert requests_to(camera_sim, WRITE, VIDEO_FORMAT) == []
    with pytest.raises(RuntimeError) as error:
        manager.getImageDataFromStream()
    assert str(error.value) != "Stream is not started!", "the stream is held"


def test_capture_is_refused_and_formats_follow_the_family(camera_sim, manager):
    camera_sim.clear_transcript()
    raises("Unsupported operation.", manager.captureImages, 2)
    raises("Unsupported operation.", manager.captureImage)
    assert camera_sim.requests() == []
    table = {(f, p): manager.isValidVideoFormat(f, p) for f in VideoFormat.__members__.values()
             for p in (Plugin.HDMI, Plugin.GIGE, Plugin.USB)}
    assert {key for key, valid in table.items() if valid} == {(VideoFormat.PRE_IGC, Plugin.USB),
                                                              (VideoFormat.POST_COLORING, Plugin.USB)}
