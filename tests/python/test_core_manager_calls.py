"""CoreManager calls by property name, serial connects and status queries, over the simulated first-family camera."""

import pytest

import zastpy
from sim_client import CameraSim
from zastpy import Baudrate, CoreManager

READ, WRITE = 0x80, 0x81
OPERATION_UNAVAILABLE = 7
RATE_REGISTER = 0x400
FOREIGN_IDENTIFIER = bytes.fromhex("57065806")
kor640 = pytest.mark.parametrize("camera_sim", ["kor640"], indirect=True)


def raises(message, call, *args):
    with pytest.raises(RuntimeError) as error:
        call(*args)
    assert str(error.value) == message


@pytest.fixture
def manager(camera_sim):
    manager = CoreManager()
    manager.connectUart(camera_sim.path, Baudrate.B_921600)
    return manager


def requests_to(camera_sim, command, address):
    return [r for r in camera_sim.requests() if r[1] == command and int.from_bytes(r[2:6], "little") == address]


def test_an_unconnected_manager_knows_no_name():
    manager = CoreManager()
    for query in (manager.hasProperty, manager.isPropertyReadable, manager.isPropertyWritable):
        assert query("FRAMERATE_CURRENT") is False
    for call in (manager.getPropertyDescription, manager.getMinAndMaxValidValues, manager.getPropertyValue):
        raises("Property not found", call, "FRAMERATE_CURRENT")
    raises("Property not found", manager.setPropertyValue, "FRAMERATE_CURRENT", 1)
    raises("Property not found", manager.setPropertyValueAndConfirm, "FRAMERATE_CURRENT", 1)
    assert manager.getPortName() == ""
    manager.stopStream()
    manager.stopStream()


@kor640
def test_minimum_versions_cover_ids_the_firmware_does_not_allow_yet(camera_sim):
    camera_sim.write_memory(0x100, bytes([12, 0, 1, 3]))  # main firmware 3.1.12
    manager = CoreManager()
    manager.connectUart(camera_sim.path)
    assert manager.getPropertyMinimumSupportedVersion("DIGITAL_ZOOM_SCALE_CURRENT") == "3.1.13"
    raises("Property not found", manager.getPropertyValue, "DIGITAL_ZOOM_SCALE_CURRENT")
    assert manager.getPropertyMinimumSupportedVersion("FRAMERATE_CURRENT") == "0.0.0"
    raises("Property not found", manager.getPropertyMinimumSupportedVersion, "NO_SUCH_PROPERTY")
    # Ids the second family versions have no minimum here.
    for name in ("SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT", "SMART_MEDIAN_THRESHOLD_CURRENT"):
        assert name in manager.getPropertyIds()
        assert manager.getPropertyMinimumSupportedVersion(name) == "0.0.0"


@kor640
def test_names_descriptions_and_ranges(manager):
    ids = manager.getPropertyIds()
    assert "FRAMERATE_CURRENT" in ids and ids != sorted(ids)
    assert manager.hasProperty("FRAMERATE_CURRENT") and manager.isPropertyReadable("MAIN_FIRMWARE_VERSION")
    assert not manager.isPropertyWritable("MAIN_FIRMWARE_VERSION")
    assert manager.getPropertyDescription("LED_R_BRIGHTNESS_CURRENT") == "Type: unsigned"
    assert manager.getPropertyDescription("FRAMERATE_CURRENT") == "Values: [FPS_8_57, FPS_30, FPS_60] | Type: Framerate"
    low, high = manager.getMinAndMaxValidValues("LED_R_BRIGHTNESS_CURRENT")
    assert low <= high
    for name in ("IMAGE_FREEZE", "MAIN_FIRMWARE_VERSION", "FRAMERATE_CURRENT"):
        raises("Property has no numeric range", manager.getMinAndMaxValidValues, name)


