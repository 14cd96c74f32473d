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
