"""CoreManager calls over the simulated second-revision camera: the first family's bodies on the revision's model."""

import pytest

import zastpy
import zastpy_testing as testing
from zastpy import Baudrate, CoreManager, DeadPixel, DeadPixels, Plugin, ResetTrigger, VideoFormat

pytestmark = pytest.mark.parametrize("camera_sim", ["kor640v2"], indirect=True)

READ, WRITE = 0x80, 0x81
TRIGGER_REGISTER, ADMIN_TRIGGER_REGISTER, STATUS_REGISTER = 0x4, 0x8, 0xC
MAIN_VERSION, LED_R, VIDEO_FORMAT, RATE_REGISTER, LENS_SERIAL = 0x100, 0x164, 0x210, 0x400, 0x910
USER_LIST, FACTORY_LIST = 0x22000000, 0x20000000
CAPTURE_COUNT = 0x700
STATUS_USER, STATUS_ADMIN = 0x08, 0x10
GAMMA_NAMES = {"GAMMA_CORRECTION_CURRENT", "GAMMA_CORRECTION_IN_FLASH", "MAX_AMPLIFICATION_CURRENT",
               "MAX_AMPLIFICATION_IN_FLASH", "PLATEAU_SMOOTHING_CURRENT", "PLATEAU_SMOOTHING_IN_FLASH"}


def raises(message, call, *args):
    with pytest.raises(RuntimeError) as error:
        call(*args)
    assert str(error.value) == message


def connected(camera_sim, status=None):
    if status is not None:
        camera_sim.set_status(status)
    manager = CoreManager()
    manager.connectUart(camera_sim.path, Baudrate.B_921600)
    return manager


def words_to(camera_sim, address):
    """The words written to a register, in order."""
    return [int.from_bytes(r[7:11], "little") for r in camera_sim.requests()
            if r[1] == WRITE and int.from_bytes(r[2:6], "little") == address]


def write_indexes(camera_sim, address, word=None):
    """Transcript positions of the writes to an address, of one word when given."""
    return [i for i, r in enumerate(camera_sim.requests()) if r[1] == WRITE
            and int.from_bytes(r[2:6], "little") == address
            and (word is None or int.from_bytes(r[7:11], "little") == word)]


