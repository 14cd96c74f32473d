"""Wire behaviour of the generic profile: framing, natural answers, memory, flash bursts, files, bus.

Every frame is written out byte by byte; the checksums were worked out by hand."""

import time

import pytest

H = bytes.fromhex

READ_STATUS = H("A1 80 0C 00 00 00 01 04 32")
STATUS_ANSWER = H("A1 00 0C 00 00 00 04 78 56 34 12 C5")


def run(host, steps):
    """Sends each request and checks that exactly the expected answer comes back."""
    for request, answer in steps:
        host.write(H(request))
        expected = H(answer)
        got = host.read(len(expected))
        assert got == expected, f"request {request}"
    assert host.read_quiet(0.05) == b""


@pytest.mark.parametrize("split", [[9], [1] * 9, [3, 6], [7, 2]], ids=["whole", "bytewise", "3+6", "7+2"])
def test_a_request_in_any_split_is_answered_in_one_write(camera_sim, sim_host, split):
    camera_sim.set_status(0x12345678)
    pos = 0
    for size in split:
        sim_host.write(READ_STATUS[pos : pos + size])
        pos += size
        time.sleep(0.005)
    assert sim_host.read(len(STATUS_ANSWER)) == STATUS_ANSWER
    assert [e["hex"] for e in camera_sim.transcript("sent")] == [STATUS_ANSWER.hex(" ").upper()]


def test_bytes_that_cannot_start_a_frame_are_skipped(camera_sim, sim_host):
    camera_sim.set_status(0x12345678)
    assert sim_host.exchange(H("00 13 FF") + READ_STATUS, len(STATUS_ANSWER)) == STATUS_ANSWER
    assert [e["hex"] for e in camera_sim.transcript("skipped")] == ["00 13 FF"]


def test_an_incomplete_frame_is_dropped_after_a_quiet_gap(camera_sim, sim_host):
    camera_sim.set_status(0x12345678)
    sim_host.write(READ_STATUS[:5])
    time.sleep(0.15)
    assert sim_host.exchange(READ_STATUS, len(STATUS_ANSWER)) == STATUS_ANSWER
    assert sim_host.read_quiet(0.1) == b""
    kinds = [(e["kind"], e["hex"]) for e in camera_sim.transcript()]
    assert kinds[0] == ("dropped", "A1 80 0C 00 00")
    assert [k for k, _ in kinds[1:]] == ["request", "sent"]


NATURAL_ANSWERS = [
    ("wrong checksum", "A1 80 0C 00 00 00 01 04 33", "A1 03 0C 00 00 00 00 B0"),
    ("no command", "A1 84 0C 00 00 00 01 04 36", "A1 02 0C 00 00 00 00 AF"),
    ("a status in place of a command", "A1 00 0C 00 00 00 01 04 B2", "A1 02 0C 00 00 00 00 AF"),
    ("no command after the memory commands", "A4 99 00 00 00 00 00 3D", "A4 02 00 00 00 00 00 A6"),
    ("read with two bytes", "A1 80 0C 00 00 00 02 04 00 33", "A1 05 0C 00 00 00 00 B2"),
    ("write without data", "A2 81 0C 00 00 00 00 2F", "A2 05 0C 00 00 00 00 B3"),
    ("burst start with three bytes", "A3 82 00 00 00 20 03 00 00 01 49", "A3 05 00 00 00 20 00 C8"),
    ("burst end with a byte", "A3 83 00 00 00 20 01 00 47", "A3 05 00 00 00 20 00 C8"),
    ("file close with a byte", "A5 91 00 00 00 00 01 00 37", "A5 05 00 00 00 00 00 AA"),
    ("file open without path", "A5 90 01 00 00 00 00 36", "A5 05 01 00 00 00 00 AB"),
    ("bus write with k past the payload", "A6 A0 50 00 00 00 03 03 10 20 CC", "A6 05 50 00 00 00 00 FB"),
    ("bus read without count", "A6 A1 50 00 00 00 03 02 10 20 CC", "A6 05 50 00 00 00 00 FB"),
]


