"""Property values whose Python form is another type, through the registry's stand-in over the test model."""

import pytest

import zastpy
import zastpy_testing as testing
from zastpy import DeadPixel, DeadPixels, Palette, PixelCoordinates, SnucTable

INVALID = "Invalid value type (expected type: {})"
SECOND = 1000000
LAST = 4294967295
WARM = [[i, 255 - i, (3 * i) % 256] for i in range(256)]


@pytest.fixture
def model():
    return testing.RegistryModel()


@pytest.fixture
def access(model):
    return model.access()


def refused(call, id_string, value, type_name):
    with pytest.raises(RuntimeError) as error:
        call(id_string, value)
    assert str(error.value) == INVALID.format(type_name)


def test_converted_rows_have_no_range_and_the_value_description(access):
    for id_string in ("REGISTRY_ARTICLE_NUMBER", "REGISTRY_VERSION", "REGISTRY_TRIPLE", "REGISTRY_PALETTE",
                      "REGISTRY_NUC_MATRIX", "REGISTRY_SNUC_MATRIX", "REGISTRY_GSK_TABLE",
                      "REGISTRY_IMAGE_DATA", "REGISTRY_DEAD_PIXELS", "REGISTRY_COORDINATES", "REGISTRY_SNUC_TABLE",
                      "REGISTRY_TIME"):
        with pytest.raises(RuntimeError, match="^Property has no numeric range$"):
            access.range(id_string)
    assert access.describe("REGISTRY_ARTICLE_NUMBER") == "Type: str"
    assert access.describe("REGISTRY_TIME") == "Type: unsigned | Info: preset time"
    assert access.describe("REGISTRY_COORDINATES") == "Type: ListPixelCoordinates"


def test_versions_and_triples_have_no_setters(model, access):
    model.storeValue("REGISTRY_VERSION", (10, 0, 7))
    assert access.read("REGISTRY_VERSION") == "10.0.7"
    for id_string in ("REGISTRY_VERSION", "REGISTRY_TRIPLE"):
        for call in (access.write, access.writeConfirmed):
            with pytest.raises(RuntimeError, match="^bad_function_call$"):
                call(id_string, "1.2.3")


def test_the_triple_reads_as_its_text_form(model, access):
    for numbers, text in [((1234, 5, 67), "1234-05-067"), ((20, 123, 4567), "20-123-4567"), ((0, 0, 0), "0-00-000")]:
        model.storeValue("REGISTRY_TRIPLE", numbers)
        assert access.read("REGISTRY_TRIPLE") == text
    model.storeValue("REGISTRY_PLAIN_TRIPLE", (1, 2, 3))
    assert access.read("REGISTRY_PLAIN_TRIPLE") == ""
    model.storeError("REGISTRY_TRIPLE", "Read error!", "detail")
    with pytest.raises(RuntimeError, match="^Read error!$"):
        access.read("REGISTRY_TRIPLE")
    model.storeEmpty("REGISTRY_TRIPLE")
    with pytest.raises(RuntimeError, match="^Data not ready!$"):
        access.read("REGISTRY_TRIPLE")


def test_article_numbers(model, access):
    model.storeValue("REGISTRY_ARTICLE_NUMBER", "KOR640-N-P-H25-9")
    assert access.read("REGISTRY_ARTICLE_NUMBER") == "KOR640-N-P-H25-9"
    model.storeValue("REGISTRY_ARTICLE_NUMBER", ("KOR640-N-P-H25-9", "Frame rate error!"))
    with pytest.raises(RuntimeError, match="^Frame rate error!$"):
        access.read("REGISTRY_ARTICLE_NUMBER")

    for call in (access.write, access.writeConfirmed):
        with pytest.raises(RuntimeError, match="^Invalid format$"):
            call("REGISTRY_ARTICLE_NUMBER", "KOR640-N-P")
        with pytest.raises(RuntimeError, match="^Article number error$"):
            call("REGISTRY_ARTICLE_NUMBER", "KOR999-N-P-H25-9")
        refused(call, "REGISTRY_ARTICLE_NUMBER", 5, "str")
    assert model.writeCount("REGISTRY_ARTICLE_NUMBER") == 0

    access.write("REGISTRY_ARTICLE_NUMBER", "kor640-n-p-h25-9")
    access.write("REGISTRY_ARTICLE_NUMBER", b"KOR640-N-P-H25-9")
    model.storeValue("REGISTRY_ARTICLE_NUMBER", "KOR640-N-P-H25-9")
    access.writeConfirmed("REGISTRY_ARTICLE_NUMBER", bytearray(b"KOR640-N-P-H25-9"))
    assert model.writtenValues("REGISTRY_ARTICLE_NUMBER") == ["KOR640-N-P-H25-9"] * 3


