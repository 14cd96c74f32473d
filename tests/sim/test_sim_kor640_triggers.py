"""The first-family profile's triggers, restarts and admin key, frame by frame."""

import time

import pytest
from sim_client import HostPort, SimError

H = bytes.fromhex

pytestmark = pytest.mark.parametrize("camera_sim", ["kor640"], indirect=True)

READ_STATUS = "A2 80 0C 00 00 00 01 04 33"
STATUS_USER = "A2 00 0C 00 00 00 04 08 00 00 00 BA"
STATUS_ADMIN = "A2 00 0C 00 00 00 04 10 00 00 00 C2"
STATUS_LOADER = "A2 00 0C 00 00 00 04 18 00 00 00 CA"
TRIGGER_OK = "A1 00 04 00 00 00 00 A5"
# Command words written to 0x4.
SOFTWARE_RESET = "A1 81 04 00 00 00 04 01 00 00 00 2B"
TO_LOADER = "A1 81 04 00 00 00 04 02 00 00 00 2C"
TO_FACTORY_DEFAULT = "A1 81 04 00 00 00 04 80 00 00 00 AA"
TO_ADMIN = "A1 81 04 00 00 00 04 00 00 00 80 AA"
NUC_OFFSET_UPDATE = "A1 81 04 00 00 00 04 04 00 00 00 2E"
SET_SELECTED_PRESET = "A1 81 04 00 00 00 04 10 00 00 00 3A"
# The key of the default password 00112233445566778899aabbccddeeff, one register at a time.
WRITE_KEY = [
    ("A1 81 54 01 00 00 04 33 22 11 00 E1", "A1 00 54 01 00 00 00 F6"),
    ("A1 81 58 01 00 00 04 77 66 55 44 F5", "A1 00 58 01 00 00 00 FA"),
    ("A1 81 5C 01 00 00 04 BB AA 99 88 09", "A1 00 5C 01 00 00 00 FE"),
    ("A1 81 60 01 00 00 04 FF EE DD CC 1D", "A1 00 60 01 00 00 00 02"),
]


@pytest.fixture
def sim_host(camera_sim):
    with HostPort(camera_sim.path, speed=921600) as port:
        yield port


def run(host, steps):
    for request, answer in steps:
        host.write(H(request))
        expected = H(answer)
        assert host.read(len(expected)) == expected, f"request {request}"
    assert host.read_quiet(0.05) == b""


def test_an_offset_update_counts_the_shutter_and_stays_active_for_the_configured_reads(camera_sim, sim_host):
    camera_sim.command("set_trigger_busy", reads=2)
    run(
        sim_host,
        [
            (NUC_OFFSET_UPDATE, TRIGGER_OK),
            # bit 11 for two reads; bit 27 reports the shutter counter once
            (READ_STATUS, "A2 00 0C 00 00 00 04 08 08 00 08 CA"),
            (READ_STATUS, "A2 00 0C 00 00 00 04 08 08 00 00 C2"),
            (READ_STATUS, STATUS_USER),
            ("A3 80 00 03 00 00 01 04 2B", "A3 00 00 03 00 00 04 2B 00 00 00 D5"),
        ],
    )
    assert camera_sim.command("shutter_count") == 1
    assert camera_sim.read_memory(0x4, 4) == bytes(4)


def test_the_preset_trigger_copies_the_selected_index_and_reports_the_preset_group(camera_sim, sim_host):
    run(
        sim_host,
        [
            ("A4 81 00 0A 00 00 04 02 00 00 00 35", "A4 00 00 0A 00 00 00 AE"),
            (SET_SELECTED_PRESET, TRIGGER_OK),
            (READ_STATUS, "A2 00 0C 00 00 00 04 08 00 00 80 3A"),
            ("A3 80 04 0A 00 00 01 04 36", "A3 00 04 0A 00 00 04 02 00 00 00 B7"),
        ],
    )


