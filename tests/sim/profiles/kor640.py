"""First camera-core family: identify and connect a core in main firmware or loader; triggers, restarts and the
admin key."""

from array import array

import sim_frames
from sim_profile import FLASH, MEMORY, Region, RegisterLineRate, TriggersAndRestarts

MAIN, LOADER = "main", "loader"


def _registers(first, last):
    return Region("registers", first, last, 4, 4)


def _flash(name, first, last):
    return Region(name, first, last, 4, 252, flash=True)


LOADER_MAP = [
    _registers(0x00000000, 0x00000003),
    _registers(0x00000004, 0x00000007),
    _registers(0x0000000C, 0x0000000F),
    _registers(0x00000100, 0x00000103),
    _registers(0x00000170, 0x00000173),
    _registers(0x00000104, 0x00000107),
    _registers(0x00000400, 0x00000403),
    _flash("flash", 0xD0000000, 0xDFFFFFFF),
    _flash("flash-type area", 0x003F0000, 0x007FC543),
]

MAIN_MAP = [
    _registers(0x00000000, 0x00000FFF),
    _registers(0x20000000, 0x20001FFF),
    _registers(0x21000000, 0x21007FFF),
    _registers(0x22000000, 0x22001FFF),
    _registers(0x23000000, 0x23007FFF),
    _registers(0x30000000, 0x300040FF),
    Region("byte area", 0x50000000, 0x500000F9, 1, 1),
    _flash("flash", 0xD0000000, 0xDFFFFFFF),
    Region("block area", 0xE0000000, 0xFFFFFFFF, 8, 248),
    _flash("flash-type area", 0x003F0000, 0x007FC543),
]

PRESET_TABLE_HEADER = 0xA10
PRESET_ENTRY_QUERY = 0xA08
PRESET_ENTRY_ADDRESS = 0xA0C
FLASH_COPY_OFFSET = 0xD0800000

# Default layout of a loaded preset table: preset i lies at PRESET_BASE + i * PRESET_STRIDE, its entries at these
# offsets (entry 15 is missing), clear of the fixed stored copies.
PRESET_BASE = 0xD1000000
PRESET_STRIDE = 0x200000
ENTRY_OFFSETS = {1: 0x0, 2: 0x4, 6: 0x10, 7: 0x14, 8: 0x18, 9: 0x1C, 10: 0x20, 11: 0x24, 12: 0x28, 13: 0x2C,
                 5: 0x100, 14: 0x400, 3: 0x1000, 4: 0x100000}
MATRIX_ELEMENTS = 640 * 480
SNUC_VERSION_BIT = 0x1000


def preset_identity(i):
    """Default identity word of preset i: lens 25 mm, range R1/R2/R3 by turns, ONUC for even i, SNUC for odd."""
    return (i % 3) | 0x10 | (SNUC_VERSION_BIT if i % 2 else 0)


def preset_contents(i, identity):
    """{entry: bytes} of preset i, every value within its limits."""
    k = range(MATRIX_ELEMENTS)
    contents = {
        1: _word(1700000000 + i),  # time stamp
        2: _word(identity),
        3: array("H", [(n * 7 + i) & 0xFFFF for n in k]).tobytes(),  # gain: any raw value
        5: array("H", [7647 + (n * 33 + i) % 8547 for n in range(256)]).tobytes(),  # GSK table
        6: _word(7647 + i),  # GSK
        7: _word(4499 + i),  # GFID
        8: _word(i % 6),  # CINT camera value
        9: _word(1 + i),  # TINT
        10: _word(10 * i),  # VOFF
        11: _word(100 + i),  # IFD
        12: _word(200 + i),  # NFD
        13: _word(300 + i),  # MFD
        14: array("I", [(n << 16) | ((n - 128) & 0xFFFF) for n in range(256)]).tobytes(),  # SNUC scale table
    }
    if identity & 0xF000 == SNUC_VERSION_BIT:
        contents[4] = array("H", [(n + i) % 16385 for n in k]).tobytes()  # SNUC: at most 16384
    else:
        contents[4] = array("H", [(n * 5 + i) & 0xFFFF for n in k]).tobytes()  # offsets: any signed value
    return contents


