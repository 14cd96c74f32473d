"""The second-family profile's trigger words, restarts, admin entry and persistence groups, frame by frame."""

import time

import pytest

import sim_frames as f
from profiles.pex1280 import DEFAULT_PASSWORD
from sim_client import HostPort

H = bytes.fromhex

pytestmark = pytest.mark.parametrize("camera_sim", ["pex1280"], indirect=True)

TRIGGER_OK = "A1 00 04 00 00 00 00 A5"
READ_STATUS = "A2 80 08 00 00 00 01 04 2F"
STATUS_USER = "A2 00 08 00 00 00 04 00 00 00 00 AE"
STATUS_ADMIN = "A2 00 08 00 00 00 04 00 00 00 80 2E"
READ_IDENTIFIER = "A1 80 00 00 00 00 01 04 26"
# Command words written to 0x4.
SOFTWARE_RESET = "A1 81 04 00 00 00 04 01 00 00 00 2B"
FACTORY_DEFAULT = "A1 81 04 00 00 00 04 10 00 00 00 3A"
ADMIN_ENTRY = "A1 81 04 00 00 00 04 00 00 00 80 AA"
NUC_OFFSET_UPDATE = "A1 81 04 00 00 00 04 04 00 00 00 2E"
SET_SELECTED_PRESET = "A1 81 04 00 00 00 04 08 00 00 00 32"
ADMIN_WORD_4 = "A1 81 04 00 00 00 04 00 00 00 40 6A"
ADMIN_WORD_5 = "A1 81 04 00 00 00 04 00 00 00 20 4A"
# Saving the video group, then reading the dirty flags.
SAVE_VIDEO = ("A3 81 04 0B 00 00 04 02 00 00 00 39", "A3 00 04 0B 00 00 00 B2")
READ_DIRTY = "A4 80 00 0B 00 00 01 04 34"
DIRTY_NONE = "A4 00 00 0B 00 00 04 00 00 00 00 B3"
DIRTY_VIDEO = "A4 00 00 0B 00 00 04 02 00 00 00 B5"
DIRTY_VIDEO_BOLOMETER = "A4 00 00 0B 00 00 04 12 00 00 00 C5"
DIRTY_BOLOMETER = "A4 00 00 0B 00 00 04 10 00 00 00 C3"
WRITE_FRAMERATE = ("A5 81 04 02 00 00 04 03 00 00 00 33", "A5 00 04 02 00 00 00 AB")
WRITE_GSK = ("A5 81 10 05 00 00 04 03 00 00 00 42", "A5 00 10 05 00 00 00 BA")


@pytest.fixture
def sim_host(camera_sim):
    with HostPort(camera_sim.path, speed=921600) as port:
        yield port


def run(host, steps):
    for request, answer in steps:
        host.write(H(request) if isinstance(request, str) else request)
        expected = H(answer) if isinstance(answer, str) else answer
        assert host.read(len(expected)) == expected, f"request {request}"
    assert host.read_quiet(0.05) == b""


def write_password(text):
    frame = f.build_frame(0xA6, f.WRITE, 0x10, text.encode("ascii"))
    return frame, f.build_frame(0xA6, f.OK, 0x10)


def test_an_offset_update_counts_the_shutter_and_stays_active_for_the_configured_reads(camera_sim, sim_host):
    camera_sim.write_memory(0x31C, H("05000000 2A000000"))
    camera_sim.command("set_trigger_busy", reads=2)
    run(
        sim_host,
        [
            (NUC_OFFSET_UPDATE, TRIGGER_OK),
            # bits 2 and 4 for two reads; bit 27 reports the counters once
            (READ_STATUS, "A2 00 08 00 00 00 04 14 00 00 08 CA"),
            (READ_STATUS, "A2 00 08 00 00 00 04 14 00 00 00 C2"),
            (READ_STATUS, STATUS_USER),
            # shutter counted, time since the last update zeroed
            ("A3 80 1C 03 00 00 01 08 4B", "A3 00 1C 03 00 00 08 06 00 00 00 00 00 00 00 D0"),
        ],
    )
    assert camera_sim.read_memory(0x4, 4) == bytes(4)


def test_a_trigger_stays_active_for_ever_when_told(camera_sim, sim_host):
    camera_sim.command("set_trigger_busy", reads=None)
    camera_sim.write_memory(0x90C, H("03000000"))
    busy = "A2 00 08 00 00 00 04 04 00 00 00 B2"
    run(sim_host, [(SET_SELECTED_PRESET, TRIGGER_OK)] + [(READ_STATUS, busy)] * 5)
    assert camera_sim.read_memory(0x904, 4) == H("03000000")


def test_the_admin_only_words_are_taken_without_effect(camera_sim, sim_host):
    before = camera_sim.read_memory(0x0, 0x1000)
    run(sim_host, [(ADMIN_WORD_4, TRIGGER_OK), (ADMIN_WORD_5, TRIGGER_OK), (READ_STATUS, STATUS_USER)])
    assert camera_sim.read_memory(0x0, 0x1000) == before


