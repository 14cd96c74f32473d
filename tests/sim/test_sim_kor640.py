"""The first-family profile: identifier, status word, the map that follows the status word, presets."""

import re

import pytest
import sim_frames as f
from profiles.kor640 import DEAD_PIXEL_LISTS, PALETTE_AREAS, PALETTE_COUNT
from sim_client import HANG_GUARD, HostPort

H = bytes.fromhex

pytestmark = pytest.mark.parametrize("camera_sim", ["kor640"], indirect=True)

READ_IDENTIFIER = "A1 80 00 00 00 00 01 04 26"
READ_STATUS = "A2 80 0C 00 00 00 01 04 33"


@pytest.fixture
def sim_host(camera_sim):
    """The slave at the camera's default line speed."""
    with HostPort(camera_sim.path, speed=921600) as port:
        yield port


def run(host, steps):
    for request, answer in steps:
        host.write(H(request))
        expected = H(answer)
        assert host.read(len(expected)) == expected, f"request {request}"
    assert host.read_quiet(0.05) == b""


def test_identifier_and_status_word_by_default(sim_host):
    run(
        sim_host,
        [
            (READ_IDENTIFIER, "A1 00 00 00 00 00 04 57 06 4C 06 54"),
            (READ_STATUS, "A2 00 0C 00 00 00 04 08 00 00 00 BA"),
            # preset table header: no presets
            ("A3 80 10 0A 00 00 01 04 42", "A3 00 10 0A 00 00 04 00 00 00 00 C1"),
        ],
    )


def test_identifier_and_status_word_can_be_set(camera_sim, sim_host):
    camera_sim.set_identifier(H("57 06 4C 07"))
    camera_sim.set_status(0x0000000A)
    run(
        sim_host,
        [
            (READ_IDENTIFIER, "A1 00 00 00 00 00 04 57 06 4C 07 55"),
            (READ_STATUS, "A2 00 0C 00 00 00 04 0A 00 00 00 BC"),
        ],
    )


MAIN_MAP = [
    ("a working register", "A1 80 10 00 00 00 01 04 36", "A1 00 10 00 00 00 04 00 00 00 00 B5"),
    ("the last register", "A1 80 FC 0F 00 00 01 04 31", "A1 00 FC 0F 00 00 04 00 00 00 00 B0"),
    ("past the registers", "A1 80 00 10 00 00 01 04 36", "A1 04 00 10 00 00 00 B5"),
    ("byte area", "A1 80 00 00 00 50 01 01 73", "A1 00 00 00 00 50 01 00 F2"),
    ("block area at the top", "A1 80 F8 FF FF FF 01 08 1F", "A1 00 F8 FF FF FF 08 00 00 00 00 00 00 00 00 9E"),
    ("flash", "A1 80 00 00 00 D0 01 FC EE", "A1 00 00 00 00 D0 FC" + " FF" * 252 + " 71"),
    ("flash-type area", "A1 80 40 C5 7F 00 01 04 AA", "A1 00 40 C5 7F 00 04 FF FF FF FF 25"),
    ("past the flash-type area", "A1 80 44 C5 7F 00 01 04 AE", "A1 04 44 C5 7F 00 00 2D"),
    ("dead-pixel list", "A1 80 FC 1F 00 20 01 04 61", "A1 00 FC 1F 00 20 04 00 00 00 00 E0"),
]

LOADER_MAP = [
    ("identifier", "A1 80 00 00 00 00 01 04 26", "A1 00 00 00 00 00 04 57 06 4C 06 54"),
    ("status word", "A1 80 0C 00 00 00 01 04 32", "A1 00 0C 00 00 00 04 18 00 00 00 C9"),
    ("identifier and trigger together", "A1 80 00 00 00 00 01 08 2A", "A1 04 00 00 00 00 00 A5"),
    ("admin trigger", "A1 80 08 00 00 00 01 04 2E", "A1 04 08 00 00 00 00 AD"),
    ("serial rate", "A1 80 00 04 00 00 01 04 2A", "A1 00 00 04 00 00 04 07 00 00 00 B0"),
    ("a working register", "A1 80 10 00 00 00 01 04 36", "A1 04 10 00 00 00 00 B5"),
    ("byte area", "A1 80 00 00 00 50 01 01 73", "A1 04 00 00 00 50 00 F5"),
    ("flash", "A1 80 FC FF FF DF 01 04 FF", "A1 00 FC FF FF DF 04 FF FF FF FF 7A"),
]


