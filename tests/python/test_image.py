import copy
import math
import pickle

import pytest

import zastpy
import zastpy_testing as testing
from zastpy import Image, PixelCoordinates

SAMPLES = [1000 + i for i in range(12)]


def restored(state):
    image = Image.__new__(Image)
    image.__setstate__(state)
    return image


def same_state(a, b):
    return all(x == y or (isinstance(x, float) and math.isnan(x) and math.isnan(y)) for x, y in zip(a, b))


def test_image_getters_and_text():
    image = testing.makeCapturedImage()
    assert (image.getWidth(), image.getHeight()) == (4, 3)
    assert image.getData() == SAMPLES
    assert repr(image) == str(image) == "<Image: 4 x 3>"
    assert image.getTimestamp() == 1765000000123
    assert (image.getSensorName(), image.getSensorSerial()) == ("KOR640", "S-17")
    assert image.getSensorSerialNumber() == [1, 2, 3]
    assert image.getSensorFrameRate() == 30.0
    assert (image.getSensorHorizontalFlip(), image.getSensorVerticalFlip()) == (True, False)
    assert math.isnan(image.getShutterTemperature())
    assert not hasattr(image, "getSensorGain")
    with pytest.raises(TypeError):
        Image()


def test_image_pixels():
    image = testing.makeCapturedImage()
    assert image.getPixelValue(PixelCoordinates(1, 1)) == 1000
    assert image.getPixelValue(**{"pixel coordinates": PixelCoordinates(4, 3)}) == 1011
    for x, y in [(5, 1), (1, 4), (1, 2**31 + 1)]:
        with pytest.raises(IndexError, match="^Pixel coordinates out of range!$"):
            image.getPixelValue(PixelCoordinates(x, y))


def test_image_state_round_trip():
    image = testing.makeCapturedImage()
    state = image.__getstate__()
    assert len(state) == 13
    for copied in (copy.copy(image), copy.deepcopy(image), pickle.loads(pickle.dumps(image))):
        assert same_state(copied.__getstate__(), state)
        assert testing.nativeOnlyFields(copied) == (0,) * 8
    assert testing.nativeOnlyFields(image)[0] == 1.44


def test_image_state_errors():
    state = testing.makeCapturedImage().__getstate__()
    for wrong in (state[:12], state + (1,)):
        with pytest.raises(RuntimeError, match="^Invalid state!$"):
            restored(wrong)
    with pytest.raises(RuntimeError):
        restored(state[:6] + ([1, 2],) + state[7:])


@pytest.mark.parametrize("width, height", [(0, 4294967295), (5, 0)])
def test_image_state_of_a_size_without_samples_is_refused(width, height):
    state = testing.makeCapturedImage().__getstate__()
    with pytest.raises(RuntimeError, match="^Invalid state!$"):
        restored(([], width, height) + state[3:])
    assert restored(([], 0, 0) + state[3:]).getWidth() == 0


def test_short_sample_list_is_accepted_but_not_saved(tmp_path):
    state = testing.makeCapturedImage().__getstate__()
    short = restored(([1, 2, 3],) + state[1:])
    assert short.getPixelValue(PixelCoordinates(3, 1)) == 3
    with pytest.raises(IndexError):
        short.getPixelValue(PixelCoordinates(4, 1))
    with pytest.raises(RuntimeError, match="^Save failed$"):
        short.save(tmp_path / "short.tiff")


@pytest.mark.parametrize("suffix", [".mab", ".tiff"])
def test_image_file_round_trip(tmp_path, suffix):
    image = testing.makeCapturedImage()
    target = tmp_path / f"image{suffix}"
    image.save(path=target)
    loaded = Image.load(path=str(target))
    assert (loaded.getWidth(), loaded.getHeight(), loaded.getData()) == (4, 3, SAMPLES)
    if suffix == ".mab":
        assert loaded.getTimestamp() == image.getTimestamp()
        assert loaded.getSensorName() == "KOR640"


def test_an_image_file_whose_sensor_name_is_not_utf8_loads_it_with_a_replacement_character_per_bad_byte(tmp_path):
    state = testing.makeCapturedImage().__getstate__()
    target = tmp_path / "foreign.mab"
    restored(state[:4] + (b"KOR\xff\xfe640",) + state[5:]).save(target)
    loaded = Image.load(target)
    assert loaded.getSensorName() == loaded.__getstate__()[4] == "KOR\ufffd\ufffd640"
    assert pickle.loads(pickle.dumps(loaded, 0)).getSensorName() == "KOR\ufffd\ufffd640"


@pytest.mark.parametrize("suffix", [".rbi", ".csv"])
def test_full_frame_file_round_trip(tmp_path, suffix):
    # Raw and CSV files hold a 640 x 480 frame.
    samples = [i % 65536 for i in range(640 * 480)]
    state = (samples, 640, 480, 0, "", "", [0, 0, 0], 0.0, False, False, 0.0, 0.0, 0.0)
    target = tmp_path / f"frame{suffix}"
    restored(state).save(target)
    loaded = Image.load(target)
    assert (loaded.getWidth(), loaded.getHeight()) == (640, 480)
    assert loaded.getData() == samples


@pytest.mark.parametrize("suffix", [".mab", ".tiff", ".csv", ".rbi"])
def test_image_files_that_cannot_be_read_or_written(tmp_path, unreadable, suffix):
    folder = tmp_path / f"folder{suffix}"
    folder.mkdir()
    for path in (folder, tmp_path / f"missing{suffix}", unreadable(f"locked{suffix}")):
        with pytest.raises(RuntimeError, match="^Load failed$"):
            Image.load(path)
    image = testing.makeCapturedImage()
    for path in (folder, tmp_path / "no" / "such" / f"folder{suffix}"):
        with pytest.raises(RuntimeError, match="^Save failed$"):
            image.save(path)


@pytest.mark.parametrize("name", ["noextension", "image.xyz"])
def test_image_unknown_files(tmp_path, name):
    with pytest.raises(RuntimeError, match="^Load failed$"):
        Image.load(tmp_path / name)
    with pytest.raises(RuntimeError, match="^Save failed$"):
        testing.makeCapturedImage().save(tmp_path / name)


@pytest.mark.parametrize("source", ["device", "no line feed", "endless lines"])
def test_csv_image_of_an_endless_or_huge_source_fails_at_once(tmp_path, run_capped, endless_csv, source):
    setup = teardown = ""
    if source == "device":
        (tmp_path / "source.csv").symlink_to("/dev/zero")
    elif source == "no line feed":
        with open(tmp_path / "source.csv", "wb") as flat:
            flat.truncate(200_000_000)
    else:
        setup, teardown = endless_csv(repr(";".join(["1"] * 640) + "\n"))
    path = "endless.csv" if source == "endless lines" else "source.csv"
    error, growth = run_capped(setup, f"Image.load({path!r})", teardown)
    assert error == "RuntimeError Load failed"
    assert growth < 50
    (tmp_path / path).unlink()