def test_the_admin_entry_checks_the_password_as_ascii(camera_sim, sim_host):
    wrong = DEFAULT_PASSWORD[:-1] + "1"
    run(sim_host, [write_password(wrong), (ADMIN_ENTRY, TRIGGER_OK), (READ_STATUS, STATUS_USER)])
    run(sim_host, [write_password(DEFAULT_PASSWORD), (ADMIN_ENTRY, TRIGGER_OK), (READ_STATUS, STATUS_ADMIN)])

    # Another configured password; a malformed one is refused.
    other = "ab" * 64
    camera_sim.command("set_admin_password", password=other)
    with pytest.raises(Exception, match="128 lowercase"):
        camera_sim.command("set_admin_password", password="AB" * 64)
    camera_sim.set_status(0)
    run(sim_host, [write_password(DEFAULT_PASSWORD), (ADMIN_ENTRY, TRIGGER_OK), (READ_STATUS, STATUS_USER)])
    run(sim_host, [write_password(other), (ADMIN_ENTRY, TRIGGER_OK), (READ_STATUS, STATUS_ADMIN)])


def test_a_software_reset_is_answered_then_silent_for_the_boot_and_back_in_user_mode(camera_sim, sim_host):
    camera_sim.set_status(0x80000000)
    camera_sim.command("set_boot", ms=300, not_ready=1)
    run(sim_host, [(SOFTWARE_RESET, TRIGGER_OK)])
    started = time.monotonic()
    sim_host.write(H(READ_STATUS))
    answer = sim_host.read(12, timeout=0.1)
    if time.monotonic() - started < 0.2:  # surely heard within the boot time
        assert answer == b""
    time.sleep(max(0.0, 0.4 - (time.monotonic() - started)))
    sim_host.read_quiet(0.05)  # an answer a slow machine let through after the boot
    # The first identification after the boot reports the camera busy, the next one ready.
    identifier = "A1 00 00 00 00 00 04 57 06 48 06 50"
    run(
        sim_host,
        [
            (READ_IDENTIFIER, identifier),
            (READ_STATUS, "A2 00 08 00 00 00 04 01 00 00 00 AF"),
            (READ_IDENTIFIER, identifier),
            (READ_STATUS, STATUS_USER),
        ],
    )


def test_a_reset_comes_back_at_the_rate_in_the_rate_register(camera_sim, sim_host):
    run(sim_host, [(f.build_frame(0xA1, f.WRITE, 0x400, bytes(4)), f.build_frame(0xA1, f.OK, 0x400))])
    sim_host.set_speed(115200)
    camera_sim.set_status(0x80000000)
    run(sim_host, [(SOFTWARE_RESET, TRIGGER_OK), (READ_STATUS, STATUS_USER)])


def test_a_factory_default_restores_the_initial_registers_and_files(camera_sim, sim_host):
    initial = camera_sim.read_memory(0x100, 0xA00)
    camera_sim.write_memory(0x104, H("0E000000"))
    camera_sim.put_file("/deadpixels.cbor", H("A0"))
    camera_sim.set_status(0x80000000)
    run(sim_host, [(FACTORY_DEFAULT, TRIGGER_OK), (READ_STATUS, STATUS_USER)])
    assert camera_sim.read_memory(0x100, 0xA00) == initial
    assert camera_sim.get_file("/deadpixels.cbor")[:1] == H("A2")


def test_host_writes_set_dirty_bits_and_a_save_clears_its_group_after_the_configured_reads(camera_sim, sim_host):
    run(sim_host, [WRITE_FRAMERATE, WRITE_GSK, (READ_DIRTY, DIRTY_VIDEO_BOLOMETER)])
    # Control and camera-side writes leave the flags alone.
    camera_sim.write_memory(0x700, H("01000000"))
    camera_sim.camera_write(0x31C, H("01000000"))
    camera_sim.command("set_save_reads", reads=2)
    run(
        sim_host,
        [
            SAVE_VIDEO,
            (READ_DIRTY, DIRTY_VIDEO_BOLOMETER),
            (READ_DIRTY, DIRTY_VIDEO_BOLOMETER),
            (READ_DIRTY, DIRTY_BOLOMETER),
        ],
    )
    # At once by default; a stuck bit stays whatever is saved.
    camera_sim.command("set_save_reads", reads=0)
    camera_sim.command("stick_dirty", bits=0x2)
    run(sim_host, [(READ_DIRTY, DIRTY_VIDEO_BOLOMETER), SAVE_VIDEO, (READ_DIRTY, DIRTY_VIDEO_BOLOMETER)])
    camera_sim.command("stick_dirty", bits=0)
    run(sim_host, [SAVE_VIDEO, (READ_DIRTY, DIRTY_BOLOMETER)])
    camera_sim.write_memory(0xB00, bytes(4))
    run(sim_host, [SAVE_VIDEO, (READ_DIRTY, DIRTY_NONE)])
