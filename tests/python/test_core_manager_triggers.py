"""CoreManager triggers and resets over the simulated first-family camera."""

import pytest

from zastpy import Baudrate, CommonTrigger, CoreManager, DeadPixel, DeadPixels, ResetTrigger

WRITE = 0x81
TRIGGER_REGISTER, ADMIN_TRIGGER_REGISTER, RATE_REGISTER = 0x4, 0x8, 0x400
LED_R_REGISTER, STORED_COPIES = 0x164, 0xD0800000
OPERATION_UNAVAILABLE = 7
WRONG_ADDRESS = 4
STATUS_ADMIN = 0x10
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


def words_to(camera_sim, address):
    """The words written to a register, in order."""
    return [int.from_bytes(r[7:11], "little") for r in camera_sim.requests()
            if r[1] == WRITE and int.from_bytes(r[2:6], "little") == address]


@pytest.mark.parametrize("query, text, accepted", [
    ("supportsCommonTrigger", "nuc_offset_update", True),
    ("supportsCommonTrigger", "NUC_OFFSET_UPDATE\n", True),
    ("supportsCommonTrigger", "\tCLEAN_DP", True),
    ("supportsCommonTrigger", "NUC_OFFSET_UPDATE ", False),
    ("supportsCommonTrigger", "0", False),
    ("supportsCommonTrigger", "NUC_OFFSET", False),
    ("supportsResetTrigger", "software_reset\r\n", True),
    ("supportsResetTrigger", " SOFTWARE_RESET", False),
    ("supportsResetTrigger", "RESET_TO_ADMIN", False),
])
def test_trigger_support_by_text(query, text, accepted):
    manager = CoreManager()
    if accepted:
        assert getattr(manager, query)(text) is True
    else:
        raises("Invalid enum value!", getattr(manager, query), text)


def test_every_named_trigger_is_supported_by_the_first_family():
    manager = CoreManager()
    assert all(manager.supportsCommonTrigger(t) for t in CommonTrigger.__members__.values())
    assert all(manager.supportsResetTrigger(t) for t in ResetTrigger.__members__.values())


@kor640
def test_triggers_write_their_command_word(camera_sim, manager):
    camera_sim.clear_transcript()
    manager.activateCommonTrigger(CommonTrigger.NUC_OFFSET_UPDATE)
    manager.activateCommonTrigger("nuc_offset_update")
    manager.runNucOffsetUpdate()
    manager.activateCommonTrigger(CommonTrigger.SET_SELECTED_PRESET)
    assert words_to(camera_sim, TRIGGER_REGISTER) == [0x4, 0x4, 0x4, 0x10]
    assert camera_sim.command("shutter_count") == 3
    assert not manager.isAnyTriggerActive()


@kor640
def test_refused_trigger_arguments_touch_nothing(camera_sim):
    camera_sim.set_status(STATUS_ADMIN)
    manager = CoreManager()
    manager.connectUart(camera_sim.path, Baudrate.B_921600)
    names = manager.getPropertyIds()
    camera_sim.clear_transcript()
    # Items without a Python name: the factory list clean, the second admin trigger, the restart into admin mode.
    for call, argument in ((manager.activateCommonTrigger, CommonTrigger(4)),
                           (manager.activateCommonTrigger, CommonTrigger(5)),
                           (manager.supportsCommonTrigger, CommonTrigger(4)),
                           (manager.activateResetTriggerAndReconnect, ResetTrigger(5)),
                           (manager.supportsResetTrigger, ResetTrigger(5)),
                           (manager.activateResetTriggerAndReconnect, "RESET_TO_ADMIN"),
                           (manager.activateResetTriggerAndReconnect, "SOFTWARE_RESET "),
                           (manager.activateCommonTrigger, "CLEAN_FACTORY_DP")):
        raises("Invalid enum value!", call, argument)
    assert words_to(camera_sim, TRIGGER_REGISTER) == [] and words_to(camera_sim, ADMIN_TRIGGER_REGISTER) == []
    assert manager.getPropertyIds() == names and not manager.isCameraInMain()