def test_the_dead_pixel_triggers_empty_their_lists_only_in_their_modes(camera_sim, sim_host):
    for address in (0x20000000, 0x21000000, 0x22000000, 0x23000000):
        camera_sim.write_memory(address, H("05 00 00 00"))
    run(sim_host, [("A1 81 08 00 00 00 04 01 00 00 00 2F", "A1 00 08 00 00 00 00 A9")])
    assert camera_sim.read_memory(0x20000000, 4) == H("05 00 00 00"), "the factory list is kept in user mode"
    run(sim_host, [("A1 81 04 00 00 00 04 08 00 00 00 32", TRIGGER_OK)])
    assert camera_sim.read_memory(0x22000000, 4) == bytes(4)
    assert camera_sim.read_memory(0x23000000, 4) == bytes(4)
    camera_sim.set_status(0x10)
    run(sim_host, [("A1 81 08 00 00 00 04 01 00 00 00 2F", "A1 00 08 00 00 00 00 A9")])
    assert camera_sim.read_memory(0x20000000, 4) == bytes(4)
    assert camera_sim.read_memory(0x21000000, 4) == bytes(4)


RESTARTS = [
    ("software reset", 0x08, SOFTWARE_RESET, STATUS_USER),
    ("software reset in admin mode", 0x10, SOFTWARE_RESET, STATUS_ADMIN),
    ("to the loader", 0x08, TO_LOADER, STATUS_LOADER),
    ("from the loader", 0x18, SOFTWARE_RESET, STATUS_USER),
    ("stay in the loader", 0x18, TO_LOADER, STATUS_LOADER),
    ("to admin without the key", 0x08, TO_ADMIN, STATUS_USER),
]


@pytest.mark.parametrize("status, trigger, after", [r[1:] for r in RESTARTS], ids=[r[0] for r in RESTARTS])
def test_a_restart_is_answered_then_boots_by_mode_and_command(camera_sim, sim_host, status, trigger, after):
    camera_sim.set_status(status | 1 << 27)
    run(sim_host, [(trigger, TRIGGER_OK), (READ_STATUS, after)])


def test_the_next_boot_mode_overrides_one_restart(camera_sim, sim_host):
    camera_sim.set_status(0x18)
    camera_sim.command("next_boot", mode="main")
    run(sim_host, [(TO_LOADER, TRIGGER_OK), (READ_STATUS, STATUS_USER)])
    camera_sim.command("next_boot", mode="loader")
    run(sim_host, [(SOFTWARE_RESET, TRIGGER_OK), (READ_STATUS, STATUS_LOADER)])
    run(sim_host, [(SOFTWARE_RESET, TRIGGER_OK), (READ_STATUS, STATUS_USER)])
    camera_sim.command("next_boot", mode="main")
    camera_sim.command("next_boot", mode=None)
    run(sim_host, [(TO_LOADER, TRIGGER_OK), (READ_STATUS, STATUS_LOADER)])
    with pytest.raises(SimError, match="mode must be"):
        camera_sim.command("next_boot", mode="admin")


def test_admin_mode_needs_the_key_of_the_configured_password(camera_sim, sim_host):
    run(sim_host, WRITE_KEY + [(TO_ADMIN, TRIGGER_OK), (READ_STATUS, STATUS_ADMIN)])
    assert camera_sim.read_memory(0x154, 16) == bytes(16), "a restart forgets the key"
    camera_sim.set_status(0x08)
    camera_sim.command("set_admin_password", password="00112233445566778899AABBCCDDEEFE")
    run(sim_host, WRITE_KEY + [(TO_ADMIN, TRIGGER_OK), (READ_STATUS, STATUS_USER)])


def test_a_restart_takes_the_stored_settings_and_the_factory_default_restores_both(camera_sim, sim_host):
    camera_sim.write_memory(0x204, H("02 00 00 00"))
    camera_sim.write_memory(0xD0800208, H("03 00 00 00"))
    run(sim_host, [(SOFTWARE_RESET, TRIGGER_OK)])
    assert camera_sim.read_memory(0x204, 4) == H("01 00 00 00")
    assert camera_sim.read_memory(0x208, 4) == H("03 00 00 00")
    run(sim_host, [(TO_FACTORY_DEFAULT, TRIGGER_OK), (READ_STATUS, STATUS_USER)])
    assert camera_sim.read_memory(0x208, 4) == bytes(4)
    assert camera_sim.read_memory(0xD0800208, 4) == bytes(4)


