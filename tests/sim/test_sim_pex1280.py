"""The second-family profile: identifier, status words, one register area, files and buses, no flash."""

from array import array

import pytest

import sim_frames as f
from profiles.pex1280 import PROFILE
from sim_client import CameraSim, HostPort, SimError

H = bytes.fromhex

PEX1280 = pytest.mark.parametrize("camera_sim", ["pex1280"], indirect=True)


@pytest.fixture
def sim_host(camera_sim):
    """The slave opened at the camera's default line speed."""
    with HostPort(camera_sim.path, 921600) as port:
        yield port


def run(host, steps):
    for request, answer in steps:
        host.write(H(request))
        expected = H(answer)
        assert host.read(len(expected)) == expected, f"request {request}"
    assert host.read_quiet(0.05) == b""


@PEX1280
def test_identifier_status_and_update_status_by_default(sim_host):
    run(
        sim_host,
        [
            ("A1 80 00 00 00 00 01 04 26", "A1 00 00 00 00 00 04 57 06 48 06 50"),
            ("A2 80 08 00 00 00 01 04 2F", "A2 00 08 00 00 00 04 00 00 00 00 AE"),
            ("A3 80 0C 00 00 00 01 04 34", "A3 00 0C 00 00 00 04 00 00 00 00 B3"),
        ],
    )


REGISTER_AREA = [
    ("128 bytes at the end", "A1 80 80 0F 00 00 01 80 31", "A1 00 80 0F 00 00 80" + " 00" * 128 + " B0"),
    ("one byte at an odd address", "A1 80 03 00 00 00 01 01 26", "A1 00 03 00 00 00 01 06 AB"),
    ("the last byte", "A1 80 FF 0F 00 00 01 01 31", "A1 00 FF 0F 00 00 01 00 B0"),
    ("129 bytes", "A1 80 7F 0F 00 00 01 81 31", "A1 05 7F 0F 00 00 00 34"),
    ("across the end", "A1 80 FE 0F 00 00 01 04 33", "A1 04 FE 0F 00 00 00 B2"),
    ("past the end", "A1 80 00 10 00 00 01 04 36", "A1 04 00 10 00 00 00 B5"),
]


@PEX1280
@pytest.mark.parametrize("request_, answer", [r[1:] for r in REGISTER_AREA], ids=[r[0] for r in REGISTER_AREA])
def test_one_register_area_in_user_and_admin_mode(camera_sim, sim_host, request_, answer):
    for status in (0x00000000, 0x80000000, 0x7FFFFFFF, 0xFFFFFFFF):
        camera_sim.set_status(status)
        run(sim_host, [(request_, answer)])


def test_the_mode_follows_the_admin_bit():
    assert [PROFILE.mode(word) for word in (0, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF)] == [
        "user",
        "user",
        "admin",
        "admin",
    ]
    assert PROFILE.memory_map("user") == PROFILE.memory_map("admin")


@PEX1280
def test_an_admin_status_written_over_the_line_reads_back_with_the_identifier(sim_host):
    run(
        sim_host,
        [
            ("A1 81 08 00 00 00 04 00 00 00 80 AE", "A1 00 08 00 00 00 00 A9"),
            (
                "A2 80 00 00 00 00 01 10 33",
                "A2 00 00 00 00 00 10 57 06 48 06 00 00 00 00 00 00 00 80 00 00 00 00 DD",
            ),
        ],
    )


@PEX1280
def test_flash_bursts_are_unknown_files_and_buses_are_served(camera_sim, sim_host):
    run(
        sim_host,
        [
            ("A1 82 00 01 00 00 04 00 00 00 01 29", "A1 02 00 01 00 00 00 A4"),
            ("A2 83 00 01 00 00 00 26", "A2 02 00 01 00 00 00 A5"),
            ("A3 A0 50 00 01 00 03 01 10 AB 53", "A3 00 50 00 01 00 00 F4"),
            ("A4 A1 50 00 01 00 03 01 10 01 AB", "A4 00 50 00 01 00 01 AB A1"),
        ],
    )
    # The statistics: the size of the store and what the initial files leave free.
    size = PROFILE.filesystem_size
    free = size - sum(len(data) for _, data in PROFILE.initial_files())
    stat = size.to_bytes(4, "little") + free.to_bytes(4, "little")
    run(sim_host, [("A5 98 00 00 00 00 00 3D", f.to_hex(f.build_frame(0xA5, f.OK, 0, stat)))])
    assert camera_sim.get_bus(0x00010050, H("10"), 1) == H("AB")