@kor640
def test_resets_restart_the_camera_and_reconnect(camera_sim, manager):
    red = lambda: manager.getPropertyValue("LED_R_BRIGHTNESS_CURRENT")
    manager.setPropertyValue("LED_R_BRIGHTNESS_CURRENT", 7)
    manager.resetCore()
    assert red() == 5, "working registers back from their stored copies"
    manager.setPropertyValue("LED_R_BRIGHTNESS_CURRENT", 7)
    manager.activateResetTriggerAndReconnect("software_reset")
    assert red() == 5
    camera_sim.write_memory(STORED_COPIES + LED_R_REGISTER, (9).to_bytes(4, "little"))
    manager.resetToFactoryDefault()
    assert red() == 5 and camera_sim.read_memory(STORED_COPIES + LED_R_REGISTER, 4) == (5).to_bytes(4, "little")
    assert words_to(camera_sim, TRIGGER_REGISTER) == [0x1, 0x1, 0x80]
    assert manager.isCameraInMain() and "FRAMERATE_CURRENT" in manager.getPropertyIds()


@kor640
def test_a_reset_to_the_loader_keeps_the_rate_in_use(camera_sim, manager):
    manager.setPropertyValue("UART_BAUDRATE_CURRENT", Baudrate.B_115200)
    main = manager.getPropertyIds()
    # The core restarts at once at its stored rate, 921600 bit/s: the status read after the trigger, at
    # 115200 bit/s, goes unanswered until its time-outs, and the reset goes on.
    manager.activateResetTriggerAndReconnect(ResetTrigger.RESET_TO_LOADER)
    assert manager.isCameraInLoader()
    assert camera_sim.read_memory(RATE_REGISTER, 4) == (4).to_bytes(4, "little")
    loader = manager.getPropertyIds()
    assert loader != main and "FRAMERATE_CURRENT" not in loader, "the map is the loader's"
    # This time the core answers that read before it restarts.
    camera_sim.command("set_boot", ms=0, lag=1)
    manager.activateResetTriggerAndReconnect(ResetTrigger.RESET_FROM_LOADER)
    assert manager.isCameraInMain() and manager.getPropertyIds() == main


@kor640
def test_a_refused_reset_raises_and_stays_connected(camera_sim, manager):
    camera_sim.add_fault("status", status=OPERATION_UNAVAILABLE, command=WRITE, address=TRIGGER_REGISTER)
    with pytest.raises(RuntimeError):
        manager.resetCore()
    assert manager.isCameraInMain() and "FRAMERATE_CURRENT" in manager.getPropertyIds()


# ---- Write paths of their own: the dead-pixel maps and the selected preset

USER_LIST, FACTORY_LIST = 0x22000000, 0x20000000


