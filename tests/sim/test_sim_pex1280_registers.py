"""The second-family profile's register defaults and camera-side change bits."""

import struct

import pytest

import sim_frames as f
from sim_client import HostPort

pytestmark = pytest.mark.parametrize("camera_sim", ["pex1280"], indirect=True)

# (address, mask, lowest, highest) of the unsigned and enumeration fields.
FIELDS = [
    (0x104, 0xF, 1, 1),  # HDMI plug-in
    (0x150, 0x7, 1, 7), (0x154, 0x7, 0, 7), (0x158, 0x7, 0, 7),
    (0x15C, 0x1, 0, 1),
    (0x200, 0x7, 0, 4), (0x204, 0x3, 0, 1), (0x208, 0x3, 0, 2),
    (0x300, 0x1, 0, 1), (0x304, 0x1, 0, 1), (0x308, 0x1, 0, 1), (0x30C, 0x3, 0, 1),
    (0x310, 0xFFFF, 120, 7200), (0x318, 0x1, 0, 1), (0x3FC, 0x1, 0, 1),
    (0x400, 0x3, 0, 1),
    (0x510, 0x3FF, 0, 1023), (0x514, 0xFF, 0, 255), (0x518, 0x7, 0, 5), (0x51C, 0x3FFF, 1, 1314),
    (0x520, 0x3FF, 0, 1023), (0x524, 0xFF, 0, 255), (0x528, 0x7, 0, 5), (0x52C, 0x3FFF, 1, 1314),
    (0x530, 0xFF, 0, 255), (0x534, 0xFF, 0, 255), (0x538, 0x1, 0, 1),
    (0x600, 0x1, 0, 1), (0x604, 0x7F, 0, 127),
    (0x700, 0x1, 0, 1), (0x704, 0xFFFFFFFF, 0, 65535), (0x708, 0xFFFFFFFF, 0, 65535),
    (0x70C, 0x7, 0, 4), (0x718, 0xF, 0, 10), (0x71C, 0x7F, 1, 100), (0x720, 0x3F, 0, 49), (0x728, 0x7F, 0, 100),
]
CENTI_KELVIN = [0x108, 0x10C, 0x50C]


def word(camera_sim, address):
    return int.from_bytes(camera_sim.read_memory(address, 4), "little")


def text(camera_sim, address, size):
    return camera_sim.read_memory(address, size).split(b"\0")[0].decode("ascii")


def test_every_register_starts_inside_its_bounds(camera_sim):
    for address, mask, lowest, highest in FIELDS:
        assert lowest <= word(camera_sim, address) & mask <= highest, hex(address)
    for address in CENTI_KELVIN:
        assert -273.15 <= word(camera_sim, address) / 100 - 273.15 <= 1000.0, hex(address)
    assert 0.25 <= word(camera_sim, 0x314) / 100 - 273.15 <= 10.0
    for address in (0x724, 0x72C):
        assert 0.25 <= struct.unpack("<f", camera_sim.read_memory(address, 4))[0] <= 4.0, hex(address)
    assert text(camera_sim, 0x130, 32) == "PEX1280-N-P-H34-30"
    assert text(camera_sim, 0x110, 32) != ""
    assert [word(camera_sim, a) for a in (0x500, 0x504, 0x508)] == [7, 3, 45]
    assert word(camera_sim, 0x100) >> 16 >= 0x0002, "firmware 0.2.0 or later"
    # Bits above a field's mask are set where a reader must hide them.
    assert word(camera_sim, 0x150) & ~0x7 and word(camera_sim, 0x51C) & ~0x3FFF


READ_STATUS = f.build_frame(0xA2, f.READ, 0x8, bytes([4]))


def status_answer(value):
    return f.build_frame(0xA2, f.OK, 0x8, value.to_bytes(4, "little"))


def test_camera_side_changes_set_their_bit_until_a_status_read(camera_sim):
    with HostPort(camera_sim.path, speed=921600) as host:
        for address, bit in ((0x31C, 1 << 27), (0x320, 1 << 27), (0x510, 1 << 28), (0x51C, 1 << 28)):
            camera_sim.camera_write(address, bytes(4))
            host.write(READ_STATUS)
            assert host.read(12) == status_answer(bit), hex(address)
            host.write(READ_STATUS)
            assert host.read(12) == status_answer(0), hex(address)
        # A host write and a camera change elsewhere set none.
        host.write(f.build_frame(0xA3, f.WRITE, 0x510, bytes(4)))
        assert host.read(8) == f.build_frame(0xA3, f.OK, 0x510)
        camera_sim.camera_write(0x700, bytes(4))
        host.write(READ_STATUS)
        assert host.read(12) == status_answer(0)