@pytest.mark.parametrize("request_, answer", [r[1:] for r in NATURAL_ANSWERS], ids=[r[0] for r in NATURAL_ANSWERS])
def test_natural_answers(sim_host, request_, answer):
    run(sim_host, [(request_, answer)])


MEMORY_ANSWERS = [
    ("register", "A2 80 10 00 00 00 01 04 37", "A2 00 10 00 00 00 04 11 22 33 44 60"),
    ("unset register", "A2 80 24 00 00 00 01 04 4B", "A2 00 24 00 00 00 04 00 00 00 00 CA"),
    ("last register", "A2 80 FC 0F 00 00 01 04 32", "A2 00 FC 0F 00 00 04 00 00 00 00 B1"),
    ("byte area", "A3 80 00 10 00 00 01 01 35", "A3 00 00 10 00 00 01 5A 0E"),
    ("block area", "A4 80 00 00 00 10 01 08 3D", "A4 00 00 00 00 10 08 00 00 00 00 00 00 00 00 BC"),
    ("erased flash", "A5 80 00 00 00 20 01 04 4A", "A5 00 00 00 00 20 04 FF FF FF FF C5"),
    ("outside every region", "A6 80 00 30 00 00 01 04 5B", "A6 04 00 30 00 00 00 DA"),
    ("across two regions", "A6 80 FC 0F 00 00 01 08 3A", "A6 04 FC 0F 00 00 00 B5"),
    ("past the byte area", "A6 80 FF 10 00 00 01 02 38", "A6 04 FF 10 00 00 00 B9"),
    ("past the address space", "A6 80 FE FF FF FF 01 04 26", "A6 04 FE FF FF FF 00 A5"),
    ("unaligned address", "A7 80 0E 00 00 00 01 04 3A", "A7 05 0E 00 00 00 00 BA"),
    ("unaligned size", "A7 80 10 00 00 00 01 02 3A", "A7 05 10 00 00 00 00 BC"),
    ("above the largest frame", "A7 80 10 00 00 00 01 08 40", "A7 05 10 00 00 00 00 BC"),
    ("above the packet area's largest frame", "A7 80 00 20 00 00 01 81 C9", "A7 05 00 20 00 00 00 CC"),
    ("block area granularity", "A7 80 00 00 00 10 01 04 3C", "A7 05 00 00 00 10 00 BC"),
    ("no bytes", "A7 80 10 00 00 00 01 00 38", "A7 05 10 00 00 00 00 BC"),
    ("unaligned write", "A8 81 12 00 00 00 04 01 02 03 04 49", "A8 05 12 00 00 00 00 BF"),
    ("write across two regions", "A8 81 FF 10 00 00 02 01 02 3D", "A8 04 FF 10 00 00 00 BB"),
    ("flash write outside a burst", "A8 81 00 00 00 20 04 01 02 03 04 57", "A8 06 00 00 00 20 00 CE"),
]


@pytest.mark.parametrize("request_, answer", [r[1:] for r in MEMORY_ANSWERS], ids=[r[0] for r in MEMORY_ANSWERS])
def test_memory_answers(camera_sim, sim_host, request_, answer):
    camera_sim.write_memory(0x10, H("11 22 33 44"))
    camera_sim.write_memory(0x1000, H("5A"))
    run(sim_host, [(request_, answer)])


def test_packet_area_serves_its_largest_frame(camera_sim, sim_host):
    camera_sim.write_memory(0x2000, bytes(range(128)))
    request = H("A1 80 00 20 00 00 01 80 C2")
    answer = H("A1 00 00 20 00 00 80") + bytes(range(128)) + H("01")
    assert sim_host.exchange(request, len(answer)) == answer