@kor640
def test_reads_and_writes_by_name(camera_sim, manager):
    assert manager.getPropertyValue("MAIN_FIRMWARE_VERSION") == "3.1.13"
    raises("Property not writable", manager.setPropertyValue, "MAIN_FIRMWARE_VERSION", "1.2.3")

    manager.setPropertyValue("FRAMERATE_CURRENT", "FPS_8_57")
    assert manager.getPropertyValue("FRAMERATE_CURRENT") == zastpy.Framerate.FPS_8_57
    manager.setPropertyValueAndConfirm("FRAMERATE_CURRENT", zastpy.Framerate.FPS_30)
    assert manager.getPropertyValue("FRAMERATE_CURRENT") == zastpy.Framerate.FPS_30

    raises("Invalid value type (expected type: unsigned)", manager.setPropertyValue, "LED_R_BRIGHTNESS_CURRENT", "x")
    # A device write that fails after it was accepted raises its own message.
    camera_sim.add_fault("status", status=OPERATION_UNAVAILABLE, command=WRITE, address=0x164)
    with pytest.raises(RuntimeError):
        manager.setPropertyValue("LED_R_BRIGHTNESS_CURRENT", 7)

    # Read-backs that never succeed do not confirm.
    camera_sim.add_fault("status", status=OPERATION_UNAVAILABLE, count=100, command=READ, address=0x164)
    raises("setValueAndConfirm verification failed", manager.setPropertyValueAndConfirm, "LED_R_BRIGHTNESS_CURRENT", 2)


@kor640
def test_a_not_ready_camera_is_a_lost_connection(camera_sim, manager):
    camera_sim.set_status(0x0A)
    raises("Connection lost!", manager.getPropertyValue, "FRAMERATE_CURRENT")
    assert manager.getPropertyIds() == [] and manager.getPortName() == ""


# Per model: a word of a busy camera, the ready user-mode word and a ready word of another device type.
STATUS_WORDS = {"kor640": (0x0E, 0x0C, 0x14), "kor640v2": (0x0E, 0x0C, 0x14), "pex1280": (0x03, 0x00, 0x80000000)}


@pytest.mark.parametrize("camera_sim", list(STATUS_WORDS), indirect=True)
@pytest.mark.parametrize("seen_by", ["status query", "trigger wait"])
def test_a_busy_word_seen_between_reads_loses_nothing(camera_sim, manager, seen_by):
    busy, ready, foreign = STATUS_WORDS[camera_sim.profile]
    camera_sim.set_status(ready)
    ids, version = manager.getPropertyIds(), manager.getPropertyValue("MAIN_FIRMWARE_VERSION")
    camera_sim.set_status(busy)
    if seen_by == "status query":
        assert manager.isCameraNotReady() is True
    else:
        manager.runNucOffsetUpdate()
    camera_sim.set_status(ready)
    assert manager.getPropertyValue("MAIN_FIRMWARE_VERSION") == version
    assert manager.getPropertyIds() == ids

    # The refresh before a read judges the word it reads itself.
    camera_sim.set_status(foreign)
    raises("Connection lost!", manager.getPropertyValue, "MAIN_FIRMWARE_VERSION")
    assert manager.getPropertyIds() == [] and manager.getPortName() == ""


# Per model: the address of the status word and the register of LED_R_BRIGHTNESS_CURRENT.
REGISTERS = {"kor640": (0x0C, 0x164), "kor640v2": (0x0C, 0x164), "pex1280": (0x08, 0x150)}


def frames(camera_sim):
    """Command, address and payload of each request: the frames but for their packet ids and check sums."""
    return [(r[1], int.from_bytes(r[2:6], "little"), r[7:-1]) for r in camera_sim.requests()]


@pytest.mark.parametrize("camera_sim", list(REGISTERS), indirect=True)
@pytest.mark.parametrize("gone", ["hung up", "silent", "changed, then silent"])
@pytest.mark.parametrize("call", [
    lambda manager: manager.getPropertyValue("LED_R_BRIGHTNESS_CURRENT"),
    lambda manager: manager.setPropertyValue("LED_R_BRIGHTNESS_CURRENT", 5),
], ids=["read", "write"])
def test_a_value_in_the_cache_is_no_answer_from_a_camera_that_is_gone(camera_sim, manager, gone, call):
    status, register = REGISTERS[camera_sim.profile]
    camera_sim.write_memory(register, (5).to_bytes(4, "little"))
    assert manager.getPropertyValue("LED_R_BRIGHTNESS_CURRENT") == 5
    if gone == "hung up":
        camera_sim.disconnect()
    else:
        if gone == "changed, then silent":
            camera_sim.camera_write(register, (2).to_bytes(4, "little"))
        camera_sim.add_fault("silence", count=1000)
    camera_sim.clear_transcript()
    # The write of the cached value would skip the camera.
    raises("Connection lost!", call, manager)
    assert {address for _, address, _ in frames(camera_sim)} == (set() if gone == "hung up" else {status})
    assert manager.getPropertyIds() == [] and manager.getPortName() == ""
    raises("Property not found", manager.getPropertyValue, "LED_R_BRIGHTNESS_CURRENT")


