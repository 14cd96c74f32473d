"""CoreManager stream and colour calls."""

import pytest

import zastpy
import zastpy_testing as testing
from zastpy import CoreManager, ImageData, ImageDataType, Palette, Plugin, VideoFormat

WRITE = 0x81
PLUGIN_ADDRESS = 0x104
VIDEO_FORMAT_ADDRESS = 0x210
GREY = Palette("grey", [[i, i, i] for i in range(256)])
WARM = Palette("warm", [[i, 255 - i, (3 * i) % 256] for i in range(256)])
kor640 = pytest.mark.parametrize("camera_sim", ["kor640"], indirect=True)


def frame(kind, data, width, height):
    image = ImageData.__new__(ImageData)
    image.__setstate__((kind, bytes(data), width, height))
    return image


def raises(message, call, *args):
    with pytest.raises(RuntimeError) as error:
        call(*args)
    assert str(error.value) == message


def writes_to(camera_sim, address):
    return [r for r in camera_sim.requests() if r[1] == WRITE and int.from_bytes(r[2:6], "little") == address]


def test_unconnected_stream_calls():
    manager = CoreManager()
    raises("Stream source not available!", manager.startStream, VideoFormat.PRE_IGC)
    raises("Stream is not started!", manager.getImageDataFromStream)
    manager.stopStream()
    manager.stopStream()
    assert not manager.isValidVideoFormat(VideoFormat.POST_IGC, Plugin.USB)
    assert manager.isValidVideoFormat(videoformat=VideoFormat.PRE_IGC, firmwareType=Plugin.USB)
    with pytest.raises(TypeError):
        manager.isValidVideoFormat(videoFormat=VideoFormat.PRE_IGC, firmwareType=Plugin.USB)


@kor640
def test_the_serial_stream_is_held_but_does_not_start(camera_sim):
    manager = CoreManager()
    manager.connectUart(camera_sim.path)
    camera_sim.clear_transcript()
    raises("Failed to open input device!", manager.startStream, VideoFormat.PRE_IGC)
    assert writes_to(camera_sim, VIDEO_FORMAT_ADDRESS) == [], "an HDMI plug-in gets no format"
    # The held stream answers, not "Stream is not started!".
    with pytest.raises(RuntimeError) as error:
        manager.getImageDataFromStream()
    assert str(error.value) != "Stream is not started!"
    raises("Unsupported operation.", manager.savePersistanceGroup, zastpy.PersistenceGroup(0))
    manager.disconnect()
    raises("Stream is not started!", manager.getImageDataFromStream)


@kor640
def test_a_running_stream_keeps_its_format(camera_sim):
    camera_sim.write_memory(PLUGIN_ADDRESS, (7).to_bytes(4, "little"))  # GigE, as the camera encodes it
    manager = testing.Manager()
    manager.connectArmed(camera_sim.path)
    manager.holdStream()
    camera_sim.clear_transcript()
    manager.startStream(VideoFormat.PRE_IGC)
    assert len(writes_to(camera_sim, VIDEO_FORMAT_ADDRESS)) == 1
    manager.startStream(VideoFormat.PRE_IGC)
    written = len(writes_to(camera_sim, VIDEO_FORMAT_ADDRESS))
    with pytest.raises(RuntimeError, match="^Stream is running with another format!$"):
        manager.startStream(VideoFormat.POST_COLORING)
    assert len(writes_to(camera_sim, VIDEO_FORMAT_ADDRESS)) == written
    assert [c for c in manager.streamCalls() if c != "isRunning"] == ["startStream 0"]


@pytest.mark.parametrize("call, alpha, expected", [
    ("colorizeImageDataToArgb", None, "ff000000ffffffff"),
    ("colorizeImageDataToArgb", 255, "ff000000ffffffff"),
    ("colorizeImageDataToArgb", 256, "00000000 00ffffff"),
    ("colorizeImageDataToArgb", -1, "ff000000ffffffff"),
    ("colorizeImageDataToBgra", None, "000000ffffffffff"),
    ("colorizeImageDataToBgra", 128, "00000080ffffff80"),
])
def test_colorization_packs_in_the_named_byte_order(call, alpha, expected):
    manager = CoreManager()
    grey = frame(ImageDataType.POST_IGC, [0, 255], 2, 1)
    args = (GREY, grey) if alpha is None else (GREY, grey, alpha)
    assert getattr(manager, call)(*args).hex() == expected.replace(" ", "")


def test_raw_and_yuyv_frames():
    manager = CoreManager()
    flat = frame(ImageDataType.PRE_IGC, [0x34, 0x12] * 4, 2, 2)
    assert manager.colorizeImageDataToArgb(WARM, flat) == bytes([255, 0, 255, 0]) * 4
    yuyv = frame(ImageDataType.POST_COLORING, [16, 128, 235, 128, 16, 128], 3, 1)
    assert manager.convertYuyvToArgb(yuyv).hex() == "ff000000ffffffff00000000"
    assert manager.convertYuyvToBgra(yuyv).hex() == "000000ffffffffff00000000"
    for call in (manager.colorizeImageDataToArgb, manager.colorizeImageDataToBgra):
        converted = manager.convertYuyvToArgb if call == manager.colorizeImageDataToArgb else manager.convertYuyvToBgra
        assert call(WARM, yuyv) == converted(yuyv)
    for call in (manager.convertYuyvToArgb, manager.convertYuyvToBgra):
        raises("Invalid image data type!", call, flat)