def dead_pixels(count):
    pixels = DeadPixels()
    for n in range(count):
        pixels.insertDeadPixel(DeadPixel(1 + 2 * (n % 300), 1 + 2 * (n // 300)))
    return pixels


def list_writes(camera_sim, first):
    return [i for i, r in enumerate(camera_sim.requests()) if r[1] == WRITE
            and int.from_bytes(r[2:6], "little") == first]


@kor640
@pytest.mark.parametrize("write", ["setPropertyValue", "setPropertyValueAndConfirm"])
@pytest.mark.parametrize("value, message", [
    (None, "Invalid value type (expected type: DeadPixels)"),
    (5, "Invalid value type (expected type: DeadPixels)"),
    (dead_pixels(2048), "Unable to write dead pixels"),
])
def test_a_refused_dead_pixel_map_clears_nothing(camera_sim, manager, write, value, message):
    camera_sim.write_memory(USER_LIST, bytes([5, 0, 0, 0, 0, 0, 0, 0]))
    camera_sim.clear_transcript()
    raises(message, getattr(manager, write), "DEAD_PIXELS_CURRENT", value)
    assert words_to(camera_sim, TRIGGER_REGISTER) == [] and list_writes(camera_sim, USER_LIST) == []
    assert camera_sim.read_memory(USER_LIST, 8) == bytes([5, 0, 0, 0, 0, 0, 0, 0])


@kor640
@pytest.mark.parametrize("write", ["setPropertyValue", "setPropertyValueAndConfirm"])
def test_a_dead_pixel_map_the_camera_refuses_raises_the_writers_message(camera_sim, manager, write):
    camera_sim.add_fault("status", status=WRONG_ADDRESS, command=WRITE, address=USER_LIST)
    raises("Unable to write dead pixels", getattr(manager, write), "DEAD_PIXELS_CURRENT", dead_pixels(3))
    # The list was emptied before the write; the map read back is that empty one.
    assert camera_sim.read_memory(USER_LIST, 4) == bytes(4)
    assert manager.getPropertyValue("DEAD_PIXELS_CURRENT").getDeadPixelsList() == []


@kor640
@pytest.mark.parametrize("write", ["setPropertyValue", "setPropertyValueAndConfirm"])
@pytest.mark.parametrize("admin, name, register, word, first", [
    (False, "DEAD_PIXELS_CURRENT", TRIGGER_REGISTER, 0x8, USER_LIST),
    (True, "DEAD_PIXELS_CURRENT", TRIGGER_REGISTER, 0x8, USER_LIST),
    (True, "DEAD_PIXELS_FACTORY_CURRENT", ADMIN_TRIGGER_REGISTER, 0x1, FACTORY_LIST),
])
def test_a_dead_pixel_map_is_cleared_then_written(camera_sim, write, admin, name, register, word, first):
    if admin:
        camera_sim.set_status(STATUS_ADMIN)
    manager = CoreManager()
    manager.connectUart(camera_sim.path, Baudrate.B_921600)
    camera_sim.clear_transcript()
    getattr(manager, write)(name, dead_pixels(3))
    triggers = [i for i, r in enumerate(camera_sim.requests()) if r[1] == WRITE
                and int.from_bytes(r[2:6], "little") == register and int.from_bytes(r[7:11], "little") == word]
    writes = list_writes(camera_sim, first)
    assert len(triggers) == 1 and writes and triggers[0] < writes[0]
    assert len(manager.getPropertyValue(name).getDeadPixelsList()) == 3


@pytest.mark.parametrize("camera_sim", ["kor640", "kor640v2"], indirect=True)
def test_the_selected_preset_switches_the_camera(camera_sim):
    camera_sim.command("load_preset_table", entries=15, presets=2)
    manager = CoreManager()
    manager.connectUart(camera_sim.path, Baudrate.B_921600)
    first, second = manager.getPropertyValue("ALL_VALID_LENS_RANGES")
    for write, preset in (("setPropertyValue", second), ("setPropertyValueAndConfirm", first)):
        camera_sim.clear_transcript()
        getattr(manager, write)("SELECTED_LENS_RANGE_CURRENT", preset)
        assert words_to(camera_sim, TRIGGER_REGISTER) == [0x10], "SET_SELECTED_PRESET fired"
        assert str(manager.getPropertyValue("ACTIVE_LENS_RANGE")) == str(preset)
    for write in ("setPropertyValue", "setPropertyValueAndConfirm"):
        for value in (1, None):
            raises("Invalid value type (expected type: PresetId)", getattr(manager, write),
                   "SELECTED_LENS_RANGE_CURRENT", value)


@kor640
def test_lens_ranges_from_a_camera_that_falls_silent_stop_at_their_first_task(camera_sim):
    # Each unanswered request waits out one time-out, so the requests sent measure the time taken. After a connect
    # the lens ranges load the index register and every preset slot.
    camera_sim.command("load_preset_table", entries=15, presets=2)
    manager = CoreManager()
    manager.connectUart(camera_sim.path, Baudrate.B_921600)
    first, second = manager.getPropertyValue("ALL_VALID_LENS_RANGES")
    single, one_read = camera_sim.silenced(lambda: manager.getPropertyValue("LED_R_BRIGHTNESS_CURRENT"))
    assert isinstance(single, RuntimeError)
    # A host held off the CPU through an unanswered request may have its port closed under the call, which then
    # ends early, on the closed port: the requests measure no read's attempts then.
    measured = not camera_sim.held_off()
    # The read's refresh finds the status word out of reach. The switch fails at its write, whose task reads the
    # value back after the write failed: two reads' attempts. Either lost the link.
    for what, call, reads in (
            ("read", lambda: manager.getPropertyValue("ALL_VALID_LENS_RANGES"), 1),
            ("write", lambda: manager.setPropertyValue("SELECTED_LENS_RANGE_CURRENT", second), 2)):
        error, sent = camera_sim.silenced(call, lambda: manager.connectUart(camera_sim.path, Baudrate.B_921600))
        assert isinstance(error, RuntimeError) and str(error) == "Connection lost!", what
        assert 0 < sent and (sent <= reads * one_read or not measured), what
        assert words_to(camera_sim, TRIGGER_REGISTER) == []
        assert manager.getPropertyIds() == [] and manager.getPortName() == ""
    camera_sim.clear_faults()
    manager.connectUart(camera_sim.path, Baudrate.B_921600)
    assert [str(p) for p in manager.getPropertyValue("ALL_VALID_LENS_RANGES")] == [str(first), str(second)]


# ---- Capture

CAPTURE_COUNT = 0x700


@kor640
def test_captured_images_hold_the_cameras_frames(camera_sim, manager):
    images = manager.captureImages(2)
    assert [(i.getWidth(), i.getHeight()) for i in images] == [(640, 480)] * 2
    for frame, image in enumerate(images, 1):
        data = image.getData()
        assert (data[0], data[641], data[-1]) == tuple(
            (frame * 0x1000 + row * 3 + column) & 0xFFFF for row, column in ((0, 0), (1, 1), (479, 639)))
    one = manager.captureImage()
    assert (one.getWidth(), one.getHeight(), one.getData()[0]) == (640, 480, 0x1000)
    assert manager.captureImages(0) == []


@pytest.mark.parametrize("camera_sim", ["kor640", "kor640v2"], indirect=True)
def test_a_capture_from_a_camera_that_falls_silent_sends_no_more_than_one_read(camera_sim, manager):
    # Each unanswered request waits out one time-out, so the requests sent measure the time taken.
    single, one_read = camera_sim.silenced(lambda: manager.getPropertyValue("LED_R_BRIGHTNESS_CURRENT"))
    assert isinstance(single, RuntimeError)
    # A host held off the CPU through an unanswered request may have its port closed under the call, which then
    # ends early, on the closed port: the requests measure no read's attempts then.
    measured = not camera_sim.held_off()
    for capture in (manager.captureImage, lambda: manager.captureImages(2)):
        error, sent = camera_sim.silenced(capture, lambda: manager.connectUart(camera_sim.path, Baudrate.B_921600))
        assert isinstance(error, RuntimeError) and str(error) == "Connection lost!"
        assert 0 < sent and (sent <= one_read or not measured)
        assert words_to(camera_sim, CAPTURE_COUNT) == []
        assert manager.getPropertyIds() == [] and manager.getPortName() == ""
    camera_sim.clear_faults()
    manager.connectUart(camera_sim.path, Baudrate.B_921600)
    assert [(i.getWidth(), i.getHeight()) for i in manager.captureImages(2)] == [(640, 480)] * 2


@kor640
def test_refused_captures_write_nothing(camera_sim, manager):
    camera_sim.clear_transcript()
    for count in (-1, 256):
        raises("Value out of range!", manager.captureImages, count)
    assert words_to(camera_sim, CAPTURE_COUNT) == [] and words_to(camera_sim, TRIGGER_REGISTER) == []
    manager.setPropertyValue("IMAGE_FREEZE", True)
    raises("Single frozen image capture is only allowed", manager.captureImages, 2)
    assert manager.captureImage().getWidth() == 640