def _read(packet_id, address, size):
    return f.build_frame(packet_id, f.READ, address, bytes([size]))


def _write(packet_id, address, data):
    return f.build_frame(packet_id, f.WRITE, address, data)


def _answer(packet_id, address, data=b""):
    return f.build_frame(packet_id, f.OK, address, data)


def _exchange(host, request, answer):
    host.write(request)
    assert host.read(len(answer)) == answer
    assert host.read_quiet(0.05) == b""


@PEX1280
def test_the_camera_hears_only_its_own_line_rate(camera_sim, sim_host):
    # 921600 bit/s by default, with its device value in the rate register
    _exchange(sim_host, _read(0xA1, 0x400, 4), _answer(0xA1, 0x400, bytes([1, 0, 0, 0])))
    sim_host.set_speed(115200)
    sim_host.write(_read(0xA2, 0x400, 4))
    assert sim_host.read_quiet(0.1) == b""
    assert [e["hex"] for e in camera_sim.transcript("dropped")] == [f.to_hex(_read(0xA2, 0x400, 4))]

    camera_sim.command("set_line_rate", rate=0)
    _exchange(sim_host, _read(0xA3, 0x400, 4), _answer(0xA3, 0x400, bytes(4)))
    camera_sim.reset()
    sim_host.write(_read(0xA4, 0x0, 4))
    assert sim_host.read_quiet(0.1) == b"", "a reset brings back 921600"


@PEX1280
def test_a_host_write_of_the_rate_is_answered_at_the_old_rate(camera_sim, sim_host):
    _exchange(sim_host, _write(0xA1, 0x400, bytes(4)), _answer(0xA1, 0x400))
    sim_host.write(_read(0xA2, 0x0, 4))
    assert sim_host.read_quiet(0.1) == b""
    sim_host.set_speed(115200)
    _exchange(sim_host, _read(0xA3, 0x400, 4), _answer(0xA3, 0x400, bytes(4)))

    # A camera told to keep its rate answers the change and stays.
    camera_sim.command("ignore_rate_change")
    _exchange(sim_host, _write(0xA4, 0x400, bytes([1, 0, 0, 0])), _answer(0xA4, 0x400))
    _exchange(sim_host, _read(0xA5, 0x400, 4), _answer(0xA5, 0x400, bytes(4)))
    # Only the next change was ignored; an unknown value changes nothing either.
    _exchange(sim_host, _write(0xA6, 0x400, bytes([7, 0, 0, 0])), _answer(0xA6, 0x400))
    _exchange(sim_host, _read(0xA7, 0x400, 4), _answer(0xA7, 0x400, bytes(4)))
    _exchange(sim_host, _write(0xA8, 0x400, bytes([1, 0, 0, 0])), _answer(0xA8, 0x400))
    sim_host.set_speed(921600)
    _exchange(sim_host, _read(0xA9, 0x400, 4), _answer(0xA9, 0x400, bytes([1, 0, 0, 0])))


@PEX1280
def test_an_hdmi_plugin_with_colored_video_by_default(camera_sim):
    assert camera_sim.read_memory(0x104, 4) == bytes([1, 0, 0, 0])
    assert camera_sim.read_memory(0x208, 4) == bytes([2, 0, 0, 0])
    with pytest.raises(Exception, match="rate must be one of"):
        camera_sim.command("set_line_rate", rate=2)


def test_other_profiles_hear_any_speed(camera_sim, sim_host):
    sim_host.set_speed(9600)
    _exchange(sim_host, _read(0xA1, 0x0, 4), _answer(0xA1, 0x0, camera_sim.read_memory(0x0, 4)))


CBOR_CASES = [
    (0, "00"),
    (23, "17"),
    (24, "18 18"),
    (256, "19 01 00"),
    (1 << 32, "1B 00 00 00 01 00 00 00 00"),
    (-1, "20"),
    (b"", "40"),
    ("ab", "62 61 62"),
    ([1, [2]], "82 01 81 02"),
    ({"b": 1, "aa": 2, "a": 3}, "A3 61 61 03 62 61 61 02 61 62 01"),
]