@pytest.mark.parametrize("request_, answer", [r[1:] for r in MAIN_MAP], ids=[r[0] for r in MAIN_MAP])
def test_main_firmware_map_for_every_status_but_loader(camera_sim, sim_host, request_, answer):
    for status in (0x00000008, 0x00000010, 0x00000000, 0x80000008):
        camera_sim.set_status(status)
        run(sim_host, [(request_, answer)])


@pytest.mark.parametrize("request_, answer", [r[1:] for r in LOADER_MAP], ids=[r[0] for r in LOADER_MAP])
def test_loader_map(camera_sim, sim_host, request_, answer):
    camera_sim.set_status(0x00000018)
    run(sim_host, [(request_, answer)])


def test_a_status_word_written_over_the_line_switches_the_map(sim_host):
    run(
        sim_host,
        [
            ("A1 81 0C 00 00 00 04 18 00 00 00 4A", "A1 00 0C 00 00 00 00 AD"),
            ("A2 80 10 00 00 00 01 04 37", "A2 04 10 00 00 00 00 B6"),
            ("A3 81 0C 00 00 00 04 08 00 00 00 3C", "A3 00 0C 00 00 00 00 AF"),
            ("A4 80 10 00 00 00 01 04 39", "A4 00 10 00 00 00 04 00 00 00 00 B8"),
        ],
    )


def test_flash_burst_in_first_family_flash(camera_sim, sim_host):
    # one 32-bit word at 0xD0800204
    run(
        sim_host,
        [
            ("A1 82 04 02 80 D0 04 00 00 00 01 7E", "A1 00 04 02 80 D0 00 F7"),
            ("A2 81 04 02 80 D0 04 3C 00 00 00 B9", "A2 00 04 02 80 D0 00 F8"),
            ("A3 83 04 02 80 D0 00 7C", "A3 00 04 02 80 D0 00 F9"),
        ],
    )
    assert camera_sim.read_memory(0xD0800204, 4) == H("3C 00 00 00")
    assert camera_sim.burst_log()[0]["outcome"] == "committed"


def test_kept_flash_words_keep_their_old_bytes_when_a_burst_commits(camera_sim, sim_host):
    before = camera_sim.read_memory(0xD0800204, 4)
    camera_sim.command("keep_flash", address=0xD0800204, size=4)
    run(
        sim_host,
        [
            ("A1 82 04 02 80 D0 04 00 00 00 01 7E", "A1 00 04 02 80 D0 00 F7"),
            ("A2 81 04 02 80 D0 04 3C 00 00 00 B9", "A2 00 04 02 80 D0 00 F8"),
            ("A3 83 04 02 80 D0 00 7C", "A3 00 04 02 80 D0 00 F9"),
        ],
    )
    assert camera_sim.read_memory(0xD0800204, 4) == before != H("3C 00 00 00")
    assert camera_sim.burst_log()[0]["outcome"] == "committed"


def test_file_and_bus_commands_are_unknown(sim_host):
    run(
        sim_host,
        [
            ("A1 98 00 00 00 00 00 39", "A1 02 00 00 00 00 00 A3"),
            ("A2 90 01 00 00 00 02 2F 61 C5", "A2 02 01 00 00 00 00 A5"),
            ("A3 A1 50 00 00 00 03 01 00 04 9C", "A3 02 50 00 00 00 00 F5"),
        ],
    )