def _word(value):
    return value.to_bytes(4, "little", signed=value < 0)


def _text(text):
    return text.encode("ascii").ljust(32, b"\0")


def _halves(low, high):
    return low.to_bytes(2, "little") + high.to_bytes(2, "little")


# Video, filter, NUC, bolometer and focus registers: (address, bytes, with a stored copy in flash).
SETTING_DEFAULTS = [
    (0x114, _text("12345-678-2312"), True),  # serial number
    (0x134, _text("KOR640-R-P-B34-60"), True),  # article number: bayonet focus, 60 fps at most
    (0x200, _word(0), True),  # palette index
    (0x204, _word(1), True),  # frame rate 30 fps
    (0x208, _word(0), True),  # no flip
    (0x20C, _word(0), False),  # not frozen
    (0x210, _word(2), True),  # post coloring, as the HDMI plug-in needs
    (0x214, _word(0), False),  # infrared detector
    (0x220, _word(0), False),  # no frame-rate lock
    (0x224, _word(480), True),  # digital zoom scale
    (0x228, _word(320), True),  # zoom centre x
    (0x22C, _word(240), True),  # zoom centre y
    (0x234, _word(0), True),  # reticle disabled
    (0x238, _word(0), True),  # reticle shifts
    (0x23C, _word(0), True),
    (0x240, _word(1), True),  # HDMI standard HD
    (0x244, _word(2), True),  # CVBS standard PAL BT601
    (0x300, _word(42), False),  # shutter counter
    (0x304, _word(16), False),  # seconds since the last offset update
    (0x308, _word(1), True),  # periodic update
    (0x30C, _word(1), False),  # NUC enabled
    (0x310, _word(1), False),  # NUC update mode enabled
    (0x314, _word(0), False),  # shutter open
    (0x318, _word(1), False),  # ONUC
    (0x320, _word(600), True),  # NUC period
    (0x324, _word(0x10), True),  # adaptive threshold 1.0
    (0x500, _word(8192), False),  # detector temperature ADC
    (0x504, _word(10000), False),  # GSK DAC
    (0x508, _word(8000), False),  # GFID DAC
    (0x50C, _word(6553), False),  # VOFF DAC
    (0x510, _word(1), False),  # drift compensation on
    (0x514, _word(5), False),  # CINT 6.5 pF
    (0x518, _word(100), False),  # integration time
    (0x51C, _word(10000), True),
    (0x520, _word(8000), True),
    (0x524, _word(6553), True),
    (0x528, _word(5), True),
    (0x52C, _word(100), True),
    (0x600, _word(1), True),  # 2-frame averaging
    (0x604, _word(0), True),  # automatic gain control
    (0x608, _halves(100, 200), True),  # contrast, brightness
    (0x60C, _halves(300, 400), False),  # frame-block median
    (0x610, _word(2), True),
    (0x614, _word(1), True),
    (0x620, _word(5), True),
    (0x624, _word(50), True),
    (0x628, _word(10), True),
    (0x62C, _word(8), True),
    (0x630, _word(8), True),
    (0x634, _word(4 << 2), True),  # gamma 1.0
    (0x638, _word(16), True),  # maximal amplification 2.0
    (0x63C, _word(20), True),
    (0x800, _word(1), True),  # user dead-pixel replacement on
    (0x804, _word(1), False),  # factory dead-pixel replacement on
    (0x900, _word(1), False),  # manual focus
    (0x904, _word(1500), False),
    (0x908, _word(1500), False),
    (0x90C, _word(3000), False),
    (0x910, _text("12345-678-2312"), False),  # lens serial number
    (0x930, _text("L-KOR-25-QY-11"), False),  # lens article number
]