@pytest.mark.parametrize("value, encoded", CBOR_CASES)
def test_the_simulators_cbor_writer(value, encoded):
    import sim_cbor

    assert sim_cbor.encode(value) == H(encoded)


FACTORY_DEAD_PIXELS_CBOR = (
    "A2 66 70 69 78 65 6C 73 83 82 0A 14 82 19 04 FF 19 03 FF 82 19 02 80 19 02 00 67 76 65 72 73 69 6F 6E 01"
)


@PEX1280
def test_the_camera_starts_with_its_dead_pixel_lists_and_palettes(camera_sim):
    assert camera_sim.get_file("/deadpixels.cbor") == H("A2 66 70 69 78 65 6C 73 80 67 76 65 72 73 69 6F 6E 01")
    assert camera_sim.get_file("/deadpixels_factory.cbor") == H(FACTORY_DEAD_PIXELS_CBOR)
    first = camera_sim.get_file("/palettes/0.cbor")
    # {"data": 1024 bytes, "name": "gray", "version": 0}
    assert first[:9] == H("A3 64 64 61 74 61 59 04 00")
    assert first[9 + 1024 :] == H("64 6E 61 6D 65 64 67 72 61 79 67 76 65 72 73 69 6F 6E 00")
    data = first[9 : 9 + 1024]
    assert data[:8] == H("00 00 FF 00 01 01 FE 00") and data[-4:] == H("FF FF 00 00")
    names = set()
    for index in range(16):
        document = camera_sim.get_file(f"/palettes/{index}.cbor")
        assert document[:9] == H("A3 64 64 61 74 61 59 04 00") and document[9 + 3 : 9 + 1024 : 4] == bytes(256)
        names.add(document[9 + 1024 :])
    assert len(names) == 16


@PEX1280
def test_a_reset_brings_back_the_initial_files(camera_sim):
    camera_sim.put_file("/deadpixels_factory.cbor", H("A0"))
    camera_sim.put_file("/palettes/3.cbor", b"")
    camera_sim.reset()
    assert camera_sim.get_file("/deadpixels_factory.cbor") == H(FACTORY_DEAD_PIXELS_CBOR)
    assert len(camera_sim.get_file("/palettes/3.cbor")) > 1024


def test_an_option_starts_the_camera_without_palettes():
    with CameraSim("pex1280", options=["no_palettes"]) as sim:
        assert sim.get_file("/deadpixels.cbor")[:1] == H("A2")
        with pytest.raises(Exception, match="no such file"):
            sim.get_file("/palettes/0.cbor")
    with CameraSim("pex1280", options=["no_presets"]) as sim:
        assert sim.read_memory(0x900, 4) == bytes(4)
        with pytest.raises(Exception, match="no such file"):
            sim.get_file("/presets/7/metadata.cbor")
    with pytest.raises(SimError):
        CameraSim("pex1280", options=["no_such_option"])


@PEX1280
def test_a_reset_makes_the_preset_slots_of_the_available_mask(camera_sim):
    assert camera_sim.read_memory(0x900, 4) == H("80 00 00 00")
    assert camera_sim.read_memory(0x904, 4) == H("07 00 00 00")
    assert camera_sim.read_memory(0x90C, 4) == H("07 00 00 00")
    sizes = {"gain.bin": 2621440, "snuc_matrix.bin": 2621440, "gsk_table.bin": 512, "snuc_table.bin": 1024}
    for name, size in sizes.items():
        assert len(camera_sim.get_file(f"/presets/7/{name}")) == size
    # Within the limits the camera keeps: SNUC words up to 16384, GSK values below 1024.
    snuc = array("H", camera_sim.get_file("/presets/7/snuc_matrix.bin"))
    assert max(snuc) <= 16384 and len(set(snuc)) > 1
    assert max(array("H", camera_sim.get_file("/presets/7/gsk_table.bin"))) < 1024
    assert camera_sim.get_file("/presets/7/metadata.cbor")[:1] == H("A6")
    for slot in range(7):
        with pytest.raises(SimError, match="no such file"):
            camera_sim.get_file(f"/presets/{slot}/metadata.cbor")

    camera_sim.put_file("/presets/7/gain.bin", b"")
    camera_sim.write_memory(0x900, H("00 00 00 00"))
    camera_sim.reset()
    assert len(camera_sim.get_file("/presets/7/gain.bin")) == 2621440
    assert camera_sim.read_memory(0x900, 4) == H("80 00 00 00")