def test_a_restart_hears_at_the_stored_rate(camera_sim, sim_host):
    camera_sim.write_memory(0xD0800400, H("04 00 00 00"))
    run(sim_host, [(SOFTWARE_RESET, TRIGGER_OK)])
    sim_host.write(H(READ_STATUS))
    assert sim_host.read_quiet(0.1) == b""
    sim_host.set_speed(115200)
    run(sim_host, [(READ_STATUS, STATUS_USER)])


def test_a_restart_may_wait_for_further_answers(camera_sim, sim_host):
    camera_sim.write_memory(0xD0800400, H("04 00 00 00"))
    camera_sim.command("set_boot", ms=0, lag=1)
    # The status read after the trigger is answered as before; then the core restarts at its stored rate.
    run(sim_host, [(TO_LOADER, TRIGGER_OK), (READ_STATUS, STATUS_USER)])
    sim_host.write(H(READ_STATUS))
    assert sim_host.read_quiet(0.1) == b""
    sim_host.set_speed(115200)
    run(sim_host, [(READ_STATUS, STATUS_LOADER)])
    with pytest.raises(SimError, match="must not be negative"):
        camera_sim.command("set_boot", ms=0, lag=-1)


def test_a_restart_stays_silent_for_the_boot_time_then_reports_not_ready_identifications(camera_sim, sim_host):
    camera_sim.command("set_boot", ms=1500, not_ready=1)
    run(sim_host, [(SOFTWARE_RESET, TRIGGER_OK)])
    started = time.monotonic()
    sim_host.write(H(READ_STATUS))
    answer = sim_host.read(12, timeout=0.2)
    if time.monotonic() - started < 1.2:
        assert answer == b""
    time.sleep(max(0.0, 1.6 - (time.monotonic() - started)))
    sim_host.read_quiet(0.05)  # an answer a slow machine let through after the boot
    identify = ("A4 80 00 00 00 00 01 04 29", "A4 00 00 00 00 00 04 57 06 4C 06 57")
    run(
        sim_host,
        [
            # a status read alone is no identification
            ("A6 80 0C 00 00 00 01 04 37", "A6 00 0C 00 00 00 04 08 00 00 00 BE"),
            identify,
            ("A5 80 0C 00 00 00 01 04 36", "A5 00 0C 00 00 00 04 0A 00 00 00 BF"),
            identify,
            ("A5 80 0C 00 00 00 01 04 36", "A5 00 0C 00 00 00 04 08 00 00 00 BD"),
        ],
    )


def test_a_capture_publishes_its_buffer_whose_frames_and_post_processing_words_are_computed(camera_sim, sim_host):
    run(
        sim_host,
        [
            ("A1 81 00 07 00 00 04 02 00 00 00 2F", "A1 00 00 07 00 00 00 A8"),
            ("A2 81 04 00 00 00 04 40 00 00 00 6B", "A2 00 04 00 00 00 00 A6"),
            ("A3 80 04 07 00 00 01 04 33", "A3 00 04 07 00 00 04 00 00 00 E1 93"),
            # frame 1, row 0, columns 0-3
            ("A4 80 00 00 00 E1 01 08 0E", "A4 00 00 00 00 E1 08 00 10 01 10 02 10 03 10 D3"),
            # frame 2, row 1, columns 0-3
            ("A5 80 00 65 09 E1 01 08 7D", "A5 00 00 65 09 E1 08 03 20 04 20 05 20 06 20 8E"),
            # past the two frames: what is stored
            ("A6 80 00 C0 12 E1 01 08 E2", "A6 00 00 C0 12 E1 08 00 00 00 00 00 00 00 00 61"),
            # the records of pixels 0 and 1
            ("A7 80 00 00 96 E0 01 10 AE", "A7 00 00 00 96 E0 10 00 00 01 00 00 40 03 00 04 00 05 00 00 C0 07 00 41"),
        ],
    )
    assert camera_sim.read_memory(0xE1000000, 4) == bytes(4), "frames are never stored"