GROUP_CHANGES = [
    ("NUC", 0x300, 27),
    ("bolometer", 0x518, 28),
    ("focus", 0x930, 30),
    ("presets", 0xA04, 31),
]


@pytest.mark.parametrize("address, bit", [g[1:] for g in GROUP_CHANGES], ids=[g[0] for g in GROUP_CHANGES])
def test_a_camera_change_of_a_group_is_reported_by_one_status_read(camera_sim, sim_host, address, bit):
    camera_sim.camera_write(address, H("01 00 00 00"))
    assert camera_sim.read_memory(address, 4) == H("01 00 00 00")
    reported = (0x8 | 1 << bit).to_bytes(4, "little")
    sim_host.write(H(READ_STATUS))
    assert sim_host.read(12)[7:11] == reported
    sim_host.write(H(READ_STATUS))
    assert sim_host.read(12)[7:11] == H("08 00 00 00")


def test_changes_outside_the_groups_and_other_writes_set_no_bit(camera_sim, sim_host):
    camera_sim.camera_write(0x2FC, H("01 00 00 00"))  # just below the NUC group
    camera_sim.write_memory(0x300, H("02 00 00 00"))
    run(sim_host, [("A1 81 04 05 00 00 04 05 00 00 00 34", "A1 00 04 05 00 00 00 AA")])
    run(sim_host, [(READ_STATUS, "A2 00 0C 00 00 00 04 08 00 00 00 BA")])
    assert camera_sim.read_memory(0x504, 4) == H("05 00 00 00")


def test_change_bits_gather_until_the_next_status_read(camera_sim, sim_host):
    camera_sim.camera_write(0x300, H("01"))
    camera_sim.camera_write(0x94C, H("01 02 03 04 05 06 07 08"))  # runs past the focus group's end
    sim_host.write(H(READ_STATUS))
    assert int.from_bytes(sim_host.read(12)[7:11], "little") == 0x8 | 1 << 27 | 1 << 30


def _u32(camera_sim, address):
    return int.from_bytes(camera_sim.read_memory(address, 4), "little")


def _field(mask, shift=0):
    return lambda word: (word & mask) >> shift


def _low(mask):
    return lambda word: word & mask


def _high(mask):
    return lambda word: (word >> 16) & mask


def _signed(word):
    return word - (1 << 32) if word & 0x80000000 else word


