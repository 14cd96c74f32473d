"""The registry's getters and setters through the first-family model, over the serial code, to the simulator."""

import pytest

import zastpy
import zastpy_testing as testing

pytestmark = pytest.mark.parametrize("camera_sim", ["kor640"], indirect=True)

READ, WRITE = 0x80, 0x81
LED_R = 0x164
LED_G = 0x168
FPGA_TEMPERATURE = 0x10C
BOOT_TO_LOADER = 0xD0800000
INVALID = "Invalid value type (expected type: {})"


def frames(sim, command, address):
    """The payloads of the requests of one command at one address since the transcript was cleared."""
    found = []
    for frame in sim.requests():
        if frame[1] == command and int.from_bytes(frame[2:6], "little") == address:
            found.append(frame[7 : 7 + frame[6]])
    return found


@pytest.fixture
def connect(camera_sim):
    connections = []

    def make(status=None):
        if status is not None:
            camera_sim.set_status(status)
        connection = testing.Kor640Connection(camera_sim.path)
        connections.append(connection)
        camera_sim.clear_transcript()
        return connection.access()

    yield make
    for connection in connections:
        connection.disconnect()


def test_an_led_brightness_with_limits(camera_sim, connect):
    camera_sim.write_memory(LED_R, (3).to_bytes(4, "little"))
    access = connect()
    assert access.describe("LED_R_BRIGHTNESS_CURRENT") == "Type: unsigned"
    assert access.range("LED_R_BRIGHTNESS_CURRENT") == [1, 7]
    assert access.read("LED_R_BRIGHTNESS_CURRENT") == 3

    access.write("LED_R_BRIGHTNESS_CURRENT", 6)
    assert frames(camera_sim, WRITE, LED_R) == [(6).to_bytes(4, "little")]
    assert camera_sim.read_memory(LED_R, 4) == (6).to_bytes(4, "little")
    assert access.read("LED_R_BRIGHTNESS_CURRENT") == 6

    camera_sim.clear_transcript()
    with pytest.raises(RuntimeError, match="^Value out of range!$"):
        access.write("LED_R_BRIGHTNESS_CURRENT", 8)
    with pytest.raises(RuntimeError) as error:
        access.write("LED_R_BRIGHTNESS_CURRENT", "5")
    assert str(error.value) == INVALID.format("unsigned")
    assert frames(camera_sim, WRITE, LED_R) == []


def test_a_read_only_temperature_reads_as_a_float(camera_sim, connect):
    # 25.5 degrees in sixteenths.
    camera_sim.write_memory(FPGA_TEMPERATURE, (408).to_bytes(4, "little"))
    access = connect()
    value = access.read("FPGA_BOARD_TEMPERATURE")
    assert value == 25.5 and isinstance(value, float)
    with pytest.raises(RuntimeError, match="^Unable to write!$"):
        access.write("FPGA_BOARD_TEMPERATURE", 30.0)
    assert frames(camera_sim, WRITE, FPGA_TEMPERATURE) == []


def test_a_confirmed_write_of_a_value_the_camera_stores(camera_sim, connect):
    access = connect()
    access.writeConfirmed("LED_G_BRIGHTNESS_CURRENT", 5)
    assert frames(camera_sim, WRITE, LED_G) == [(5).to_bytes(4, "little")]
    assert len(frames(camera_sim, READ, LED_G)) >= 1
    assert access.read("LED_G_BRIGHTNESS_CURRENT") == 5


def test_a_flag_in_the_loader(camera_sim, connect):
    access = connect(status=0x18)
    assert access.describe("BOOT_TO_LOADER_IN_FLASH") == "Type: bool"
    start = access.read("BOOT_TO_LOADER_IN_FLASH")
    assert start is True or start is False
    access.write("BOOT_TO_LOADER_IN_FLASH", not start)
    assert access.read("BOOT_TO_LOADER_IN_FLASH") is (not start)
    assert camera_sim.read_memory(BOOT_TO_LOADER, 1)[0] & 1 == (0 if start else 1)