def test_writes_are_stored_in_every_region_kind(camera_sim, sim_host):
    run(
        sim_host,
        [
            ("A3 81 10 00 00 00 04 11 22 33 44 E2", "A3 00 10 00 00 00 00 B3"),
            ("A4 81 80 10 00 00 01 7E 34", "A4 00 80 10 00 00 00 34"),
            ("A5 81 08 00 00 10 08 01 02 03 04 05 06 07 08 6A", "A5 00 08 00 00 10 00 BD"),
        ],
    )
    assert camera_sim.read_memory(0x10, 4) == H("11 22 33 44")
    assert camera_sim.read_memory(0x1080, 1) == H("7E")
    assert camera_sim.read_memory(0x10000008, 8) == H("01 02 03 04 05 06 07 08")
    assert len(camera_sim.requests()) == 3


def test_a_write_of_a_whole_packet(camera_sim, sim_host):
    request = H("A9 81 00 21 00 00 80") + bytes(range(128)) + H("8B")
    assert sim_host.exchange(request, 8) == H("A9 00 00 21 00 00 00 CA")
    assert camera_sim.read_memory(0x2100, 128) == bytes(range(128))


# Flash at 0x20000000, granularity 4: the burst count is in 4-byte words.
BURST_START_2_WORDS = "A1 82 00 00 00 20 04 00 00 00 02 49"
BURST_START_OK = "A1 00 00 00 00 20 00 C1"
DATA_8 = "A2 81 00 00 00 20 08 01 02 03 04 05 06 07 08 6F"
DATA_8_OK = "A2 00 00 00 00 20 00 C2"
DATA_FIRST_4 = "A2 81 00 00 00 20 04 01 02 03 04 51"
DATA_SECOND_4 = "A2 81 04 00 00 20 04 05 06 07 08 65"
DATA_SECOND_4_OK = "A2 00 04 00 00 20 00 C6"
BURST_END = "A3 83 00 00 00 20 00 46"
BURST_END_OK = "A3 00 00 00 00 20 00 C3"
BURST_END_ERROR = "A3 06 00 00 00 20 00 C9"


def test_flash_burst_commits_when_every_byte_arrived(camera_sim, sim_host):
    run(
        sim_host,
        [
            (BURST_START_2_WORDS, BURST_START_OK),
            (DATA_FIRST_4, DATA_8_OK),
            (DATA_SECOND_4, DATA_SECOND_4_OK),
            (DATA_FIRST_4, DATA_8_OK),  # a repeated frame stages the same bytes again
        ],
    )
    assert camera_sim.read_memory(0x20000000, 8) == H("FF") * 8  # staged, not yet written
    run(sim_host, [(BURST_END, BURST_END_OK)])
    assert camera_sim.read_memory(0x20000000, 12) == H("01 02 03 04 05 06 07 08 FF FF FF FF")
    assert camera_sim.burst_log() == [
        {"address": 0x20000000, "count": 2, "size": 8, "staged": 8, "outcome": "committed"}
    ]


def test_an_incomplete_burst_commits_nothing(camera_sim, sim_host):
    run(sim_host, [(BURST_START_2_WORDS, BURST_START_OK), (DATA_FIRST_4, DATA_8_OK), (BURST_END, BURST_END_ERROR)])
    assert camera_sim.read_memory(0x20000000, 8) == H("FF") * 8
    assert camera_sim.burst_log()[0]["outcome"] == "incomplete"
    assert camera_sim.burst_log()[0]["staged"] == 4
    run(sim_host, [(BURST_END, BURST_END_ERROR)])  # the burst is gone