@pytest.mark.parametrize("camera_sim", list(REGISTERS), indirect=True)
def test_a_write_the_camera_took_as_its_link_was_lost_says_so_and_is_read_after_the_next_connect(camera_sim, manager):
    _, register = REGISTERS[camera_sim.profile]
    before = camera_sim.read_memory(register, 4)
    # Three attempts unanswered mark the link lost; the fourth is answered.
    camera_sim.add_fault("silence", count=3, command=WRITE, address=register)
    camera_sim.clear_transcript()
    raises("Connection lost!", manager.setPropertyValue, "LED_R_BRIGHTNESS_CURRENT", 6)
    assert manager.getPortName() == ""
    # Held off the CPU through an unanswered attempt, the host may have had its port closed by the watchdog before
    # the fourth, which the camera then never heard.
    taken = len(requests_to(camera_sim, WRITE, register)) == 4
    assert taken or camera_sim.held_off()
    manager.connectUart(camera_sim.path, Baudrate.B_921600)
    value = manager.getPropertyValue("LED_R_BRIGHTNESS_CURRENT")
    assert value == 6 if taken else camera_sim.read_memory(register, 4) == before


@pytest.mark.parametrize("camera_sim", list(REGISTERS), indirect=True)
def test_a_camera_that_misses_an_answer_and_then_answers_gives_its_values(camera_sim, manager):
    status, register = REGISTERS[camera_sim.profile]
    camera_sim.write_memory(register, (5).to_bytes(4, "little"))
    read_status, read_register = (READ, status, b"\x04"), (READ, register, b"\x04")
    # (the request whose first answer is missed, cached before, the frames of the read)
    for missed, cached, expected in [
        (None, False, [read_status, read_register]),
        (status, False, [read_status, read_status, read_register]),
        (register, False, [read_status, read_register, read_register]),
        (None, True, [read_status]),
        (status, True, [read_status, read_status]),
    ]:
        if not cached:
            manager.disconnect()
            manager.connectUart(camera_sim.path, Baudrate.B_921600)
        if missed is not None:
            camera_sim.add_fault("silence", command=READ, address=missed)
        camera_sim.clear_transcript()
        try:
            value = manager.getPropertyValue("LED_R_BRIGHTNESS_CURRENT")
        except RuntimeError:
            # Held off the CPU through the missed answer, the host had its port closed by the watchdog: the read
            # fails on it and the camera is dropped. The next case starts from the camera connected again.
            if missed is None or not camera_sim.held_off():
                raise
            assert manager.getPortName() == ""
            manager.connectUart(camera_sim.path, Baudrate.B_921600)
            assert manager.getPropertyValue("LED_R_BRIGHTNESS_CURRENT") == 5
            continue
        assert value == 5, (missed, cached)
        assert frames(camera_sim) == expected, (missed, cached)
    assert "LED_R_BRIGHTNESS_CURRENT" in manager.getPropertyIds()


@pytest.mark.parametrize("profile, options", [("kor640", ()), ("kor640v2", ()), ("pex1280", ("no_presets",))])
def test_a_core_without_presets_has_no_valid_lens_range(profile, options):
    with CameraSim(profile, options=options) as camera_sim:
        if profile != "pex1280":
            camera_sim.command("load_preset_table", entries=0, presets=0)
        manager = CoreManager()
        manager.connectUart(camera_sim.path, Baudrate.B_921600)
        assert manager.getPropertyValue("ALL_VALID_LENS_RANGES") == []


@kor640
def test_a_write_after_a_loss_runs_nothing(camera_sim, manager):
    camera_sim.set_status(0x0A)
    camera_sim.clear_transcript()
    raises("Connection lost!", manager.setPropertyValue, "LED_R_BRIGHTNESS_CURRENT", 7)
    assert requests_to(camera_sim, WRITE, 0x164) == []
    assert manager.getPropertyIds() == []