def test_the_firmware_version_and_the_bolometer_serial_number_read_as_text(camera_sim, connect):
    # Patch 268 (low byte first), minor 4, major 2.
    camera_sim.write_memory(0x100, [12, 1, 4, 2])
    # The 30-bit number of 1234, 5 and 67.
    camera_sim.write_memory(0x50000000, [19, 72, 161, 12])
    access = connect()
    assert access.read("MAIN_FIRMWARE_VERSION") == "2.4.268"
    assert access.describe("BOLOMETER_SERIAL_NUMBER") == "Type: str"
    assert access.read("BOLOMETER_SERIAL_NUMBER") == "1234-05-067"
    assert access.describe("ARTICLE_NUMBER_CURRENT") == "Type: str"
    assert access.read("ARTICLE_NUMBER_CURRENT") == "KOR640-R-P-B34-60"


AUX_TRIGGER_MODE = 0x174
PLUGIN_TYPE = 0x104
UART_RATE = 0x400


def test_enumeration_registers(camera_sim, connect):
    # The CMOS board: device value 15, item 7.
    camera_sim.write_memory(PLUGIN_TYPE, (15).to_bytes(4, "little"))
    camera_sim.write_memory(AUX_TRIGGER_MODE, (1).to_bytes(4, "little"))
    camera_sim.write_memory(UART_RATE, (7).to_bytes(4, "little"))
    access = connect()
    board = access.read("PLUGIN_TYPE")
    assert board == zastpy.Plugin.CMOS and board is not zastpy.Plugin.CMOS
    assert access.read("UART_BAUDRATE_CURRENT") == zastpy.Baudrate.B_921600
    mode = access.read("AUXILARY_TRIGGER_MODE_CURRENT")
    assert mode == zastpy.AuxilaryPinTriggerMode.EXTERNAL_CONTINUOUS_TRIGGER

    access.write("AUXILARY_TRIGGER_MODE_CURRENT", "external_one_shot_trigger")
    access.write("AUXILARY_TRIGGER_MODE_CURRENT", zastpy.AuxilaryPinTriggerMode.INTERNAL_TRIGGER)
    assert frames(camera_sim, WRITE, AUX_TRIGGER_MODE) == [(2).to_bytes(4, "little"), (0).to_bytes(4, "little")]
    access.writeConfirmed("AUXILARY_TRIGGER_MODE_CURRENT", zastpy.AuxilaryPinTriggerMode.EXTERNAL_CONTINUOUS_TRIGGER)
    assert camera_sim.read_memory(AUX_TRIGGER_MODE, 4) == (1).to_bytes(4, "little")
    assert access.read("AUXILARY_TRIGGER_MODE_CURRENT") == zastpy.AuxilaryPinTriggerMode.EXTERNAL_CONTINUOUS_TRIGGER


IMAGE_EQUALIZATION = 0x604


def test_an_8_bit_enumeration_register(camera_sim, connect):
    camera_sim.write_memory(IMAGE_EQUALIZATION, (1).to_bytes(4, "little"))
    access = connect()
    assert access.read("IMAGE_EQUALIZATION_TYPE_CURRENT") == zastpy.ImageEqualizationType.MANUAL_GAIN_CONTROL
    access.write("IMAGE_EQUALIZATION_TYPE_CURRENT", b"auto_gain_control")
    access.write("IMAGE_EQUALIZATION_TYPE_CURRENT", zastpy.ImageEqualizationType.MANUAL_GAIN_CONTROL)
    assert frames(camera_sim, WRITE, IMAGE_EQUALIZATION) == [(0).to_bytes(4, "little"), (1).to_bytes(4, "little")]
    access.writeConfirmed("IMAGE_EQUALIZATION_TYPE_CURRENT", zastpy.ImageEqualizationType.AUTO_GAIN_CONTROL)
    assert access.read("IMAGE_EQUALIZATION_TYPE_CURRENT") == zastpy.ImageEqualizationType.AUTO_GAIN_CONTROL


def test_a_user_palette_with_colours_is_written_and_confirmed(camera_sim, connect):
    access = connect()
    warm = zastpy.Palette("Mine", [[i, 255 - i, (3 * i) % 256] for i in range(256)])
    # The camera keeps only the YCbCr table and rebuilds RGB from it: the confirmed write still confirms.
    access.writeConfirmed("PALETTE_USER_1_CURRENT", warm)
    back = access.read("PALETTE_USER_1_CURRENT")
    assert back.getName() == "Mine" and back.getYCbCr() == warm.getYCbCr()