# Dead-pixel maps, factory and user, working and stored: (dead-pixel list, replacement list).
DEAD_PIXEL_LISTS = [
    (0x20000000, 0x21000000),
    (0xD0801000, 0xD0803000),
    (0x22000000, 0x23000000),
    (0xD080B000, 0xD080D000),
]

# Palettes: colour tables of 256 entries (0, Y, Cb, Cr), then the 16-byte names; working, then stored.
PALETTE_COUNT = 16
PALETTE_AREAS = [(0x30000000, 0x30004000), (0xD0941000, 0xD0945000)]


def _empty_dead_pixel_maps():
    # Each list is only its end entry: a 4-byte 0, an 8-byte record of pixel 0.
    return [(first, bytes(size)) for lists in DEAD_PIXEL_LISTS for first, size in zip(lists, (4, 8))]


def _palettes():
    memory = []
    for colours, names in PALETTE_AREAS:
        for i in range(PALETTE_COUNT):
            # A grey ramp, darker for each further palette.
            table = b"".join(bytes([0, k * (PALETTE_COUNT - i) // PALETTE_COUNT, 128, 128]) for k in range(256))
            memory.append((colours + 0x400 * i, table))
            memory.append((names + 0x10 * i, f"Palette {i + 1}".encode("ascii").ljust(16, b"\0")))
    return memory


# Register groups whose change by the camera itself the status word reports: (first, last, status bit).
UPDATE_GROUPS = [
    (0x300, 0x303, 27),  # NUC
    (0x504, 0x51B, 28),  # bolometer
    (0x910, 0x94F, 30),  # focus
    (0xA04, 0xA07, 31),  # presets
]

# The camera's line rate: the rate item in the working register (its stored copy in flash likewise).
RATE_REGISTER = 0x400
LINE_SPEEDS = {4: 115200, 7: 921600}
DEFAULT_RATE = 7


def _version(major, minor, patch):
    return bytes([patch & 0xFF, patch >> 8, minor, major])


# General and connection registers, in the format of the settings above.
GENERAL_DEFAULTS = [
    (0x100, _version(3, 1, 13), False),  # main firmware
    (0x170, _version(1, 0, 7), False),  # loader
    (0x104, _word(1), False),  # plug-in HDMI
    (0x108, _word(1), False),  # firmware type HDMI
    (0x10C, _word(0x0258), False),  # FPGA board 37.5 degrees
    (0x110, _word(0x01A4), False),  # shutter 26.25 degrees
    (0x164, _word(5), True),  # LED red
    (0x168, _word(3), True),  # LED green
    (0x16C, _word(1), True),  # LED blue
    (0x174, _word(1), True),  # auxiliary trigger mode
    (0x178, _word(1), True),  # pins 0 to 2
    (0x17C, _word(2), True),
    (0x180, _word(0), True),
    (RATE_REGISTER, _word(DEFAULT_RATE), True),
    (0x50000000, bytes([0x00, 0x04, 0x20, 0x04]), False),  # bolometer serial number 1-01-001
    (FLASH_COPY_OFFSET, _word(0), False),  # boot to loader: no
]


TRIGGER_REGISTER = 0x4
ADMIN_TRIGGER_REGISTER = 0x8
ADMIN_KEY = 0x154
SELECTED_PRESET_INDEX = 0xA00
CURRENT_PRESET_INDEX = 0xA04
SHUTTER_COUNTER = 0x300
USER_DEAD_PIXEL_LISTS = [(0x22000000, 0x2000), (0x23000000, 0x8000)]
FACTORY_DEAD_PIXEL_LISTS = [(0x20000000, 0x2000), (0x21000000, 0x8000)]
CAPTURE_COUNT = 0x700
CAPTURE_ADDRESS = 0x704
# Captured frames follow one another from here; their samples are computed, never stored.
CAPTURE_BUFFER = 0xE1000000
FRAME_WIDTH, FRAME_HEIGHT = 640, 480
FRAME_BYTES = FRAME_WIDTH * FRAME_HEIGHT * 2
POST_PROCESSING = 0xE0960000
POST_PROCESSING_BYTES = FRAME_WIDTH * FRAME_HEIGHT * 8
# Word 2 of pixel p is POST_PROCESSING_WORD2[p % 8].
POST_PROCESSING_WORD2 = [0x4000, 0xC000, 0x7FFF, 0x8000, 0x0000, 0x0001, 0xFFFF, 0x2000]


def frame_sample(frame, row, column):
    """Sample of captured frame k (from 1) at a row and column."""
    return (frame * 0x1000 + row * 3 + column) & 0xFFFF


def post_processing_word(pixel, word):
    if word == 2:
        return POST_PROCESSING_WORD2[pixel % len(POST_PROCESSING_WORD2)]
    return (pixel * 4 + word) & 0xFFFF


def _computed(first, size, value_at):
    """Little-endian 16-bit words value_at(index) covering [first, first + size) of an area."""
    out = bytearray()
    start = first - first % 2
    for index in range(start // 2, (first + size + 1) // 2):
        out += value_at(index).to_bytes(2, "little")
    skip = first - start
    return bytes(out[skip : skip + size])


DEFAULT_PASSWORD = "00112233445566778899aabbccddeeff"
TRIGGER_ACTIVE_BIT = 1 << 11
NOT_READY_BIT = 1 << 1
# Bits 3-4 of the status word.
USER, ADMIN, LOADER_KIND = 1, 2, 3


def admin_key(password):
    """The 16 key bytes of a 32-digit password: four words of eight digits, each stored little-endian."""
    return b"".join(bytes.fromhex(password[i : i + 8])[::-1] for i in range(0, 32, 8))


class Kor640(TriggersAndRestarts, RegisterLineRate):
    trigger_active_bit = TRIGGER_ACTIVE_BIT
    not_ready_bit = NOT_READY_BIT
    rate_register = RATE_REGISTER
    line_speeds = LINE_SPEEDS
    default_rate = DEFAULT_RATE

    name = "kor640"
    identifier = bytes([0x57, 0x06, 0x4C, 0x06])
    status_address = 0xC
    status_default = 0x00000008  # main firmware, user mode
    groups = frozenset([MEMORY, FLASH])
    update_groups = UPDATE_GROUPS

    def load_preset_table(self, device, entries, presets, addresses=None, identities=None, contents=True):
        for name, value in (("entries", entries), ("presets", presets)):
            if not isinstance(value, int) or not 0 <= value <= 255:
                raise ValueError(f"{name} must be a number from 0 to 255")
        if addresses is None:
            addresses = [[PRESET_BASE + i * PRESET_STRIDE + ENTRY_OFFSETS[e] if e in ENTRY_OFFSETS else None
                          for e in range(1, 16)] for i in range(presets)]
        if identities is None:
            identities = [preset_identity(i) for i in range(presets)]
        if len(addresses) != presets or len(identities) != presets:
            raise ValueError("addresses and identities need one item per preset")
        table = {}
        for i, row in enumerate(addresses):
            if len(row) != 15:
                raise ValueError("a preset's addresses list entries 1 to 15")
            for e, address in enumerate(row, 1):
                if address is not None and not (isinstance(address, int) and 0 <= address <= 0xFFFFFFFF):
                    raise ValueError("an address is a 32-bit number or null")
                table[(i, e)] = address
        device.memory.write(PRESET_TABLE_HEADER, bytes([entries, 0, presets, 0]))
        device.preset_table = table
        device.preset_query = None
        if not contents:
            return
        for i in range(presets):
            for e, data in self.preset_contents(i, identities[i]).items():
                address = table[(i, e)]
                if address is not None and 0xD0000000 <= address and address + len(data) - 1 <= 0xDFFFFFFF:
                    device.memory.write(address, data)


    def preset_contents(self, i, identity):
        """{entry: bytes} of preset i as this profile stores it."""
        return preset_contents(i, identity)

    def before_read(self, device, address, size):
        if device.preset_table is None or not address <= PRESET_ENTRY_ADDRESS <= address + size - 1:
            return None
        entry = device.preset_table.get(device.preset_query) if device.preset_query else None
        if entry is None:
            return sim_frames.INCORRECT_VALUE
        device.memory.write(PRESET_ENTRY_ADDRESS, _word(entry))
        return None

    commands = TriggersAndRestarts.trigger_commands + [
        ("set_admin_password", "password", "the 32 hexadecimal digits whose key RESET_TO_ADMIN accepts"),
        ("shutter_count", "", "the offset updates the camera ran"),
        ("next_boot", "mode", "the next restart comes back in the mode (main: user mode, or loader), whatever it "
         "was asked for; null: as asked"),
    ]

    def mode(self, status_word):
        return LOADER if (status_word >> 3) & 0x3 == 3 else MAIN

    def after_reset(self, device):
        super().after_reset(device)
        device.preset_table = None  # {(preset index, entry): address or None}
        device.preset_query = None
        self.reset_triggers(device)
        device.admin_password = DEFAULT_PASSWORD
        device.shutter_count = 0
        device.captured = 0
        device.next_boot = None

    # Control commands

    def cmd_set_admin_password(self, device, password):
        if not isinstance(password, str) or len(password) != 32:
            raise ValueError("a password has 32 hexadecimal digits")
        admin_key(password)
        device.admin_password = password

    def cmd_shutter_count(self, device):
        return device.shutter_count

    def cmd_next_boot(self, device, mode):
        kinds = {MAIN: USER, LOADER: LOADER_KIND, None: None}
        if mode not in kinds:
            raise ValueError(f"mode must be {MAIN!r}, {LOADER!r} or null")
        device.next_boot = kinds[mode]

    # Triggers and restarts

    def _kind(self, device):
        return (self._status(device) >> 3) & 0x3

    def _busy(self, device):
        self.mark_trigger_busy(device)

    def _empty(self, device, lists):
        for address, size in lists:
            device.camera_write(address, bytes(size))

    def restart(self, device, kind):
        """Boots into the kind (bits 3-4): working registers from their stored copies, change bits clear."""
        if self.restart_later(device, lambda: self.restart(device, kind)):
            return
        if device.next_boot is not None:
            kind, device.next_boot = device.next_boot, None
        for address, data, copy in SETTING_DEFAULTS + GENERAL_DEFAULTS:
            if copy:
                device.memory.write(address, device.memory.read(FLASH_COPY_OFFSET + address, len(data)))
        device.memory.write(ADMIN_KEY, bytes(16))
        rate = int.from_bytes(device.memory.read(self.rate_register, 4), "little")
        device.line_rate = rate if rate in self.line_speeds else self.default_rate
        self._set_status(device, kind << 3)
        device.update_mode()
        self.start_restart(device)

    def _restore_defaults(self, device):
        for address, data, copy in SETTING_DEFAULTS + GENERAL_DEFAULTS:
            device.memory.write(address, data)
            if copy:
                device.memory.write(FLASH_COPY_OFFSET + address, data)

    def _fire(self, device, register, word):
        kind = self._kind(device)
        if kind == LOADER_KIND:
            if register == TRIGGER_REGISTER and word == 0x1:
                self.restart(device, USER)
            elif register == TRIGGER_REGISTER and word == 0x2:
                self.restart(device, LOADER_KIND)
            return
        if register == ADMIN_TRIGGER_REGISTER:
            if kind == ADMIN and word == 0x1:
                self._empty(device, FACTORY_DEAD_PIXEL_LISTS)
            if kind == ADMIN and word in (0x1, 0x2):
                self._busy(device)
            return
        if word == 0x1:
            self.restart(device, kind)
        elif word == 0x2:
            self.restart(device, LOADER_KIND)
        elif word == 0x80:
            self._restore_defaults(device)
            self.restart(device, USER)
        elif word == 0x80000000:
            key = device.memory.read(ADMIN_KEY, 16)
            self.restart(device, ADMIN if key == admin_key(device.admin_password) else USER)
        elif word in (0x4, 0x8, 0x10, 0x40):
            if word == 0x4:
                device.shutter_count += 1
                counter = int.from_bytes(device.memory.read(SHUTTER_COUNTER, 4), "little")
                device.camera_write(SHUTTER_COUNTER, _word((counter + 1) & 0xFFFFFFFF))
            elif word == 0x8:
                self._empty(device, USER_DEAD_PIXEL_LISTS)
            elif word == 0x10:
                device.camera_write(CURRENT_PRESET_INDEX, device.memory.read(SELECTED_PRESET_INDEX, 4))
            elif word == 0x40:
                device.captured = int.from_bytes(device.memory.read(CAPTURE_COUNT, 4), "little") & 0xFF
                device.memory.write(CAPTURE_ADDRESS, _word(CAPTURE_BUFFER))
            self._busy(device)

    def after_write(self, device, address, data):
        super().after_write(device, address, data)
        if address <= PRESET_ENTRY_QUERY and PRESET_ENTRY_QUERY + 3 <= address + len(data) - 1:
            query = device.memory.read(PRESET_ENTRY_QUERY, 4)
            device.preset_query = (query[2], query[0])
        for register in (TRIGGER_REGISTER, ADMIN_TRIGGER_REGISTER):
            if address == register and len(data) == 4:
                # A trigger register reads 0 again once the camera took the command.
                device.memory.write(register, bytes(4))
                self._fire(device, register, int.from_bytes(data, "little"))

    def read(self, device, address, size):
        last = address + size - 1
        if POST_PROCESSING <= address and last < POST_PROCESSING + POST_PROCESSING_BYTES:
            return _computed(address - POST_PROCESSING, size, lambda i: post_processing_word(i // 4, i % 4))
        captured_end = CAPTURE_BUFFER + device.captured * FRAME_BYTES
        if CAPTURE_BUFFER <= address and last < captured_end:

            def sample(index):
                frame, pixel = divmod(index, FRAME_WIDTH * FRAME_HEIGHT)
                return frame_sample(frame + 1, pixel // FRAME_WIDTH, pixel % FRAME_WIDTH)

            return _computed(address - CAPTURE_BUFFER, size, sample)
        return device.memory.read(address, size)

    def before_status_read(self, device):
        self.report_not_ready(device)

    def modes(self):
        return [MAIN, LOADER]

    def memory_map(self, mode):
        return LOADER_MAP if mode == LOADER else MAIN_MAP

    def _status(self, device):
        return self.status(device)

    def _set_status(self, device, value):
        self.set_status(device, value)

    def camera_changed(self, device, address, data):
        last = address + len(data) - 1
        bits = 0
        for first, end, bit in self.update_groups:
            if address <= end and first <= last:
                bits |= 1 << bit
        if bits:
            self._set_status(device, self._status(device) | bits)

    def after_status_read(self, device):
        # Each change is reported by one status read.
        change_bits = self.trigger_bits_read(device)
        for _, _, bit in self.update_groups:
            change_bits |= 1 << bit
        self._set_status(device, self._status(device) & ~change_bits)

    def initial_memory(self):
        # No presets: a connect builds no preset properties.
        defaults = SETTING_DEFAULTS + GENERAL_DEFAULTS
        settings = [(address, data) for address, data, _ in defaults]
        stored = [(FLASH_COPY_OFFSET + address, data) for address, data, copy in defaults if copy]
        memory = [(PRESET_TABLE_HEADER, bytes(4))] + settings + stored
        return memory + _empty_dead_pixel_maps() + _palettes()


PROFILE = Kor640()
