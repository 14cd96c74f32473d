import copy
import hashlib
import pickle
import random

import pytest

import zastpy
import zastpy_testing as testing
from zastpy import DeadPixel, DeadPixels, ImageDataType, PixelCoordinates, PresetId


def restored(cls, state):
    value = cls.__new__(cls)
    value.__setstate__(state)
    return value


def image_data(data_type, data, width=None, height=None):
    state = (data_type, data) if width is None else (data_type, data, width, height)
    return restored(zastpy.ImageData, state)


# ---- PixelCoordinates


def test_pixel_coordinates_text_forms_and_state():
    point = PixelCoordinates(1, 1)
    assert (point.x, point.y) == (1, 1)
    assert str(point) == "[1, 1]"
    assert repr(point) == "<PixelCoordinates: [1, 1]>"
    assert point.__getstate__() == (1, 1)
    copied = copy.deepcopy(PixelCoordinates(x=7, y=9))
    assert (copied.x, copied.y) == (7, 9)
    assert PixelCoordinates(4294967295, 1).x == 4294967295


@pytest.mark.parametrize("x, y, message", [(0, 5, "x == 0"), (5, 0, "y == 0"), (0, 0, "x == 0")])
def test_pixel_coordinates_refuse_zero(x, y, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        PixelCoordinates(x, y)
    with pytest.raises(ValueError, match=f"^{message}$"):
        restored(PixelCoordinates, (x, y))


def test_pixel_coordinates_property_write_of_zero_keeps_the_object():
    point = PixelCoordinates(3, 4)
    with pytest.raises(ValueError, match="^x == 0$"):
        point.x = 0
    with pytest.raises(ValueError, match="^y == 0$"):
        point.y = 0
    assert (point.x, point.y) == (3, 4)
    point.y = 8
    assert (point.x, point.y) == (3, 8)


@pytest.mark.parametrize("value", [-1, 4294967296, 1.5])
def test_pixel_coordinates_refuse_values_outside_32_bits(value):
    with pytest.raises(TypeError):
        PixelCoordinates(value, 1)
    with pytest.raises(TypeError):
        PixelCoordinates(1, 1).y = value


@pytest.mark.parametrize("state", [(1,), (2, 3, 4)])
def test_pixel_coordinates_state_of_another_length(state):
    with pytest.raises(RuntimeError, match="^Invalid state!$"):
        restored(PixelCoordinates, state)


# ---- ImageData

FRAME_BYTES = 640 * 480 * 2


@pytest.mark.parametrize(
    "data_type, size, width, height, message",
    [
        (ImageDataType.PRE_IGC, FRAME_BYTES, 0, 480, "Invalid image data size!"),
        (ImageDataType.POST_IGC, 4, 2, 0, "Invalid image data size!"),
        (ImageDataType.POST_COLORING_RGB, 12, 2, 2, "Not Implemented!"),
        (ImageDataType.POST_COLORING_RGB, 0, 2, 2, "Not Implemented!"),
        (ImageDataType.PRE_IGC, FRAME_BYTES - 2, None, None, "Invalid image data size!"),
        (ImageDataType.POST_IGC, 5, 2, 2, "Invalid image data size!"),
        (ImageDataType.POST_IGC, 0, 65536, 65536, "Invalid image data size!"),
        (ImageDataType.PRE_IGC, 2 * 1280 * 1024, None, None, "Invalid image data size!"),
    ],
)
def test_image_data_checks_in_order(data_type, size, width, height, message):
    with pytest.raises(RuntimeError, match=f"^{message}$"):
        image_data(data_type, bytes(size), width, height)


def test_image_data_decodes_samples():
    raw = bytes([0x34, 0x12]) + bytes(FRAME_BYTES - 2) + b"\x07"  # the odd last byte is ignored
    frame = image_data(ImageDataType.PRE_IGC, raw)
    assert (frame.getWidth(), frame.getHeight()) == (640, 480)
    assert frame.getDataType() == ImageDataType.PRE_IGC
    assert frame.getPixelValue(PixelCoordinates(1, 1)) == 0x1234
    assert repr(frame) == str(frame) == "<ImageData: 640 x 480 PRE_IGC>"

    grey = image_data(ImageDataType.POST_IGC, bytearray([1, 2, 3, 4, 5, 6]), 3, 2)
    assert grey.getData() == [1, 2, 3, 4, 5, 6]
    assert grey.getData() is not grey.getData()
    assert grey.getPixelValue(**{"pixel coordinates": PixelCoordinates(3, 2)}) == 6
    assert str(grey) == "<ImageData: 3 x 2 POST_IGC>"

    yuyv = image_data(ImageDataType.POST_COLORING, [0x10, 0x80, 0x20, 0x90], 2, 1)
    assert yuyv.getData() == [0x8010, 0x9020]


def test_image_data_pixel_outside_the_frame():
    frame = image_data(ImageDataType.POST_IGC, list(range(12)), 4, 3)
    assert frame.getPixelValue(PixelCoordinates(4, 3)) == 11
    for x, y in [(5, 1), (1, 4), (1, 2**31 + 1)]:
        with pytest.raises(IndexError, match="^Pixel coordinates out of range!$"):
            frame.getPixelValue(PixelCoordinates(x, y))


def test_image_data_state_round_trip():
    frame = image_data(ImageDataType.POST_IGC, bytes(range(6)), 3, 2)
    state = frame.__getstate__()
    assert state == (ImageDataType.POST_IGC, [0, 1, 2, 3, 4, 5], 3, 2)
    for copied in (copy.deepcopy(frame), pickle.loads(pickle.dumps(frame))):
        assert copied.getData() == frame.getData()
        assert copied.__getstate__() == state


@pytest.mark.parametrize("state", [(ImageDataType.PRE_IGC,), (ImageDataType.PRE_IGC, b"", 1), ()])
def test_image_data_state_of_another_length(state):
    with pytest.raises(RuntimeError, match="^Invalid state!$"):
        restored(zastpy.ImageData, state)


def test_image_data_has_no_python_constructor():
    with pytest.raises(TypeError):
        zastpy.ImageData()


def test_image_data_state_type_must_be_a_member():
    with pytest.raises(RuntimeError):
        image_data(0, bytes(4), 2, 1)


# ---- DeadPixel and DeadPixels


def coordinates(points):
    return [(p.x, p.y) for p in points]


def test_dead_pixel_replacements():
    pixel = DeadPixel(5, 5)
    assert str(pixel) == "[5, 5]x()"
    assert repr(pixel) == "<DeadPixel [5, 5]x()>"
    assert pixel.addReplacement(PixelCoordinates(6, 5))
    assert not pixel.addReplacement(replacementCoordinates=PixelCoordinates(6, 5))
    assert pixel.addReplacement(PixelCoordinates(4, 4))
    assert not pixel.addReplacement(PixelCoordinates(1, 1))
    # Sorted by row, then column: (4, 4) lies in an earlier row.
    assert coordinates(pixel.getReplacements()) == [(4, 4), (6, 5)]
    assert str(pixel) == "[5, 5]x([4, 4], [6, 5])"
    assert not pixel.removeReplacement(PixelCoordinates(1, 1))
    assert pixel.removeReplacement(PixelCoordinates(4, 4))
    pixel.clearReplacements()
    assert pixel.getReplacements() == []
    same = DeadPixel(coordinates=PixelCoordinates(2, 3))
    assert (same.getCoordinates().x, same.getCoordinates().y) == (2, 3)


def test_dead_pixel_state():
    pixel = restored(DeadPixel, (PixelCoordinates(5, 5), [PixelCoordinates(6, 6), PixelCoordinates(6, 6),
                                                          PixelCoordinates(1, 1), PixelCoordinates(2, 2)]))
    assert coordinates(pixel.getReplacements()) == [(1, 1), (6, 6)]
    copied = copy.deepcopy(pixel)
    assert str(copied) == str(pixel)
    with pytest.raises(RuntimeError, match="^Invalid state!$"):
        restored(DeadPixel, (PixelCoordinates(1, 1), [], []))
    with pytest.raises(RuntimeError):
        restored(DeadPixel, ((1, 1), []))


def test_dead_pixels_map():
    pixels = DeadPixels()
    assert str(pixels) == repr(pixels) == "<DeadPixels: 0x>"
    for x, y in [(30, 20), (640, 480), (10, 20)]:
        pixels.insertDeadPixel(DeadPixel(x, y))
    assert str(pixels) == "<DeadPixels: 3x>"
    assert [str(p) for p in pixels.getDeadPixelsList()] == ["[10, 20]x()", "[30, 20]x()", "[640, 480]x()"]

    replacing = DeadPixel(10, 20)
    replacing.addReplacement(PixelCoordinates(11, 20))
    pixels.insertDeadPixel(deadPixel=replacing)
    assert str(pixels) == "<DeadPixels: 3x>"
    assert str(pixels.getDeadPixelsList()[0]) == "[10, 20]x([11, 20])"

    assert not pixels.eraseDeadPixel(PixelCoordinates(1, 1))
    assert pixels.eraseDeadPixel(deadPixelCoordinates=PixelCoordinates(30, 20))
    assert str(pixels) == "<DeadPixels: 2x>"


@pytest.mark.parametrize("x, y, replacement", [(641, 1, None), (1, 481, None), (5, 5, (641, 5))])
def test_dead_pixels_refuse_pixels_outside_the_sensor(x, y, replacement):
    pixels = DeadPixels()
    pixels.insertDeadPixel(DeadPixel(2, 2))
    pixel = DeadPixel(x, y)
    if replacement:
        pixel.addReplacement(PixelCoordinates(*replacement))
    with pytest.raises(RuntimeError, match="^Invalid coordinates!$"):
        pixels.insertDeadPixel(pixel)
    assert [str(p) for p in pixels.getDeadPixelsList()] == ["[2, 2]x()"]


def test_dead_pixels_recompute_replacements():
    pixels = DeadPixels()
    pixels.insertDeadPixel(DeadPixel(100, 100))
    pixels.recomputeReplacements()
    (pixel,) = pixels.getDeadPixelsList()
    assert len(pixel.getReplacements()) == 1


def test_dead_pixels_state():
    pixels = DeadPixels()
    pixel = DeadPixel(8, 9)
    pixel.addReplacement(PixelCoordinates(9, 9))
    pixels.insertDeadPixel(pixel)
    pixels.insertDeadPixel(DeadPixel(1, 1))
    state = pixels.__getstate__()
    assert isinstance(state, list)
    copied = copy.deepcopy(pixels)
    assert [str(p) for p in copied.getDeadPixelsList()] == ["[1, 1]x()", "[8, 9]x([9, 9])"]

    with pytest.raises(RuntimeError, match="^Invalid coordinates!$"):
        restored(DeadPixels, [DeadPixel(641, 1)])
    with pytest.raises(RuntimeError, match="^Invalid state!$"):
        restored(DeadPixels, ([], 1280))
    with pytest.raises(TypeError):
        restored(DeadPixels, [PixelCoordinates(1, 1)])


# The listed map of the sequence below.
DIGEST = "f263fe80f826e98766fc27f557dd15227773abebb9274019231c81776ca81e7d"


def test_dead_pixels_built_pixel_by_pixel_keep_their_map_and_state():
    # Inserts and erasures in a fixed random order on a small area, so that pixels replace each other's
    # replacements and many inserts are refused: the map, its order, the replacement lists and the pickled state
    # are those the map has always had for this sequence (the digest), and survive a pickle round trip.
    draw = random.Random(77)
    pixels = DeadPixels()
    refused = 0
    for _ in range(3000):
        pixel = DeadPixel(draw.randint(1, 40), draw.randint(1, 30))
        for _ in range(draw.randint(0, 2)):
            pixel.addReplacement(PixelCoordinates(draw.randint(1, 40), draw.randint(1, 30)))
        try:
            pixels.insertDeadPixel(pixel)
        except RuntimeError:
            refused += 1
        if draw.randint(0, 9) == 0:
            pixels.eraseDeadPixel(PixelCoordinates(draw.randint(1, 40), draw.randint(1, 30)))
    listed = [str(p) for p in pixels.getDeadPixelsList()]
    assert refused > 500 and len(listed) > 300
    assert hashlib.sha256("\n".join(listed).encode()).hexdigest() == DIGEST
    copied = pickle.loads(pickle.dumps(pixels))
    assert [str(p) for p in copied.getDeadPixelsList()] == listed
    assert pickle.dumps(copied.__getstate__()) == pickle.dumps(pixels.__getstate__())


def test_dead_pixels_of_another_resolution_survive_a_copy():
    pixels = testing.makeDeadPixels(1280, 1024)
    pixels.insertDeadPixel(DeadPixel(1280, 1024))
    pixels.insertDeadPixel(DeadPixel(700, 500))
    state = pixels.__getstate__()
    assert isinstance(state, tuple) and state[1:] == (1280, 1024)
    for copied in (copy.deepcopy(pixels), pickle.loads(pickle.dumps(pixels))):
        assert [str(p) for p in copied.getDeadPixelsList()] == ["[700, 500]x()", "[1280, 1024]x()"]
        copied.insertDeadPixel(DeadPixel(1000, 1000))


# The camera's replacement records number pixels (row x width + column + 1) with 24 bits: 4095 x 4097 fills them.
@pytest.mark.parametrize("width, height", [(4095, 4097), (16777215, 1), (1, 16777215)])
def test_dead_pixels_restore_a_resolution_up_to_what_the_camera_lists_number(width, height):
    pixels = restored(DeadPixels, ([DeadPixel(width, height)], width, height))
    pixels.recomputeReplacements()
    (pixel,) = pixels.getDeadPixelsList()
    assert len(pixel.getReplacements()) == 1
    assert pixels.__getstate__()[1:] == (width, height)


# The last rows hold sides at the ends of 64 bits and beyond them, on both sides of zero.
@pytest.mark.parametrize("width, height", [(-640, 480), (640, -480), (0, 480), (640, 0), (4096, 4096),
                                           (16777216, 1), (1, 16777216), (2**31, 1), (2**40, 2**40),
                                           (2**63 - 1, 1), (2**63, 1), (1, 2**63), (2**64, 480), (640, 2**64),
                                           (-2**63 - 1, 480), (640, -2**63 - 1), (2**64, 2**64), (-2**64, 1)])
def test_dead_pixels_refuse_a_restored_resolution_no_sensor_has(width, height):
    with pytest.raises(RuntimeError, match="^Invalid state!$"):
        restored(DeadPixels, ([DeadPixel(1, 1)], width, height))


@pytest.mark.parametrize("width", [640.0, "640", None])
def test_dead_pixels_restored_side_that_is_no_integer_fails_its_cast(width):
    with pytest.raises(RuntimeError, match="^Unable to cast"):
        restored(DeadPixels, ([DeadPixel(1, 1)], width, 480))


FULL_HEADER = "Row;Column;Replacement 1 Row;Replacement 1 Column;Replacement 2 Row;Replacement 2 Column\n"
# The data line of a distinct pixel for each i below 640 x 480, as an expression of i.
ROW = 'f"{i // 640 + 1};{i % 640 + 1}\\n"'


# The CSV import, which the module does not offer, through the testing module: each source fails at the line where
# the import stops reading, in a child whose memory would not hold the source.
@pytest.mark.parametrize("source, detail", [
    ("device", "row 1: line too long, max allowed: 4096 bytes"),
    ("200 MB without a line feed", "row 2: line too long, max allowed: 4096 bytes"),
    ("endless rows", "row 65538: too many rows, max allowed: 65536 dead pixels"),
    ("a row more than a map holds", "row 65538: too many rows, max allowed: 65536 dead pixels"),
])
def test_dead_pixels_csv_import_of_an_endless_or_huge_source_fails_at_once(tmp_path, run_capped, endless_csv,
                                                                           source, detail):
    setup = teardown = ""
    path = tmp_path / "source.csv"
    if source == "device":
        path.symlink_to("/dev/zero")
    elif source == "200 MB without a line feed":
        path.write_text(FULL_HEADER)
        with open(path, "r+b") as flat:
            flat.truncate(200_000_000)
    elif source == "endless rows":
        setup, teardown = endless_csv(ROW, FULL_HEADER)
        path = tmp_path / "endless.csv"
    else:
        path.write_text(FULL_HEADER + "".join(eval(ROW, {"i": i}) for i in range(65537)))
    error, growth = run_capped(setup, f"testing.importDeadPixelsCsv({str(path)!r}, True)", teardown)
    assert error == f"RuntimeError Error importing dead pixels: {detail}"
    assert growth < 50
    path.unlink()


# The assignment keeps only what its searches look at: a band of dead rows along the top edge, whose replacements lie
# far away (the assignment once kept every candidate it came across, about 500 MB), and one dead pixel of a
# 4096 x 4095 sensor, whose slots the child's memory would not hold, recompute in bounded memory.
@pytest.mark.parametrize("state, check, bound", [
    ("[DeadPixel(x, y) for y in range(1, 26) for x in range(1, 641)], 640, 480",
     "len(listed) == 16000 and all(len(p.getReplacements()) == 1 for p in listed)", 128),
    ("[DeadPixel(3000, 2000)], 4096, 4095", "[(p.x, p.y) for p in listed[0].getReplacements()] == [(3000, 1999)]", 16),
], ids=["band along the top", "one pixel of 4096 x 4095"])
def test_dead_pixels_recompute_replacements_in_bounded_memory(run_capped, state, check, bound):
    setup = ("from zastpy import DeadPixel, DeadPixels\n"
             "pixels = DeadPixels.__new__(DeadPixels)\n"
             f"pixels.__setstate__(({state}))\n")
    teardown = f"listed = pixels.getDeadPixelsList()\nassert {check}\n"
    error, growth = run_capped(setup, "pixels.recomputeReplacements()", teardown)
    assert error == "no error"
    assert growth < bound


# An assignment whose arrays the system cannot map raises MemoryError: the same band, whose columns alone take 20 MB,
# in a child whose address space then holds only a few MB beyond what it has.
@pytest.mark.parametrize("headroom_mb", [1, 8, 64])
def test_dead_pixels_recompute_without_address_space_for_its_arrays_raises_memory_error(run_capped, headroom_mb):
    setup = ("from zastpy import DeadPixel, DeadPixels\n"
             "pixels = DeadPixels.__new__(DeadPixels)\n"
             "pixels.__setstate__(([DeadPixel(x, y) for y in range(1, 26) for x in range(1, 641)], 640, 480))\n"
             "hard = resource.getrlimit(resource.RLIMIT_AS)[1]\n"
             f"resource.setrlimit(resource.RLIMIT_AS, (address_space() + ({headroom_mb} << 20), hard))\n")
    error, _ = run_capped(setup, "pixels.recomputeReplacements()")
    assert error == "MemoryError std::bad_alloc"


# ---- PresetId


def preset(range_=zastpy.Range.NOT_DEFINED):
    return PresetId(zastpy.Lens.NOT_DEFINED, zastpy.LensVariant.Undefined,
                    zastpy.PresetVersion.PRESET_VERSION_NOT_DEFINED, range_)


def test_preset_id_text_forms():
    value = preset()
    assert repr(value) == ("<PresetId: lens NOT_DEFINED, lensVariant Undefined, "
                           "presetVersion PRESET_VERSION_NOT_DEFINED, range NOT_DEFINED>")
    value.range = zastpy.Range.R2
    assert str(value) == ("PresetId: lens NOT_DEFINED, lensVariant Undefined, "
                          "presetVersion PRESET_VERSION_NOT_DEFINED, range R2")
    assert value.lens == zastpy.Lens.NOT_DEFINED


def test_preset_id_field_without_a_row():
    value = preset()
    value.lens = zastpy.Lens(99)
    for text in (repr, str):
        with pytest.raises(IndexError, match="^map::at:  key not found$"):
            text(value)


def test_preset_id_arguments_are_positional_members_in_order():
    with pytest.raises(TypeError):
        PresetId(lens=zastpy.Lens.KOR_35, lensVariant=zastpy.LensVariant.A,
                 presetVersion=zastpy.PresetVersion.PRESET_VERSION_WITH_SNUC, range=zastpy.Range.R1)
    with pytest.raises(TypeError):
        PresetId(zastpy.LensVariant.A, zastpy.Lens.KOR_35, zastpy.PresetVersion.PRESET_VERSION_WITH_SNUC,
                 zastpy.Range.R1)
    with pytest.raises(TypeError):
        PresetId(1, 1, 1, 1)
    with pytest.raises(TypeError):
        preset().range = 2


def test_preset_id_state():
    value = PresetId(zastpy.Lens.KOR_35, zastpy.LensVariant.B, zastpy.PresetVersion.PRESET_VERSION_WITH_ONUC,
                     zastpy.Range.HIGH_GAIN)
    copied = copy.deepcopy(value)
    assert copied.__getstate__() == value.__getstate__() == (
        zastpy.Lens.KOR_35, zastpy.LensVariant.B, zastpy.PresetVersion.PRESET_VERSION_WITH_ONUC,
        zastpy.Range.HIGH_GAIN)
    assert copied != value
    for state in [value.__getstate__()[:3], value.__getstate__() + (zastpy.Range.R1,)]:
        with pytest.raises(RuntimeError, match="^Invalid state!$"):
            restored(PresetId, state)


# ---- gigeDevice


def test_gige_device_without_optional_fields():
    device = restored(zastpy.gigeDevice, (1, None, None, None, None, "", "conn-1", True))
    assert device.getType() == "USB"
    assert [device.getMac(), device.getGateway(), device.getSubnet(), device.getIp()] == ["", "", "", ""]
    assert device.getName() == device.getSerialNumber() == ""
    assert repr(device) == "<GigeDevice Name - >"
    assert str(device) == "GigeDevice Name - "
    assert device.__getstate__() == (1, None, None, None, None, "", "conn-1", True)


def test_gige_device_fields_and_types():
    state = (2, "00:11:22:33:44:55", "10.0.0.1", "255.255.255.0", "10.0.0.7", "SN42", "id-7", False)
    device = copy.deepcopy(restored(zastpy.gigeDevice, state))
    assert device.__getstate__() == state
    assert (device.getMac(), device.getIp(), device.getName(), device.getConnectionID()) == (
        "00:11:22:33:44:55", "10.0.0.7", "SN42", "id-7")
    assert repr(device) == "<GigeDevice Name - SN42>"
    types = [restored(zastpy.gigeDevice, (n,) + state[1:]).getType() for n in (0, 1, 2, 3, 77)]
    assert types == ["Unknown", "USB", "Network", "", ""]


def test_gige_device_state_and_constructor():
    with pytest.raises(TypeError):
        zastpy.gigeDevice()
    for state in [(0, None, None, None, None, "", ""), (0, None, None, None, None, "", "", False, 1)]:
        with pytest.raises(RuntimeError, match="^Invalid state!$"):
            restored(zastpy.gigeDevice, state)


# ---- SnucTable


def test_snuc_table():
    table = zastpy.SnucTable()
    assert table.data == []
    assert repr(table) == "<SnucTable size: 0>"
    table.data = [(1.0, 3.0), (-0.25, 0.5)]
    assert table.data == [(1.0, 3.0), (-0.25, 0.5)]
    assert repr(table) == "<SnucTable size: 2>"
    built = zastpy.SnucTable(data=[(0.5, 1.5)])
    assert copy.deepcopy(built).data == [(0.5, 1.5)]
    assert built.__getstate__() == ([(0.5, 1.5)],)
    for state in [(), ([], [])]:
        with pytest.raises(RuntimeError, match="^Invalid state!$"):
            restored(zastpy.SnucTable, state)