def test_the_user_dead_pixel_list_is_written_and_reads_back_equal(camera_sim, connect):
    access = connect()
    pixels = testing.makeDeadPixels(640, 480)
    pixel = zastpy.DeadPixel(20, 10)
    pixel.addReplacement(zastpy.PixelCoordinates(21, 10))
    pixels.insertDeadPixel(pixel)
    access.write("DEAD_PIXELS_CURRENT", pixels)
    assert str(access.read("DEAD_PIXELS_CURRENT").__getstate__()) == str(pixels.__getstate__())


# The simulator's default preset layout: preset i at PRESET_BASE + i * PRESET_STRIDE.
PRESET_BASE, PRESET_STRIDE = 0xD1000000, 0x200000
TIMESTAMP_OFFSET, SNUC_TABLE_OFFSET, GAIN_OFFSET = 0x0, 0x400, 0x1000
MATRIX_ELEMENTS = 640 * 480


def preset_address(preset, offset):
    return PRESET_BASE + preset * PRESET_STRIDE + offset


def writes_from(sim, first, size):
    return [frame for frame in sim.requests()
            if frame[1] == WRITE and first <= int.from_bytes(frame[2:6], "little") < first + size]


def test_a_preset_time_stamp_is_written_in_admin_mode_and_reads_back(camera_sim, connect):
    camera_sim.command("load_preset_table", entries=14, presets=1)
    admin = connect(status=0x10)
    assert admin.describe("PRESET_1_TIMESTAMP") == "Type: unsigned"
    assert admin.read("PRESET_1_TIMESTAMP") == 1700000000
    admin.writeConfirmed("PRESET_1_TIMESTAMP", 946684800)
    address = preset_address(0, TIMESTAMP_OFFSET)
    assert camera_sim.read_memory(address, 4) == (946684800).to_bytes(4, "little")
    assert admin.read("PRESET_1_TIMESTAMP") == 946684800
    admin.write("PRESET_1_TIMESTAMP", 4294967295)
    assert admin.read("PRESET_1_TIMESTAMP") == 4294967295


def test_a_gain_matrix_of_the_wrong_length_is_refused_and_one_of_the_right_length_confirms(camera_sim, connect):
    camera_sim.command("load_preset_table", entries=14, presets=1)
    access = connect()
    address = preset_address(0, GAIN_OFFSET)
    before = access.read("PRESET_1_GAIN_MATRIX")
    assert len(before) == MATRIX_ELEMENTS and before[1] == 7 / 16384
    for size in (MATRIX_ELEMENTS - 1, 0):
        camera_sim.clear_transcript()
        with pytest.raises(RuntimeError, match="^Invalid matrix!$"):
            access.write("PRESET_1_GAIN_MATRIX", [1.0] * size)
        assert writes_from(camera_sim, address, 2 * MATRIX_ELEMENTS) == []

    # Quarters of 1/16384 steps from 0 to 4: exact in the camera's 16-bit fixed point.
    gains = [(n % 65536) / 16384 for n in range(0, 4 * MATRIX_ELEMENTS, 4)]
    access.writeConfirmed("PRESET_1_GAIN_MATRIX", gains)
    assert camera_sim.read_memory(address + 2 * 1000, 4) == (4000).to_bytes(2, "little") + (4004).to_bytes(2, "little")
    assert access.read("PRESET_1_GAIN_MATRIX") == gains


def test_a_snuc_table_is_read_changed_through_its_data_and_written_back(camera_sim, connect):
    camera_sim.command("load_preset_table", entries=14, presets=2)
    access = connect()
    # The second preset is the SNUC one: entry n holds lower (n - 128) / 4 and width n / 4.
    table = access.read("PRESET_2_SNUC_TABLE")
    assert isinstance(table, zastpy.SnucTable)
    data = table.data
    assert len(data) == 256 and data[130] == (0.5, 33.0)
    data[0] = (-8.0, 2.5)
    table.data = data
    assert access.read("PRESET_2_SNUC_TABLE").data[0] == (-32.0, -32.0)

    access.writeConfirmed("PRESET_2_SNUC_TABLE", table)
    # Lower -32 quarters and width 42 quarters, as two signed 16-bit fields.
    word = ((42 << 16) | (-32 & 0xFFFF)).to_bytes(4, "little")
    assert camera_sim.read_memory(preset_address(1, SNUC_TABLE_OFFSET), 4) == word
    assert access.read("PRESET_2_SNUC_TABLE").data == data