def dead_pixels(count):
    pixels = DeadPixels()
    for n in range(count):
        pixels.insertDeadPixel(DeadPixel(1 + 2 * (n % 300), 1 + 2 * (n // 300)))
    return pixels


def test_both_serial_connects_reach_the_second_revision(camera_sim):
    for args in ((camera_sim.path,), (camera_sim.path, Baudrate.B_921600)):
        manager = CoreManager()
        manager.connectUart(*args)
        assert manager.getPortName() != "" and manager.isCameraInMain()
        assert "FRAMERATE_CURRENT" in manager.getPropertyIds()
        manager.disconnect()
        assert manager.getPropertyIds() == []


@pytest.mark.parametrize("version, gamma", [(bytes([23, 0, 1, 2]), False), (bytes([24, 0, 1, 2]), True)],
                         ids=["2.1.23", "2.1.24"])
def test_the_map_holds_the_usable_names_in_id_order(camera_sim, version, gamma):
    camera_sim.write_memory(MAIN_VERSION, version)
    manager = testing.Manager()
    manager.connectArmed(camera_sim.path)
    assert manager.activeTarget() == 1
    names = manager.propertyIds()
    model = manager.modelIds()
    order = [name for name, _ in model]
    assert names and [order.index(name) for name in names] == sorted(order.index(name) for name in names)
    assert not {name for name, service in model if service} & set(names)
    assert not [name for name in names if name.startswith("DIGITAL_ZOOM_")]
    assert (GAMMA_NAMES <= set(names)) is gamma and (GAMMA_NAMES & set(names) == set()) is not gamma


def test_plain_reads_and_writes_land_in_the_cameras_memory(camera_sim):
    manager = connected(camera_sim, STATUS_ADMIN)
    manager.setPropertyValue("LED_R_BRIGHTNESS_CURRENT", 6)
    assert camera_sim.read_memory(LED_R, 4) == (6).to_bytes(4, "little")
    assert manager.getPropertyValue("LED_R_BRIGHTNESS_CURRENT") == 6
    manager.setPropertyValue("FRAMERATE_CURRENT", "fps_8_57")
    assert manager.getPropertyValue("FRAMERATE_CURRENT") == zastpy.Framerate.FPS_8_57
    manager.setPropertyValueAndConfirm("FRAMERATE_CURRENT", zastpy.Framerate.FPS_30)
    assert manager.getPropertyValue("FRAMERATE_CURRENT") == zastpy.Framerate.FPS_30
    manager.setPropertyValueAndConfirm("LENS_SERIAL_NUMBER", "54321-876-2401")
    assert camera_sim.read_memory(LENS_SERIAL, 14) == b"54321-876-2401"
    assert manager.getPropertyValue("LENS_SERIAL_NUMBER") == "54321-876-2401"


def test_the_serial_rate_goes_through_its_own_path(camera_sim):
    manager = connected(camera_sim)
    camera_sim.clear_transcript()
    raises("Value is not valid for this property!", manager.setPropertyValue, "UART_BAUDRATE_CURRENT", Baudrate(8))
    assert words_to(camera_sim, RATE_REGISTER) == [] and manager.getPropertyIds() != []
    manager.setPropertyValue("UART_BAUDRATE_CURRENT", Baudrate.B_115200)
    assert manager.getPropertyValue("UART_BAUDRATE_CURRENT") == Baudrate.B_115200
    manager.setPropertyValueAndConfirm("UART_BAUDRATE_CURRENT", Baudrate.B_921600)
    assert manager.getPropertyValue("UART_BAUDRATE_CURRENT") == Baudrate.B_921600
    # A refused change leaves the camera disconnected and the map rebuilt empty.
    camera_sim.add_fault("status", status=7, command=WRITE, address=RATE_REGISTER)
    with pytest.raises(RuntimeError):
        manager.setPropertyValue("UART_BAUDRATE_CURRENT", Baudrate.B_115200)
    assert manager.getPropertyIds() == [] and manager.getPortName() == ""


@pytest.mark.parametrize("admin, name, register, word, first", [
    (False, "DEAD_PIXELS_CURRENT", TRIGGER_REGISTER, 0x8, USER_LIST),
    (True, "DEAD_PIXELS_FACTORY_CURRENT", ADMIN_TRIGGER_REGISTER, 0x1, FACTORY_LIST),
], ids=["user list", "factory list"])
def test_a_dead_pixel_map_is_checked_cleared_then_written(camera_sim, admin, name, register, word, first):
    manager = connected(camera_sim, STATUS_ADMIN if admin else None)
    # A refused map fires nothing.
    camera_sim.clear_transcript()
    raises("Unable to write dead pixels", manager.setPropertyValue, name, dead_pixels(2048))
    assert words_to(camera_sim, register) == [] and write_indexes(camera_sim, first) == []
    for write in ("setPropertyValue", "setPropertyValueAndConfirm"):
        camera_sim.clear_transcript()
        getattr(manager, write)(name, dead_pixels(3))
        triggers = write_indexes(camera_sim, register, word)
        writes = write_indexes(camera_sim, first)
        assert len(triggers) == 1 and writes and triggers[0] < writes[0], write
        assert len(manager.getPropertyValue(name).getDeadPixelsList()) == 3


def test_status_queries_decode_the_revisions_status_word(camera_sim):
    manager = connected(camera_sim)
    # (NUC, not ready, main, loader, trigger) per status word.
    for word, flags in ((0x08, (False, False, True, False, False)),
                        (0x09, (True, False, True, False, False)),
                        (0x0A, (False, True, True, False, False)),
                        (0x808, (False, False, True, False, True)),
                        (0x10, (False, False, False, False, False)),
                        (0x18, (False, False, False, True, False))):
        camera_sim.set_status(word)
        assert (manager.isNucActive(), manager.isCameraNotReady(), manager.isCameraInMain(),
                manager.isCameraInLoader(), manager.isAnyTriggerActive()) == flags, hex(word)
    camera_sim.clear_transcript()
    manager.isNucActive()
    assert [r for r in camera_sim.requests() if r[1] == READ and int.from_bytes(r[2:6], "little") == STATUS_REGISTER]


def test_resets_and_the_offset_update(camera_sim):
    manager = connected(camera_sim)
    manager.setPropertyValue("LED_R_BRIGHTNESS_CURRENT", 7)
    manager.resetCore()
    assert manager.getPropertyValue("LED_R_BRIGHTNESS_CURRENT") == 5, "working registers back from their stored copies"
    manager.resetToFactoryDefault()
    camera_sim.clear_transcript()
    manager.runNucOffsetUpdate()
    assert words_to(camera_sim, TRIGGER_REGISTER) == [0x4]
    assert manager.isCameraInMain() and "FRAMERATE_CURRENT" in manager.getPropertyIds()


def test_a_reset_to_the_loader_keeps_the_rate_in_use(camera_sim):
    manager = connected(camera_sim)
    manager.setPropertyValue("UART_BAUDRATE_CURRENT", Baudrate.B_115200)
    main = manager.getPropertyIds()
    # The core answers the status read after each trigger before it restarts at its stored rate; otherwise that
    # read, at 115200 bit/s, would wait out its time-outs.
    camera_sim.command("set_boot", ms=0, lag=1)
    manager.activateResetTriggerAndReconnect(ResetTrigger.RESET_TO_LOADER)
    assert manager.isCameraInLoader() and not manager.isCameraInMain()
    assert manager.getPropertyValue("UART_BAUDRATE_CURRENT") == Baudrate.B_115200
    assert camera_sim.read_memory(RATE_REGISTER, 4) == (4).to_bytes(4, "little")
    assert manager.getPropertyIds() != main, "the map is the loader's"
    manager.activateResetTriggerAndReconnect(ResetTrigger.RESET_FROM_LOADER)
    assert manager.isCameraInMain() and manager.getPropertyIds() == main


def test_stream_and_capture(camera_sim):
    manager = connected(camera_sim)
    camera_sim.clear_transcript()
    raises("Failed to open input device!", manager.startStream, VideoFormat.PRE_IGC)
    assert words_to(camera_sim, VIDEO_FORMAT) == [], "an HDMI board gets no format"
    # The group save is refused; it neither stops the held stream nor rebuilds the map.
    names = manager.getPropertyIds()
    camera_sim.clear_transcript()
    raises("Unsupported operation.", manager.savePersistanceGroup, zastpy.PersistenceGroup(0))
    assert camera_sim.requests() == [] and manager.getPropertyIds() == names
    with pytest.raises(RuntimeError) as error:
        manager.getImageDataFromStream()
    assert str(error.value) != "Stream is not started!", "the model's stream is still held"

    images = manager.captureImages(2)
    assert [(i.getWidth(), i.getHeight()) for i in images] == [(640, 480)] * 2
    for frame, image in enumerate(images, 1):
        data = image.getData()
        assert (data[0], data[641], data[-1]) == tuple(
            (frame * 0x1000 + row * 3 + column) & 0xFFFF for row, column in ((0, 0), (1, 1), (479, 639)))
    camera_sim.clear_transcript()
    raises("Value out of range!", manager.captureImages, 256)
    assert words_to(camera_sim, CAPTURE_COUNT) == [] and words_to(camera_sim, TRIGGER_REGISTER) == []

    assert manager.isValidVideoFormat(VideoFormat.PRE_IGC, Plugin.USB)
    assert not manager.isValidVideoFormat(VideoFormat.POST_IGC, Plugin.USB)


def test_a_read_after_not_ready_is_a_lost_connection(camera_sim):
    manager = connected(camera_sim)
    camera_sim.set_status(0x0A)
    raises("Connection lost!", manager.getPropertyValue, "FRAMERATE_CURRENT")
    assert manager.getPropertyIds() == [] and manager.getPortName() == ""


def test_a_write_after_a_loss_runs_nothing(camera_sim):
    manager = connected(camera_sim)
    camera_sim.set_status(0x0A)
    camera_sim.clear_transcript()
    raises("Connection lost!", manager.setPropertyValue, "LED_R_BRIGHTNESS_CURRENT", 7)
    assert words_to(camera_sim, LED_R) == [] and manager.getPropertyIds() == []


def test_a_running_stream_keeps_its_format(camera_sim):
    camera_sim.write_memory(0x104, (7).to_bytes(4, "little"))  # GigE, as the camera encodes it
    manager = testing.Manager()
    manager.connectArmed(camera_sim.path)
    manager.holdStream()
    camera_sim.clear_transcript()
    manager.startStream(VideoFormat.PRE_IGC)
    assert words_to(camera_sim, VIDEO_FORMAT) == [int(VideoFormat.PRE_IGC)]
    with pytest.raises(RuntimeError, match="^Stream is running with another format!$"):
        manager.startStream(VideoFormat.POST_COLORING)
    assert len(words_to(camera_sim, VIDEO_FORMAT)) == 1
    assert [c for c in manager.streamCalls() if c != "isRunning"] == ["startStream 0"]