@pytest.mark.parametrize(
    "stored, seconds",
    [
        (0, 0),
        (1999999, 1),
        (-SECOND // 2, 0),
        (LAST * SECOND, LAST),
        (LAST * SECOND + 999999, LAST),
    ],
)
def test_time_stamps_read_as_seconds_since_1970(model, access, stored, seconds):
    model.storeValue("REGISTRY_TIME", stored)
    assert access.read("REGISTRY_TIME") == seconds


@pytest.mark.parametrize(
    "stored",
    [-SECOND, (LAST + 1) * SECOND, "not-a-date-time", "+infinity", "-infinity"],
)
def test_time_stamps_outside_the_seconds_fail_the_read(model, access, stored):
    model.storeValue("REGISTRY_TIME", stored)
    with pytest.raises(RuntimeError, match="^Value out of range!$"):
        access.read("REGISTRY_TIME")


def test_time_stamp_writes(model, access):
    for value in (0, LAST, True):
        access.write("REGISTRY_TIME", value)
    model.storeValue("REGISTRY_TIME", 10 * SECOND)
    access.writeConfirmed("REGISTRY_TIME", 10)
    assert model.writtenValues("REGISTRY_TIME") == [0, LAST * SECOND, SECOND, 10 * SECOND]
    assert access.read("REGISTRY_TIME") == 10
    for value in (1.5, -1, LAST + 1, "10", None):
        for call in (access.write, access.writeConfirmed):
            refused(call, "REGISTRY_TIME", value, "unsigned")
    assert len(model.writtenValues("REGISTRY_TIME")) == 4


def test_snuc_tables(model, access):
    model.storeValue("REGISTRY_SNUC_TABLE", [(0.5, 1.5), (2, 3)])
    table = access.read("REGISTRY_SNUC_TABLE")
    assert isinstance(table, SnucTable) and table.data == [(0.5, 1.5), (2.0, 3.0)]
    table.data = [(1, 2)]
    assert access.read("REGISTRY_SNUC_TABLE").data == [(0.5, 1.5), (2.0, 3.0)]
    access.write("REGISTRY_SNUC_TABLE", table)
    model.storeValue("REGISTRY_SNUC_TABLE", [])
    access.writeConfirmed("REGISTRY_SNUC_TABLE", SnucTable())
    assert model.writtenValues("REGISTRY_SNUC_TABLE") == [[(1.0, 2.0)], []]
    for value in ([(1, 2)], None, 3):
        refused(access.write, "REGISTRY_SNUC_TABLE", value, "SnucTable")


def test_palettes(model, access):
    model.storeValue("REGISTRY_PALETTE", Palette("warm", WARM))
    first = access.read("REGISTRY_PALETTE")
    assert (first.getName(), first.getRgb(), first.getYCbCr()) == ("warm", WARM, Palette("warm", WARM).getYCbCr())
    first.setName("changed")
    assert access.read("REGISTRY_PALETTE").getName() == "warm"
    access.write("REGISTRY_PALETTE", first)
    (written,) = model.writtenValues("REGISTRY_PALETTE")
    assert (written.getName(), written.getRgb(), written.getYCbCr()) == ("changed", WARM, first.getYCbCr())
    for value in ([1, 2], 3, None):
        refused(access.write, "REGISTRY_PALETTE", value, "Palette")


def test_a_palette_rebuilt_from_its_ycbcr_table_confirms(model, access):
    model.rebuildPaletteFromYCbCr()
    warm = Palette("warm", WARM)
    access.writeConfirmed("REGISTRY_PALETTE", warm)
    back = access.read("REGISTRY_PALETTE")
    assert back.getYCbCr() == warm.getYCbCr() and back.getRgb() != WARM

    # Another name, or neither table equal, does not confirm.
    model.scriptReads("REGISTRY_PALETTE", [Palette("other", WARM)] * 20)
    model.storeValue("REGISTRY_PALETTE", Palette("other", WARM))
    with pytest.raises(RuntimeError, match="^setValueAndConfirm verification failed$"):
        access.writeConfirmed("REGISTRY_PALETTE", Palette("cold", WARM))


def test_image_data(model, access):
    model.storeValue("REGISTRY_IMAGE_DATA", (1, bytes(range(256)) * 1200))
    image = access.read("REGISTRY_IMAGE_DATA")
    assert (image.getWidth(), image.getHeight(), image.getDataType()) == (640, 480, zastpy.ImageDataType.POST_IGC)
    assert image.getData()[:3] == [0, 1, 2]
    model.storeValue("REGISTRY_IMAGE_DATA", (0, bytes(614401)))
    assert access.read("REGISTRY_IMAGE_DATA").getWidth() == 640
    for stored, message in [((0, bytes(614399)), "Invalid image data size!"), ((3, bytes(921600)), "Not Implemented!"),
                            ((7, bytes(307200)), "Unknown image data type!")]:
        model.storeValue("REGISTRY_IMAGE_DATA", stored)
        with pytest.raises(RuntimeError, match=f"^{message}$"):
            access.read("REGISTRY_IMAGE_DATA")

    frame = image.__getstate__()
    small = zastpy.ImageData.__new__(zastpy.ImageData)
    small.__setstate__((zastpy.ImageDataType.POST_IGC, bytes([1, 2, 3, 4]), 2, 2))
    access.write("REGISTRY_IMAGE_DATA", small)
    model.storeValue("REGISTRY_IMAGE_DATA", (1, bytes(frame[1])))
    access.writeConfirmed("REGISTRY_IMAGE_DATA", image)
    assert model.writtenValues("REGISTRY_IMAGE_DATA") == [(1, bytes([1, 2, 3, 4])), (1, bytes(frame[1]))]
    for value in (None, [1, 2]):
        refused(access.write, "REGISTRY_IMAGE_DATA", value, "ImageData")


def test_dead_pixel_maps(model, access):
    pixels = testing.makeDeadPixels(1280, 1024)
    pixel = DeadPixel(1000, 900)
    pixel.addReplacement(PixelCoordinates(1001, 900))
    pixels.insertDeadPixel(pixel)
    model.storeValue("REGISTRY_DEAD_PIXELS", pixels)
    back = access.read("REGISTRY_DEAD_PIXELS")
    assert str(back.__getstate__()) == str(pixels.__getstate__())
    back.insertDeadPixel(DeadPixel(1, 1))
    assert str(access.read("REGISTRY_DEAD_PIXELS")) == "<DeadPixels: 1x>"

    access.write("REGISTRY_DEAD_PIXELS", DeadPixels())
    model.storeValue("REGISTRY_DEAD_PIXELS", back)
    access.writeConfirmed("REGISTRY_DEAD_PIXELS", back)
    written = model.writtenValues("REGISTRY_DEAD_PIXELS")
    assert [str(w.__getstate__()) for w in written] == ["[]", str(back.__getstate__())]
    for value in (None, [DeadPixel(1, 1)]):
        refused(access.write, "REGISTRY_DEAD_PIXELS", value, "DeadPixels")


def test_coordinate_lists(model, access):
    model.storeValue("REGISTRY_COORDINATES", [(0, 0), (4, 2), (4, 2)])
    read = access.read("REGISTRY_COORDINATES")
    assert [(c.x, c.y) for c in read] == [(1, 1), (3, 5), (3, 5)]
    model.storeValue("REGISTRY_COORDINATES", [])
    assert access.read("REGISTRY_COORDINATES") == []
    for stored, message in [([(0, 4294967295)], "x == 0"), ([(4294967295, 0)], "y == 0")]:
        model.storeValue("REGISTRY_COORDINATES", stored)
        with pytest.raises(ValueError, match=f"^{message}$"):
            access.read("REGISTRY_COORDINATES")

    access.write("REGISTRY_COORDINATES", [PixelCoordinates(3, 5), PixelCoordinates(3, 5)])
    access.write("REGISTRY_COORDINATES", ())
    model.storeValue("REGISTRY_COORDINATES", [(1, 0)])
    access.writeConfirmed("REGISTRY_COORDINATES", (PixelCoordinates(1, 2),))
    assert model.writtenValues("REGISTRY_COORDINATES") == [[(4, 2), (4, 2)], [], [(1, 0)]]
    for value in ("ab", {PixelCoordinates(1, 1): 1}, 3, None, [None], [PixelCoordinates(1, 1), (1, 1)]):
        refused(access.write, "REGISTRY_COORDINATES", value, "ListPixelCoordinates")
    assert len(model.writtenValues("REGISTRY_COORDINATES")) == 3


def test_a_confirmed_coordinate_list_keeps_its_order(model, access):
    model.scriptReads("REGISTRY_COORDINATES", [[(1, 0), (0, 0)]] * 20)
    model.storeValue("REGISTRY_COORDINATES", [(1, 0), (0, 0)])
    with pytest.raises(RuntimeError, match="^setValueAndConfirm verification failed$"):
        access.writeConfirmed("REGISTRY_COORDINATES", [PixelCoordinates(1, 1), PixelCoordinates(1, 2)])


@pytest.mark.parametrize("id_string", ["REGISTRY_NUC_MATRIX", "REGISTRY_SNUC_MATRIX"])
def test_correction_matrices(model, access, id_string):
    model.storeValue(id_string, [0.1, -0.0, 2.5])
    read = access.read(id_string)
    # Each 32-bit value widened exactly; every read is a new list.
    assert read == [0.10000000149011612, 0.0, 2.5]
    read.append(1.0)
    assert len(access.read(id_string)) == 3
    assert access.describe(id_string) == "Type: List_float"

    access.write(id_string, (1, 0.1, True))
    access.write(id_string, [])
    model.storeValue(id_string, [0.0, 0.25])
    access.writeConfirmed(id_string, [-0.0, 0.25])
    assert model.writtenValues(id_string) == [[1.0, 0.10000000149011612, 1.0], [], [-0.0, 0.25]]
    for value in ("12", b"12", [1.0, "2"], [None], None, 3.0):
        refused(access.write, id_string, value, "List_float")
    assert len(model.writtenValues(id_string)) == 3


def test_a_correction_matrix_with_nan_never_confirms(model, access):
    model.storeValue("REGISTRY_NUC_MATRIX", [float("nan")])
    with pytest.raises(RuntimeError, match="^setValueAndConfirm verification failed$"):
        access.writeConfirmed("REGISTRY_NUC_MATRIX", [float("nan")])


def test_gsk_tables(model, access):
    model.storeValue("REGISTRY_GSK_TABLE", [7647, 0, 65535])
    read = access.read("REGISTRY_GSK_TABLE")
    assert read == [7647, 0, 65535] and all(type(v) is int for v in read)
    assert access.describe("REGISTRY_GSK_TABLE") == "Type: List_uint16"

    access.write("REGISTRY_GSK_TABLE", (0, 65535, True, False))
    model.storeValue("REGISTRY_GSK_TABLE", [16193])
    access.writeConfirmed("REGISTRY_GSK_TABLE", [16193])
    model.storeValue("REGISTRY_GSK_TABLE", [16192])
    with pytest.raises(RuntimeError, match="^setValueAndConfirm verification failed$"):
        access.writeConfirmed("REGISTRY_GSK_TABLE", [16193])
    written = model.writtenValues("REGISTRY_GSK_TABLE")
    assert written[:2] == [[0, 65535, 1, 0], [16193]]
    count = len(written)
    for value in ([1.0], [-1], [65536], [1, "2"], "ab", None):
        refused(access.write, "REGISTRY_GSK_TABLE", value, "List_uint16")
    assert len(model.writtenValues("REGISTRY_GSK_TABLE")) == count
