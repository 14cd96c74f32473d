"""The second-revision profile: only what differs from the first-family profile."""

import pytest
from sim_client import HostPort

H = bytes.fromhex

pytestmark = pytest.mark.parametrize("camera_sim", ["kor640v2"], indirect=True)

READ_STATUS = "A2 80 0C 00 00 00 01 04 33"


@pytest.fixture
def sim_host(camera_sim):
    """The slave at the camera's default line speed."""
    with HostPort(camera_sim.path, speed=921600) as port:
        yield port


def status_after_read(sim_host):
    sim_host.write(H(READ_STATUS))
    return int.from_bytes(sim_host.read(12)[7:11], "little")


def test_identifier_and_status_word(sim_host):
    sim_host.write(H("A1 80 00 00 00 00 01 04 26"))
    assert sim_host.read(12) == H("A1 00 00 00 00 00 04 57 06 54 06 5C")
    assert status_after_read(sim_host) == 0x08


@pytest.mark.parametrize("address, reported", [(0x314, 0x08 | 1 << 27), (0x510, 0x08)], ids=["shutter", "drift"])
def test_camera_changes_of_this_revision(camera_sim, sim_host, address, reported):
    camera_sim.camera_write(address, H("01 00 00 00"))
    assert status_after_read(sim_host) == reported
    assert status_after_read(sim_host) == 0x08


def test_the_preset_table_is_the_first_familys_with_signed_snuc_words(camera_sim, sim_host):
    from array import array

    from profiles.kor640 import ENTRY_OFFSETS, PRESET_BASE, PRESET_STRIDE

    camera_sim.command("load_preset_table", entries=14, presets=2)
    sim_host.write(H("A1 80 10 0A 00 00 01 04 40"))
    assert sim_host.read(12)[7:11] == H("0E 00 02 00")

    def words(i, entry, size, code):
        return array(code, camera_sim.read_memory(PRESET_BASE + i * PRESET_STRIDE + ENTRY_OFFSETS[entry], size))

    assert words(1, 2, 4, "I")[0] == 0x1011  # SNUC preset
    snuc = words(1, 4, 0x96000, "h")
    assert min(snuc) == -8192 and max(snuc) == 8191
    assert list(snuc[:3]) == [-8191, -8190, -8189]
    # The other contents are the first family's.
    assert list(words(0, 4, 8, "H")) == [0, 5, 10, 15]
    assert words(1, 1, 4, "I")[0] == 1700000001
