"""CoreManager stream and colour calls."""

import random
import struct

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


def f32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def raw_indices(samples):
    # Single precision at each step: a double quotient or product of such small integers rounds to the same float.
    low, high = min(samples), max(samples)
    if low == high:
        return [0] * len(samples)
    return [int(min(max(f32(f32(f32(s - low) / f32(high - low)) * 255.0), 0.0), 255.0)) for s in samples]


def yuyv_colours(data):
    colours = []
    for g in range(len(data) // 4):
        y0, u, y1, v = data[4 * g:4 * g + 4]
        d, e = u - 128, v - 128
        for y in (y0, y1):
            t = 298 * y - 4640
            colours.append(tuple(min(max(c >> 8, 0), 255) for c in (t + 409 * e, t - 100 * d - 208 * e, t + 516 * d)))
    return colours


def expected_bytes(kind, data, rgb, order, alpha):
    if kind == ImageDataType.POST_IGC:
        colours = [rgb[v] for v in data]
    elif kind == ImageDataType.PRE_IGC:
        colours = [rgb[i] for i in raw_indices(struct.unpack(f"<{len(data) // 2}H", data[:len(data) // 2 * 2]))]
    else:
        colours = yuyv_colours(data)
    a = alpha & 255
    pixels = b"".join(bytes([a, r, g, b] if order == "Argb" else [b, g, r, a]) for r, g, b in colours)
    # A last pixel without a whole YUYV group stays zero.
    return pixels + bytes(4 * (len(data) // 2 - len(colours))) if kind == ImageDataType.POST_COLORING else pixels


def random_frames():
    rng = random.Random(20240611)
    sizes = [(1, 1), (3, 1), (67, 41), (97, 53)]  # up to a few work chunks, odd counts
    for width, height in sizes:
        n = width * height
        yield "grey", ImageDataType.POST_IGC, bytes(rng.randrange(256) for _ in range(n)), width, height
        for band in (0, 300, 65535):  # one value, a narrow band (the per-frame table), the full range
            base = rng.randrange(65536 - band)
            samples = [base + rng.randint(0, band) for _ in range(n)]
            yield f"raw{band}", ImageDataType.PRE_IGC, struct.pack(f"<{n}H", *samples), width, height
        yield "yuyv", ImageDataType.POST_COLORING, bytes(rng.randrange(256) for _ in range(2 * n)), width, height


@pytest.mark.parametrize("name, kind, data, width, height", random_frames(),
                         ids=lambda v: v if isinstance(v, str) else None)
def test_colour_calls_follow_the_formulas_on_random_frames(name, kind, data, width, height):
    manager = CoreManager()
    rgb = [[(7 * i) % 256, 255 - i, (i * i) % 256] for i in range(256)]
    palette = Palette("random", rgb)
    image = frame(kind, data, width, height)
    for order in ("Argb", "Bgra"):
        colorize = getattr(manager, f"colorizeImageDataTo{order}")
        for alpha in (None, 0, 300, -1):
            result = colorize(palette, image) if alpha is None else colorize(palette, image, alpha)
            assert type(result) is bytes
            assert result == expected_bytes(kind, data, rgb, order, 255 if alpha is None else alpha), (order, alpha)
        convert = getattr(manager, f"convertYuyvTo{order}")
        if kind == ImageDataType.POST_COLORING:
            assert convert(image) == expected_bytes(kind, data, rgb, order, 255)
        else:
            raises("Invalid image data type!", convert, image)