@kor640
def test_the_serial_rate_property(camera_sim, manager):
    for value in ("B_115200", 4, None):
        raises("Invalid value type (expected type: Baudrate)", manager.setPropertyValue, "UART_BAUDRATE_CURRENT", value)
    camera_sim.clear_transcript()
    raises("Value is not valid for this property!", manager.setPropertyValue, "UART_BAUDRATE_CURRENT", Baudrate(8))
    assert requests_to(camera_sim, WRITE, RATE_REGISTER) == []
    assert manager.getPropertyIds() != []

    manager.setPropertyValue("UART_BAUDRATE_CURRENT", Baudrate.B_115200)
    assert manager.getPropertyValue("UART_BAUDRATE_CURRENT") == Baudrate.B_115200
    manager.setPropertyValueAndConfirm("UART_BAUDRATE_CURRENT", Baudrate.B_921600)
    assert manager.getPropertyValue("UART_BAUDRATE_CURRENT") == Baudrate.B_921600

    # A refused change leaves the camera disconnected and the map empty.
    camera_sim.add_fault("status", status=OPERATION_UNAVAILABLE, command=WRITE, address=RATE_REGISTER)
    with pytest.raises(RuntimeError):
        manager.setPropertyValue("UART_BAUDRATE_CURRENT", Baudrate.B_115200)
    assert manager.getPropertyIds() == [] and manager.getPortName() == ""


@kor640
@pytest.mark.parametrize("text, accepted", [
    ("b_921600", True),
    ("B_921600\n", True),
    ("\tB_921600", True),
    (" B_921600", False),
    ("921600", False),
    ("B_92", False),
])
def test_rates_as_text(camera_sim, text, accepted):
    manager = CoreManager()
    if accepted:
        manager.connectUart(camera_sim.path, text)
        assert manager.getPropertyIds() != []
    else:
        raises("Invalid enum value!", manager.connectUart, camera_sim.path, text)
        assert manager.getPortName() == ""


@kor640
def test_serial_connects_and_disconnect(camera_sim):
    manager = CoreManager()
    raises("Invalid enum value!", manager.connectUart, camera_sim.path, Baudrate(8))
    manager.connectUart(camera_sim.path)
    assert manager.getPortName() == camera_sim.path.removeprefix("/dev/")
    assert "FRAMERATE_CURRENT" in manager.getPropertyIds()
    manager.disconnect()
    assert manager.getPropertyIds() == [] and manager.getPortName() == ""


# Each failed connect tries every model at every rate: one test per form, so they can run side by side.
@kor640
@pytest.mark.parametrize("rate", [None, Baudrate.B_115200], ids=["any rate", "115200"])
def test_a_camera_no_model_knows_fails_to_connect_after_a_disconnect(camera_sim, rate):
    manager = CoreManager()
    manager.connectUart(camera_sim.path)
    manager.disconnect()
    camera_sim.set_identifier(FOREIGN_IDENTIFIER)
    args = (camera_sim.path,) if rate is None else (camera_sim.path, rate)
    raises("Connect failed.", manager.connectUart, *args)
    assert manager.getPropertyIds() == []


@kor640
@pytest.mark.parametrize("word, flags", [
    (0x08, (False, False, True, False, False)),
    (0x09, (True, False, True, False, False)),
    (0x808, (False, False, True, False, True)),
    (0x10, (False, False, False, False, False)),
    (0x18, (False, False, False, True, False)),
])
def test_status_queries_decode_the_status_word(camera_sim, manager, word, flags):
    camera_sim.set_status(word)
    assert (manager.isNucActive(), manager.isCameraNotReady(), manager.isCameraInMain(), manager.isCameraInLoader(),
            manager.isAnyTriggerActive()) == flags


@kor640
def test_a_failed_status_read_raises_its_message(camera_sim, manager):
    camera_sim.add_fault("status", status=OPERATION_UNAVAILABLE, command=READ, address=0x0C)
    with pytest.raises(RuntimeError):
        manager.isNucActive()
    camera_sim.set_status(0x0A)
    assert manager.isCameraNotReady()


@kor640
@pytest.mark.parametrize("call", [
    lambda manager: manager.isNucActive(),
    lambda manager: manager.getPropertyValue("LED_R_BRIGHTNESS_CURRENT"),
    lambda manager: manager.setPropertyValueAndConfirm("LED_R_BRIGHTNESS_CURRENT", 3),
], ids=["status query", "read", "confirmed write"])
def test_a_camera_that_falls_silent_ends_the_call_and_the_connection(camera_sim, manager, call):
    camera_sim.add_fault("silence", count=50)
    with pytest.raises(RuntimeError):
        call(manager)
    assert manager.getPropertyIds() == [] and manager.getPortName() == ""
