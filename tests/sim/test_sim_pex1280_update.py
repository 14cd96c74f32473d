"""The second-family profile's firmware update: update mode, the uploaded package and the scripted apply."""

import pytest

import sim_frames as f
from sim_client import HostPort

pytestmark = pytest.mark.parametrize("camera_sim", ["pex1280"], indirect=True)

STATUS, UPDATE_STATUS, TRIGGER = 0x8, 0xC, 0x4
APPLY, ENTER, EXIT = 0x20, 0x40, 0x80
UPDATE_MODE = 1 << 5


@pytest.fixture
def sim_host(camera_sim):
    with HostPort(camera_sim.path, speed=921600) as port:
        yield port


def word(value):
    return value.to_bytes(4, "little")


def ask(host, command, address, payload=b""):
    """One request; the answer's status and payload."""
    host.write(f.build_frame(0x1, command, address, payload))
    head = host.read(f.HEADER_SIZE)
    assert len(head) == f.HEADER_SIZE
    rest = host.read(head[6] + 1)
    assert f.checksum(head + rest[:-1]) == rest[-1]
    return head[1], rest[:-1]


def read_word(host, address):
    status, data = ask(host, f.READ, address, bytes([4]))
    assert status == f.OK
    return int.from_bytes(data, "little")


def fire(host, value):
    assert ask(host, f.WRITE, TRIGGER, word(value)) == (f.OK, b"")


def update_mode_reads(host, count):
    """The update-mode bit of count status reads."""
    return [bool(read_word(host, STATUS) & UPDATE_MODE) for _ in range(count)]


def test_the_update_mode_bit_follows_the_words_once_the_trigger_has_run(camera_sim, sim_host):
    fire(sim_host, ENTER)
    assert update_mode_reads(sim_host, 2) == [True, True]
    fire(sim_host, EXIT)
    assert update_mode_reads(sim_host, 1) == [False]

    # Two reads with the trigger running, then two more before the bit follows.
    camera_sim.command("set_trigger_busy", reads=2)
    camera_sim.command("set_update_mode_reads", reads=2)
    fire(sim_host, ENTER)
    statuses = [read_word(sim_host, STATUS) for _ in range(5)]
    assert [bool(s & 0x4) for s in statuses] == [True, True, False, False, False]
    assert [bool(s & UPDATE_MODE) for s in statuses] == [False, False, False, False, True]

    camera_sim.command("set_trigger_busy", reads=0)
    camera_sim.command("set_update_mode_reads", reads=None)
    fire(sim_host, EXIT)
    assert update_mode_reads(sim_host, 20) == [True] * 20
    with pytest.raises(Exception, match="count or null"):
        camera_sim.command("set_update_mode_reads", reads=-1)


def test_the_package_is_an_ordinary_file_that_keeps_what_the_host_wrote(camera_sim, sim_host):
    package = bytes(range(256)) * 3
    status, handle = ask(sim_host, f.FILE_OPEN, 0x502, b"/update.uzast")
    assert status == f.OK
    for start in range(0, len(package), 255):
        assert ask(sim_host, f.FILE_WRITE, int.from_bytes(handle, "little"), package[start:start + 255])[0] == f.OK
    assert ask(sim_host, f.FILE_CLOSE, int.from_bytes(handle, "little"))[0] == f.OK
    assert camera_sim.get_file("/update.uzast") == package


def apply_and_read(host, reads):
    fire(host, APPLY)
    return [read_word(host, UPDATE_STATUS) for _ in range(reads)]


@pytest.mark.parametrize(
    "steps, initial, expected",
    [
        (None, None, [1, 1, 4, 4, 5, 5]),
        # a code left from an earlier run that stays
        ([[5, 1]], 5, [5, 5, 5]),
        # held running, back to idle, a failure, an unlisted word
        ([[2, 1], [3, 4]], None, [2, 3, 3, 3, 3, 3]),
        ([[1, 1], [0, 1]], None, [1, 0, 0]),
        ([[4, 1], [12, 1]], None, [4, 12, 12]),
        ([[0x105, 1]], None, [0x105, 0x105]),
    ],
)
def test_applying_plays_the_script_in_update_mode_only(camera_sim, sim_host, steps, initial, expected):
    if steps is not None:
        camera_sim.command("set_update_script", steps=steps, initial=initial)
    before = initial or 0
    # Outside update mode the word is taken without effect.
    assert apply_and_read(sim_host, 2) == [before, before]
    fire(sim_host, ENTER)
    assert apply_and_read(sim_host, len(expected)) == expected


def test_a_script_is_checked(camera_sim):
    for steps in ([], [[1]], [[1, 0]], [[-1, 1]], [[True, 1]], "[[1, 1]]"):
        with pytest.raises(Exception, match="steps must be"):
            camera_sim.command("set_update_script", steps=steps)
    with pytest.raises(Exception, match="initial"):
        camera_sim.command("set_update_script", steps=[[1, 1]], initial=1 << 32)


def test_after_an_ok_the_camera_leaves_update_mode_by_itself_unless_told_to_stay(camera_sim, sim_host):
    fire(sim_host, ENTER)
    camera_sim.command("set_update_exit_reads", reads=2)
    camera_sim.command("set_update_script", steps=[[4, 1], [5, 1]])
    assert apply_and_read(sim_host, 1) == [4]
    assert update_mode_reads(sim_host, 1) == [True]
    assert read_word(sim_host, UPDATE_STATUS) == 5
    assert update_mode_reads(sim_host, 4) == [True, True, False, False]

    # A failure keeps the mode; so does an OK when told.
    fire(sim_host, ENTER)
    camera_sim.command("set_update_script", steps=[[12, 1]])
    assert apply_and_read(sim_host, 2) == [12, 12]
    assert update_mode_reads(sim_host, 3) == [True] * 3
    camera_sim.command("set_update_exit_reads", reads=None)
    camera_sim.command("set_update_script", steps=[[5, 1]])
    assert apply_and_read(sim_host, 2) == [5, 5]
    assert update_mode_reads(sim_host, 5) == [True] * 5

    # A software reset comes back out of update mode.
    fire(sim_host, 0x1)
    assert update_mode_reads(sim_host, 1) == [False]