# The settings the first family binds: (address, decode of the word, allowed values, has a stored copy).
SETTINGS = [
    (0x204, _field(0x3), {0, 1, 2}, True),
    (0x208, _field(0xFFFFFFFF), {0, 1, 2, 3}, True),
    (0x20C, _field(0x1), {0, 1}, False),
    (0x210, _field(0x3), {2}, True),  # post coloring suits the default HDMI plug-in
    (0x214, _field(0x7), {0, 1, 3}, False),
    (0x220, _field(0x1), {0, 1}, False),
    (0x224, _field(0xFFFFFFFF), range(32, 481), True),
    (0x228, _field(0xFFFFFFFF), range(1, 641), True),
    (0x22C, _field(0xFFFFFFFF), range(1, 481), True),
    (0x234, _field(0x7), range(0, 5), True),
    (0x238, _signed, range(-200, 201), True),
    (0x23C, _signed, range(-100, 101), True),
    (0x240, _field(0x3), {0, 1}, True),
    (0x244, _field(0x3), range(0, 4), True),
    (0x304, _field(0x7FF), range(0, 2048), False),
    (0x308, _field(0x3), {1, 2}, True),
    (0x30C, _field(0x1), {0, 1}, False),
    (0x310, _field(0x1), {0, 1}, False),
    (0x314, _field(0x1), {0, 1}, False),
    (0x318, _field(0x3), range(0, 4), False),
    (0x320, _field(0xFFFF), range(120, 7201), True),
    (0x324, _field(0xFFFF), range(4, 161), True),  # sixteenths: 0.25 to 10.0
    (0x500, _field(0xFFFF), range(0, 65536), False),
    (0x504, _field(0xFFFF), range(7647, 16194), False),
    (0x508, _field(0xFFFF), range(4499, 13045), False),
    (0x50C, _field(0xFFFF), range(0, 16384), False),
    (0x510, _field(0x1), {0, 1}, False),
    (0x514, _field(0x7), range(0, 6), False),
    (0x518, _field(0xFFFF), range(1, 651), False),
    (0x51C, _field(0xFFFF), range(7647, 16194), True),
    (0x520, _field(0xFFFF), range(4499, 13045), True),
    (0x524, _field(0xFFFF), range(0, 16384), True),
    (0x528, _field(0x7), range(0, 6), True),
    (0x52C, _field(0xFFFF), range(1, 651), True),
    (0x600, _field(0x3), range(0, 3), True),
    (0x604, _field(0x1), {0, 1}, True),
    (0x608, _low(0x3FFF), range(0, 16384), True),
    (0x608, _high(0x3FFF), range(0, 16384), True),
    (0x60C, _low(0x3FFF), range(0, 16384), False),
    (0x60C, _high(0x3FFF), range(0, 16384), False),
    (0x610, _field(0x7), range(0, 5), True),
    (0x614, _field(0x1), {0, 1}, True),
    (0x620, _field(0xF), range(0, 11), True),
    (0x624, _field(0x7F), range(1, 101), True),
    (0x628, _field(0x3F), range(0, 50), True),
    (0x62C, _field(0x1F), range(0, 32), True),
    (0x630, _field(0x1F), range(0, 32), True),
    (0x634, _field(0x7C, 2), range(1, 17), True),  # quarters: 0.25 to 4.0
    (0x638, _field(0x3F), range(2, 33), True),  # eighths: 0.25 to 4.0
    (0x63C, _field(0x7F), range(0, 101), True),
    (0x900, _field(0x7), range(1, 6), False),
    (0x904, _field(0xFFF), range(0, 3001), False),
    (0x908, _field(0xFFF), range(0, 3001), False),
    (0x90C, _field(0xFFF), range(0, 3001), False),
]


def test_setting_defaults_lie_within_their_bindings_and_the_stored_copies_match(camera_sim):
    for address, decode, allowed, stored in SETTINGS:
        assert decode(_u32(camera_sim, address)) in allowed, hex(address)
        if stored:
            copy = 0xD0800000 + address
            assert camera_sim.read_memory(copy, 4) == camera_sim.read_memory(address, 4), hex(copy)


SERIAL = rb"[0-9]{5}-[0-9]{3}-[0-9]{2}(0[1-9]|1[0-2])\0+"


def test_identity_and_lens_numbers_are_valid_texts_padded_with_zeros(camera_sim):
    for address in (0x114, 0xD0800114, 0x910):
        assert re.fullmatch(SERIAL, camera_sim.read_memory(address, 32)), hex(address)
    for address in (0x134, 0xD0800134):
        article = camera_sim.read_memory(address, 32)
        assert re.fullmatch(rb"(KOR640)-(R|N)-(P|S|U)-(H25|H34|E25|E34|B25|B34)-(9|30|60)\0+", article), hex(address)
    assert re.fullmatch(rb"L-KOR-(35|25|14|7)-QY-(11|12)\0+", camera_sim.read_memory(0x930, 32))


def test_the_default_status_word_reports_no_valid_detector_temperature(camera_sim):
    assert _u32(camera_sim, 0xC) & 0x4 == 0


UNHEARD = 0.5  # the window in which a request the camera does not hear gets no answer


def read_word(host, address, packet_id=0xB1, timeout=HANG_GUARD):
    host.write(f.build_frame(packet_id, f.READ, address, b"\x04"))
    answer = host.read(12, timeout)
    return int.from_bytes(answer[7:11], "little") if len(answer) == 12 else None


def write_word(host, address, value, packet_id=0xB2):
    host.write(f.build_frame(packet_id, f.WRITE, address, value.to_bytes(4, "little")))
    return host.read(8)


