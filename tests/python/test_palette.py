import copy
import os
import pickle

import pytest

from zastpy import Palette

GREY = [[i, i, i] for i in range(256)]
WARM = [[i, 255 - i, (3 * i) % 256] for i in range(256)]


def restored(state):
    palette = Palette.__new__(Palette)
    palette.__setstate__(state)
    return palette


def test_palette_tables():
    grey = Palette("ramp", GREY)
    assert grey.getName() == "ramp"
    assert grey.getRgb() == GREY
    assert grey.getYCbCr() == [[i, 128, 128] for i in range(256)]
    warm = Palette("warm", WARM)
    assert warm.getRgb() == WARM
    assert warm.getYCbCr() != WARM
    with pytest.raises(TypeError):
        Palette(name="warm", rgb=WARM)
    for rgb in (WARM[:255], [[1, 2]] * 256, [[1, 2, 256]] * 256):
        with pytest.raises(TypeError):
            Palette("bad", rgb)


def test_palette_text_forms_and_name():
    palette = Palette("iron", GREY)
    assert repr(palette) == "<Palette: iron>"
    assert str(palette) == "Palette: iron"
    palette.setName(name="")
    assert repr(palette) == "<Palette: >"
    assert str(palette) == "Palette: "
    assert palette.getRgb() == GREY


def test_palette_state():
    palette = Palette("warm", WARM)
    assert palette.__getstate__() == ("warm", WARM)
    for copied in (copy.deepcopy(palette), pickle.loads(pickle.dumps(palette))):
        assert copied.getName() == "warm"
        assert copied.getRgb() == WARM
        assert copied.getYCbCr() == palette.getYCbCr()
    for state in [("warm",), ("warm", WARM, 1)]:
        with pytest.raises(RuntimeError, match="^Invalid state!$"):
            restored(state)


def test_palette_file_round_trip(tmp_path):
    target = tmp_path / "iron.pal"
    target.write_text("old content\n")
    Palette("warm", WARM).save(path=str(target))
    assert target.read_text().splitlines()[1] == "1;254;3"
    loaded = Palette.load(path=str(target))
    assert loaded.getName() == "iron"
    assert loaded.getRgb() == WARM


def test_a_palette_named_after_a_file_name_that_is_not_utf8_reads_it_with_a_replacement_character_per_bad_byte(
        tmp_path):
    target = os.fsencode(tmp_path) + b"/ir\xffon.pal"
    Palette("warm", WARM).save(target)
    loaded = Palette.load(target)
    assert loaded.getName() == loaded.__getstate__()[0] == "ir\ufffdon"
    assert (repr(loaded), str(loaded)) == ("<Palette: ir\ufffdon>", "Palette: ir\ufffdon")
    assert pickle.loads(pickle.dumps(loaded, 0)).getName() == "ir\ufffdon"


@pytest.mark.parametrize(
    "content",
    ["\n".join("1;2;3" for _ in range(255)) + "\n", "12;300;4\n" + "\n".join("1;2;3" for _ in range(255)) + "\n"],
)
def test_palette_load_failures(tmp_path, content):
    broken = tmp_path / "broken.txt"
    broken.write_text(content)
    with pytest.raises(RuntimeError, match=r"^Read failed\.$"):
        Palette.load(str(broken))
    with pytest.raises(RuntimeError, match=r"^Read failed\.$"):
        Palette.load(str(tmp_path / "missing.txt"))


@pytest.mark.parametrize("kind", ["folder", "missing", "unreadable"])
def test_palette_load_of_no_readable_file_fails(tmp_path, unreadable, kind):
    path = {"folder": tmp_path, "missing": tmp_path / "missing.pal", "unreadable": unreadable("locked.pal")}[kind]
    with pytest.raises(RuntimeError, match=r"^Read failed\.$"):
        Palette.load(str(path))


def test_palette_save_failures(tmp_path):
    palette = Palette("warm", WARM)
    with pytest.raises(RuntimeError, match=r"^Save failed\.$"):
        palette.save(str(tmp_path / "no" / "such" / "folder.txt"))
    with pytest.raises(RuntimeError, match=r"^Save failed\.$"):
        palette.save("/dev/full")


@pytest.mark.parametrize("source", ["device", "no newline"])
def test_palette_load_of_an_endless_or_huge_source_fails_at_once(tmp_path, run_capped, source):
    path = tmp_path / "source.plt"
    if source == "device":
        path.symlink_to("/dev/zero")
    else:
        with open(path, "wb") as flat:
            flat.truncate(200_000_000)
    error, growth = run_capped("", f"Palette.load({str(path)!r})")
    assert error == "RuntimeError Read failed."
    assert growth < 50
    path.unlink()