def test_a_new_burst_start_replaces_the_open_burst(camera_sim, sim_host):
    run(
        sim_host,
        [
            (BURST_START_2_WORDS, BURST_START_OK),
            (DATA_FIRST_4, DATA_8_OK),
            # one word at 0x20000100
            ("A4 82 00 01 00 20 04 00 00 00 01 4C", "A4 00 00 01 00 20 00 C5"),
            (DATA_SECOND_4, "A2 06 04 00 00 20 00 CC"),  # outside the new burst
            ("A5 81 00 01 00 20 04 0A 0B 0C 0D 79", "A5 00 00 01 00 20 00 C6"),
            (BURST_END, BURST_END_ERROR),  # not the burst's address
            ("A6 83 00 01 00 20 00 4A", "A6 00 00 01 00 20 00 C7"),
        ],
    )
    assert camera_sim.read_memory(0x20000000, 8) == H("FF") * 8
    assert camera_sim.read_memory(0x20000100, 4) == H("0A 0B 0C 0D")
    assert [(b["address"], b["staged"], b["outcome"]) for b in camera_sim.burst_log()] == [
        (0x20000000, 4, "replaced"),
        (0x20000100, 4, "committed"),
    ]


FLASH_REFUSALS = [
    ("data without a burst", DATA_8, "A2 06 00 00 00 20 00 C8"),
    ("burst end without a burst", BURST_END, BURST_END_ERROR),
    ("burst start outside flash (the example frame)", "A2 82 00 00 01 00 04 00 01 00 00 2A", "A2 04 00 00 01 00 00 A7"),
    ("burst start in memory", "A2 82 00 10 00 00 04 00 00 00 01 39", "A2 04 00 10 00 00 00 B6"),
    ("burst start past the end of flash", "A2 82 FC FF 3F 20 04 00 00 00 02 84", "A2 04 FC FF 3F 20 00 00"),
    ("burst start unaligned", "A2 82 02 00 00 20 04 00 00 00 01 4B", "A2 05 02 00 00 20 00 C9"),
    ("burst of no words", "A2 82 00 00 00 20 04 00 00 00 00 48", "A2 05 00 00 00 20 00 C7"),
]


@pytest.mark.parametrize("request_, answer", [r[1:] for r in FLASH_REFUSALS], ids=[r[0] for r in FLASH_REFUSALS])
def test_flash_refusals(camera_sim, sim_host, request_, answer):
    run(sim_host, [(request_, answer)])
    assert all(b["outcome"] != "committed" for b in camera_sim.burst_log())


def test_burst_count_is_in_units_of_the_minimum_data_size(camera_sim, sim_host):
    # 0x00010000 words big-endian: 256 KiB of flash
    run(sim_host, [("A1 82 00 00 00 20 04 00 01 00 00 48", BURST_START_OK)])
    assert camera_sim.burst_log() == [
        {"address": 0x20000000, "count": 0x10000, "size": 0x40000, "staged": 0, "outcome": "open"}
    ]
    # the last word of the stretch is inside, the word after it is not
    run(
        sim_host,
        [
            ("A2 81 FC FF 03 20 04 01 02 03 04 4F", "A2 00 FC FF 03 20 00 C0"),
            ("A2 81 00 00 04 20 04 01 02 03 04 55", "A2 06 00 00 04 20 00 CC"),
        ],
    )