def test_the_camera_hears_only_a_host_at_its_line_speed(camera_sim):
    with HostPort(camera_sim.path) as port:  # the pty's default speed
        assert read_word(port, 0x0, timeout=UNHEARD) is None
        assert [e["kind"] for e in camera_sim.transcript()] == ["dropped"]
        port.set_speed(115200)
        assert read_word(port, 0x0, timeout=UNHEARD) is None
        port.set_speed(921600)
        assert read_word(port, 0x0) == 0x064C0657


def test_a_rate_written_by_the_host_is_answered_at_the_old_speed_then_taken(camera_sim, sim_host):
    for rate, speed, other in ((4, 115200, 921600), (7, 921600, 115200)):
        assert write_word(sim_host, 0x400, rate) == f.build_frame(0xB2, f.OK, 0x400)
        assert read_word(sim_host, 0x400, timeout=UNHEARD) is None
        sim_host.set_speed(speed)
        assert read_word(sim_host, 0x400) == rate
        assert camera_sim.read_memory(0x400, 4) == rate.to_bytes(4, "little")


@pytest.mark.parametrize("prepare, written", [
    (lambda sim: None, 5),  # no rate of the family
    (lambda sim: sim.command("ignore_rate_change"), 4),
], ids=["foreign rate", "ignored change"])
def test_a_refused_rate_change_keeps_the_rate(camera_sim, sim_host, prepare, written):
    prepare(camera_sim)
    assert write_word(sim_host, 0x400, written) == f.build_frame(0xB2, f.OK, 0x400)
    assert read_word(sim_host, 0x400) == 7
    # Only the next change was ignored.
    write_word(sim_host, 0x400, 4)
    sim_host.set_speed(115200)
    assert read_word(sim_host, 0x400) == 4


def test_the_line_rate_can_be_set_directly(camera_sim, sim_host):
    camera_sim.command("set_line_rate", rate=4)
    assert read_word(sim_host, 0x400, timeout=UNHEARD) is None
    sim_host.set_speed(115200)
    assert read_word(sim_host, 0x400) == 4
    with pytest.raises(Exception, match="rate must be one of"):
        camera_sim.command("set_line_rate", rate=5)
    camera_sim.reset()
    sim_host.set_speed(921600)
    assert read_word(sim_host, 0x400) == 7


def test_general_registers_and_their_stored_copies_at_reset(camera_sim, sim_host):
    assert read_word(sim_host, 0x100) == 0x0301000D  # main firmware 3.1.13
    assert read_word(sim_host, 0x104) == 1  # plug-in HDMI
    for address in (0x164, 0x168, 0x16C, 0x174, 0x178, 0x17C, 0x180, 0x400):
        assert camera_sim.read_memory(0xD0800000 + address, 4) == camera_sim.read_memory(address, 4), hex(address)
    assert camera_sim.read_memory(0xD0800164, 4) == H("05 00 00 00")


def test_a_loaded_preset_table_answers_entry_queries(camera_sim, sim_host):
    addresses = [[0xD1000000 + 0x10 * e for e in range(1, 16)] for _ in range(2)]
    addresses[1][14] = None  # entry 15 of preset index 1 is missing
    camera_sim.command("load_preset_table", entries=14, presets=2, addresses=addresses, contents=False)
    run(
        sim_host,
        [
            ("A1 80 10 0A 00 00 01 04 40", "A1 00 10 0A 00 00 04 0E 00 02 00 CF"),
            # {2, 0, 1, 0} selects entry 2 of preset index 1 for the next read of 0xA0C
            ("A2 81 08 0A 00 00 04 02 00 01 00 3C", "A2 00 08 0A 00 00 00 B4"),
            ("A3 80 0C 0A 00 00 01 04 3E", "A3 00 0C 0A 00 00 04 20 00 00 D1 AE"),
            ("A4 80 0C 0A 00 00 01 04 3F", "A4 00 0C 0A 00 00 04 20 00 00 D1 AF"),
            # a missing entry answers INCORRECT VALUE
            ("A5 81 08 0A 00 00 04 0F 00 01 00 4C", "A5 00 08 0A 00 00 00 B7"),
            ("A6 80 0C 0A 00 00 01 04 41", "A6 08 0C 0A 00 00 00 C4"),
        ],
    )


FIXED_COPIES = [(0xD0800000, 0xD0814FFF), (0xD0941000, 0xD09450FF)]


def test_a_loaded_preset_table_places_every_item_within_its_limits(camera_sim):
    from profiles.kor640 import ENTRY_OFFSETS, PRESET_BASE, PRESET_STRIDE

    camera_sim.command("load_preset_table", entries=14, presets=2)
    sizes = {3: 0x96000, 4: 0x96000, 5: 0x200, 14: 0x400}
    for i in range(2):
        base = PRESET_BASE + i * PRESET_STRIDE
        for entry, offset in ENTRY_OFFSETS.items():
            first, last = base + offset, base + offset + sizes.get(entry, 4) - 1
            assert all(last < lo or hi < first for lo, hi in FIXED_COPIES)

        def word(entry):
            return int.from_bytes(camera_sim.read_memory(base + ENTRY_OFFSETS[entry], 4), "little")

        assert word(2) == (i % 3) | 0x10 | (0x1000 if i % 2 else 0)
        assert word(1) == 1700000000 + i
        limits = {6: (7647, 16193), 7: (4499, 13044), 8: (0, 5), 9: (1, 650), 10: (0, 16383), 11: (0, 3000),
                  12: (0, 3000), 13: (0, 3000)}
        for entry, (lo, hi) in limits.items():
            assert lo <= word(entry) <= hi, entry
        gsk = camera_sim.read_memory(base + ENTRY_OFFSETS[5], 0x200)
        assert all(7647 <= int.from_bytes(gsk[n : n + 2], "little") <= 16193 for n in range(0, 0x200, 2))
        if i % 2:  # SNUC preset: raw SNUC values at most 16384
            matrix = camera_sim.read_memory(base + ENTRY_OFFSETS[4], 0x96000)
            assert max(int.from_bytes(matrix[n : n + 2], "little") for n in range(0, 0x96000, 2)) <= 16384


@pytest.mark.parametrize(
    "args",
    [
        {"entries": 256, "presets": 1},
        {"entries": 14, "presets": 1, "addresses": [[0] * 14]},
        {"entries": 14, "presets": 2, "identities": [0]},
        {"entries": 14, "presets": 1, "addresses": [[-1] * 15]},
    ],
)
def test_a_preset_table_with_bad_arguments_is_refused(camera_sim, args):
    with pytest.raises(Exception):
        camera_sim.command("load_preset_table", **args)
    assert camera_sim.read_memory(0xA10, 4) == bytes(4)


def test_a_reset_drops_the_preset_table(camera_sim, sim_host):
    camera_sim.command("load_preset_table", entries=14, presets=1)
    camera_sim.reset()
    assert camera_sim.read_memory(0xA10, 4) == bytes(4)
    # 0xA0C is plain memory again
    run(sim_host, [("A1 80 0C 0A 00 00 01 04 3C", "A1 00 0C 0A 00 00 04 00 00 00 00 BB")])


def test_dead_pixel_lists_start_empty_and_palettes_named(camera_sim):
    for dead_pixels, records in DEAD_PIXEL_LISTS:
        assert camera_sim.read_memory(dead_pixels, 4) == bytes(4), hex(dead_pixels)
        assert camera_sim.read_memory(records, 8) == bytes(8), hex(records)
    for colours, names in PALETTE_AREAS:
        for i in range(PALETTE_COUNT):
            assert re.fullmatch(rb"[ -~]+\0*", camera_sim.read_memory(names + 0x10 * i, 16)), i
            table = camera_sim.read_memory(colours + 0x400 * i, 0x400)
            assert all(table[k] == 0 for k in range(0, 0x400, 4)), i