def test_file_store(camera_sim, sim_host):
    run(
        sim_host,
        [
            # fs stat: 1 MiB total, all free
            ("A1 98 00 00 00 00 00 39", "A1 00 00 00 00 00 08 00 00 10 00 00 00 10 00 C9"),
            # mkdir /d; again; /x/y without /x
            ("A2 97 00 00 00 00 02 2F 64 CE", "A2 00 00 00 00 00 00 A2"),
            ("A2 97 00 00 00 00 02 2F 64 CE", "A2 0A 00 00 00 00 00 AC"),
            ("A2 97 00 00 00 00 04 2F 78 2F 79 8C", "A2 0A 00 00 00 00 00 AC"),
            # create /d/f (0x502), write "abc", close
            ("A3 90 02 05 00 00 04 2F 64 2F 66 66", "A3 00 02 05 00 00 04 00 00 00 00 AE"),
            ("A4 93 00 00 00 00 03 61 62 63 60", "A4 00 00 00 00 00 00 A4"),
            ("A5 91 00 00 00 00 00 36", "A5 00 00 00 00 00 00 A5"),
            # open for reading (0x1): size 3; read up to 255 bytes; at the end nothing
            ("A6 90 01 00 00 00 04 2F 64 2F 66 63", "A6 00 01 00 00 00 04 03 00 00 00 AE"),
            ("A7 92 00 00 00 00 01 FF 39", "A7 00 00 00 00 00 03 61 62 63 D0"),
            ("A8 92 00 00 00 00 01 FF 3A", "A8 00 00 00 00 00 00 A8"),
            # tell 3; seek 1 from the start; read 1: "b"; seek -1 from the end; read: "c"
            ("A9 95 00 00 00 00 00 3E", "A9 00 00 00 00 00 04 03 00 00 00 B0"),
            ("AA 94 01 00 00 00 01 00 40", "AA 00 01 00 00 00 00 AB"),
            ("AB 92 00 00 00 00 01 01 3F", "AB 00 00 00 00 00 01 62 0E"),
            ("AC 94 FF FF FF FF 01 02 3F", "AC 00 FF FF FF FF 00 A8"),
            ("AD 92 00 00 00 00 01 05 45", "AD 00 00 00 00 00 01 63 11"),
            # seek before the start; unknown whence
            ("AE 94 FF FF FF FF 01 00 3F", "AE 0A FF FF FF FF 00 B4"),
            ("AE 94 00 00 00 00 01 03 46", "AE 0A 00 00 00 00 00 B8"),
            # a second open while one is open
            ("AF 90 01 00 00 00 04 2F 64 2F 66 6C", "AF 0A 01 00 00 00 00 BA"),
            ("A0 91 00 00 00 00 00 31", "A0 00 00 00 00 00 00 A0"),
            # append (0x902) "de"
            ("A1 90 02 09 00 00 04 2F 64 2F 66 68", "A1 00 02 09 00 00 04 03 00 00 00 B3"),
            ("A2 93 00 00 00 00 02 64 65 00", "A2 00 00 00 00 00 00 A2"),
            ("A3 91 00 00 00 00 00 34", "A3 00 00 00 00 00 00 A3"),
            # list /d (0x0): one file "f" of 5 bytes
            ("A4 90 00 00 00 00 02 2F 64 C9", "A4 00 00 00 00 00 04 08 00 00 00 B0"),
            ("A5 92 00 00 00 00 01 FF 37", "A5 00 00 00 00 00 08 01 01 01 66 05 00 00 00 1B"),
            ("A6 91 00 00 00 00 00 37", "A6 00 00 00 00 00 00 A6"),
            # list / with the top bit (0x80000000): directory "d"
            ("A7 90 00 00 00 80 01 2F E7", "A7 00 00 00 00 80 04 08 00 00 00 33"),
            ("A8 92 00 00 00 00 01 FF 3A", "A8 00 00 00 00 00 08 01 02 01 64 00 00 00 00 18"),
            ("A9 91 00 00 00 00 00 3A", "A9 00 00 00 00 00 00 A9"),
            # no open file
            ("AA 92 00 00 00 00 01 FF 3C", "AA 0B 00 00 00 00 00 B5"),
            ("AA 93 00 00 00 00 01 FF 3D", "AA 0B 00 00 00 00 00 B5"),
            ("AA 95 00 00 00 00 00 3F", "AA 0B 00 00 00 00 00 B5"),
            ("AA 91 00 00 00 00 00 3B", "AA 0B 00 00 00 00 00 B5"),
            # missing file, directory opened as a file, file listed as a directory, unknown mode
            ("AB 90 01 00 00 00 04 2F 64 2F 67 69", "AB 0A 01 00 00 00 00 B6"),
            ("AB 90 01 00 00 00 02 2F 64 D1", "AB 0A 01 00 00 00 00 B6"),
            ("AB 90 00 00 00 00 04 2F 64 2F 66 67", "AB 0A 00 00 00 00 00 B5"),
            ("AB 90 03 00 00 00 04 2F 64 2F 66 6A", "AB 0A 03 00 00 00 00 B8"),
            # relative path and a ".." element
            ("AB 90 01 00 00 00 01 66 A3", "AB 0A 01 00 00 00 00 B6"),
            ("AB 90 01 00 00 00 03 2F 2E 2E CA", "AB 0A 01 00 00 00 00 B6"),
            # remove a directory that is not empty, the file, again, then the directory
            ("AC 96 00 00 00 00 02 2F 64 D7", "AC 0A 00 00 00 00 00 B6"),
            ("AC 96 00 00 00 00 04 2F 64 2F 66 6E", "AC 00 00 00 00 00 00 AC"),
            ("AC 96 00 00 00 00 04 2F 64 2F 66 6E", "AC 0A 00 00 00 00 00 B6"),
            ("AC 96 00 00 00 00 02 2F 64 D7", "AC 00 00 00 00 00 00 AC"),
        ],
    )


def test_files_put_and_got_over_the_control_channel(camera_sim, sim_host):
    camera_sim.put_file("/cal/table.bin", H("01 02"))
    run(
        sim_host,
        [
            # open /cal/table.bin for reading: 2 bytes
            (
                "A1 90 01 00 00 00 0E 2F 63 61 6C 2F 74 61 62 6C 65 2E 62 69 6E 3D",
                "A1 00 01 00 00 00 04 02 00 00 00 A8",
            ),
            ("A2 92 00 00 00 00 01 FF 34", "A2 00 00 00 00 00 02 01 02 A7"),
            ("A3 91 00 00 00 00 00 34", "A3 00 00 00 00 00 00 A3"),
            # replace /cal/new with "xy"
            ("A4 90 02 05 00 00 08 2F 63 61 6C 2F 6E 65 77 1B", "A4 00 02 05 00 00 04 00 00 00 00 AF"),
            ("A5 93 00 00 00 00 02 78 79 2B", "A5 00 00 00 00 00 00 A5"),
            ("A6 91 00 00 00 00 00 37", "A6 00 00 00 00 00 00 A6"),
        ],
    )
    assert camera_sim.get_file("/cal/new") == b"xy"


def test_a_refused_file_write_closes_the_file(camera_sim, sim_host):
    camera_sim.put_file("/f", b"abc")
    run(
        sim_host,
        [
            ("A1 90 01 00 00 00 02 2F 66 C9", "A1 00 01 00 00 00 04 03 00 00 00 A9"),
            ("A2 93 00 00 00 00 01 78 AE", "A2 0A 00 00 00 00 00 AC"),  # opened for reading
            ("A3 91 00 00 00 00 00 34", "A3 0B 00 00 00 00 00 AE"),
        ],
    )
    assert camera_sim.get_file("/f") == b"abc"


def test_bus_registers(camera_sim, sim_host):
    camera_sim.set_bus(0x51, H("00"), H("C0 FF EE"))
    run(
        sim_host,
        [
            # write AA BB to device 0x50, register 10 20; read 4 bytes of it
            ("A1 A0 50 00 00 00 05 02 10 20 AA BB 2D", "A1 00 50 00 00 00 00 F1"),
            ("A2 A1 50 00 00 00 04 02 10 20 04 CD", "A2 00 50 00 00 00 04 AA BB 00 00 5B"),
            # an unset register reads zeros; a register of another device is its own
            ("A3 A1 50 00 00 00 04 02 10 21 02 CD", "A3 00 50 00 00 00 02 00 00 F5"),
            ("A4 A1 51 00 00 00 03 01 00 02 9C", "A4 00 51 00 00 00 02 C0 FF B6"),
            # a write of no data is valid and clears the register
            ("A5 A0 50 00 00 00 03 02 10 20 CA", "A5 00 50 00 00 00 00 F5"),
            ("A6 A1 50 00 00 00 04 02 10 20 01 CE", "A6 00 50 00 00 00 01 00 F7"),
        ],
    )
    assert camera_sim.get_bus(0x50, H("10 20"), 2) == H("00 00")
