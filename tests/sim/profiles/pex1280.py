"""Second camera-core family: one register area served in frames of up to 128 bytes, files and buses."""

import struct
from array import array

import sim_cbor
from sim_profile import BUS, FILES, MEMORY, Region, RegisterLineRate, TriggersAndRestarts

USER, ADMIN = "user", "admin"
ADMIN_BIT = 1 << 31

PLUGIN_TYPE, VIDEO_FORMAT = 0x104, 0x208

# The camera's line rate: the device value in its rate register.
RATE_REGISTER = 0x400
LINE_SPEEDS = {0: 115200, 1: 921600}
DEFAULT_RATE = 1

NO_PALETTES = "no_palettes"
NO_PRESETS = "no_presets"

# The camera's files: two dead-pixel lists and sixteen palettes, 14 factory then 2 user ones.
DEAD_PIXELS_VERSION = 1
FACTORY_DEAD_PIXELS = [[10, 20], [1279, 1023], [640, 512]]
PALETTE_NAMES = ["gray", "inverted gray", "iron", "rainbow", "arctic", "lava", "glowbow", "amber", "sepia",
                 "medical", "contrast", "isotherm", "ocean", "forest", "user 1", "user 2"]


def dead_pixels_document(pixels):
    return sim_cbor.encode({"version": DEAD_PIXELS_VERSION, "pixels": pixels})


def palette_colours(index):
    """256 (red, green, blue) entries: a ramp that differs from palette to palette."""
    return [(k, (k * (index + 1)) & 0xFF, (255 - k + 16 * index) & 0xFF) for k in range(256)]


def palette_document(index):
    data = b"".join(bytes(colour) + b"\0" for colour in palette_colours(index))
    return sim_cbor.encode({"name": PALETTE_NAMES[index], "version": 0, "data": data})


# Preset slots: the available mask; the active and the selected index start at the first slot. Slots 0 to 6 start
# empty.
AVAILABLE_PRESETS = 0x900
PRESET_SLOTS = [7]
MATRIX_WORDS = 1280 * 1024
TABLE_ENTRIES = 256
PRESET_LENS, PRESET_RANGE = "L-PEX-19-HE25-A", "R2"


def preset_scalars(slot):
    return {"gsk": 400 + slot, "gfid": 100 + slot, "cint": slot % 6, "tint": 1000 + slot}


def preset_metadata(slot):
    return sim_cbor.encode({"bolometer_kind": 2, "bolometer_scalars": sim_cbor.encode(preset_scalars(slot)),
                            "lens": PRESET_LENS, "name": PRESET_RANGE, "version": 0,
                            "timestamp_ms": 1700000000000 + slot})


def _repeat(period, word):
    """A matrix of MATRIX_WORDS words that repeats every period words (period divides MATRIX_WORDS)."""
    return (array("H", [word(n) for n in range(period)]) * (MATRIX_WORDS // period)).tobytes()


def preset_tables(slot):
    """{file name: bytes} of a slot's four tables, every value within its limits."""
    scale = array("h")
    for n in range(TABLE_ENTRIES):
        scale.extend([n - 128 + slot, n])  # lower and width in quarters
    return {
        "gain.bin": _repeat(65536, lambda n: (n * 7 + slot) & 0xFFFF),  # word / 16384, any value
        "snuc_matrix.bin": _repeat(16384, lambda n: (n * 3 + slot) & 0x3FFF),  # at most 16384
        "gsk_table.bin": array("H", [(n * 4 + slot) % 1024 for n in range(TABLE_ENTRIES)]).tobytes(),
        "snuc_table.bin": scale.tobytes(),
    }


def preset_files(slot):
    files = [(f"/presets/{slot}/metadata.cbor", preset_metadata(slot))]
    return files + [(f"/presets/{slot}/{name}", data) for name, data in preset_tables(slot).items()]


REGISTERS = [Region("registers", 0x00000000, 0x00000FFF, 1, 128)]

# Status bits: busy (not ready), a trigger running, an offset update running, NUC and bolometer registers changed.
NOT_READY_BIT, TRIGGER_ACTIVE_BIT, NUC_ACTIVE_BIT = 1 << 0, 1 << 2, 1 << 4
UPDATE_MODE_BIT = 1 << 5
NUC_CHANGED_BIT, BOLOMETER_CHANGED_BIT = 1 << 27, 1 << 28
# Registers whose camera-side changes the status word reports, with the bit.
CHANGE_GROUPS = [(0x31C, 0x323, NUC_CHANGED_BIT), (0x510, 0x51F, BOLOMETER_CHANGED_BIT)]

TRIGGER_REGISTER = 0x4
SOFTWARE_RESET, FACTORY_DEFAULT, ADMIN_ENTRY = 0x1, 0x10, 0x80000000
NUC_OFFSET_UPDATE, SET_SELECTED_PRESET = 0x4, 0x8
# Admin-only command words the camera takes without effect.
NO_EFFECT_WORDS = (0x40000000, 0x20000000)
ADMIN_PASSWORD, ADMIN_PASSWORD_SIZE = 0x10, 128
# The test password: 128 lowercase hexadecimal characters, compared as ASCII.
DEFAULT_PASSWORD = "0123456789abcdef" * 7 + "fedcba9876543210"
SHUTTER_COUNTER, TIME_FROM_LAST_NUC_OFFSET_UPDATE = 0x31C, 0x320
CURRENT_PRESET_INDEX, SELECTED_PRESET_INDEX = 0x904, 0x90C

# Firmware update: the update-mode words and the apply word, and the status word the camera reports the
# update in. Applying plays a script of (code, number of UPDATE_STATUS reads) steps; the last step's code stays.
APPLY_UPDATE, ENTER_UPDATE_MODE, EXIT_UPDATE_MODE = 0x20, 0x40, 0x80
UPDATE_STATUS = 0xC
UPDATE_IDLE, UPDATE_OK = 0, 5
DEFAULT_UPDATE_SCRIPT = [(1, 2), (4, 2), (UPDATE_OK, 1)]

# Persistence groups: a host write into a group's registers sets its dirty bit at 0xB00; writing a mask to 0xB04
# saves those groups, whose bits clear after the configured number of reads of 0xB00.
GROUP_DIRTY_FLAGS, GROUP_SAVE_TRIGGER = 0xB00, 0xB04
DIRTY_GROUPS = [
    (0x100, 0x1FF, 0),  # general
    (0x200, 0x2FF, 1),  # video
    (0x300, 0x3FF, 2),  # NUC
    (0x400, 0x4FF, 3),  # connection
    (0x500, 0x5FF, 4),  # bolometer
    (0x600, 0x6FF, 5),  # filters
    (0x700, 0x7FF, 6),  # IGC
    (0x800, 0x8FF, 7),  # pixel replacement
    (0x900, 0x9FF, 8),  # presets
]


def _word(value):
    return value.to_bytes(4, "little")


def _text(text, size):
    return text.encode("ascii").ljust(size, b"\0")


def _single(value):
    return struct.pack("<f", value)


ARTICLE_NUMBER = "PEX1280-N-P-H34-30"
SERIAL_NUMBER = "PX1280-000123"
FIRMWARE_VERSION = 0x00020003  # 0.2.3: major in bits 31-24, minor in 23-16, patch in 15-0

# The registers of the property table, each inside its bounds; the bits above a field's mask are set where a
# reader must not show them.
REGISTER_DEFAULTS = [
    (0x100, _word(FIRMWARE_VERSION)),
    (0x108, _word(31015)),  # FPGA board 37.0 degrees, centi-kelvin
    (0x10C, _word(29815)),  # shutter 25.0 degrees
    (0x110, _text(SERIAL_NUMBER, 32)),
    (0x130, _text(ARTICLE_NUMBER, 32)),
    (0x150, _word(0xA0000005)),  # LEDs red, green, blue
    (0x154, _word(0x12340003)),
    (0x158, _word(0x00000000)),
    (0x15C, _word(0xFFFFFFFE)),  # FPS lock off
    (0x200, _word(0x0000FF00)),  # test pattern: the detector
    (0x204, _word(0x00000001)),  # 30 fps
    (0x300, _word(1)),  # NUC, SNUC, NUC update mode enabled
    (0x304, _word(1)),
    (0x308, _word(1)),
    (0x30C, _word(0xF0000001)),  # adaptive
    (0x310, _word(0xABCD0258)),  # NUC period 600 s
    (0x314, _word(27415)),  # adaptive threshold 1.0 K
    (0x318, _word(0)),  # shutter open
    (0x31C, _word(5)),  # shutter counter
    (0x320, _word(42)),  # seconds since the last offset update
    (0x3FC, _word(1)),  # internal shutter in use
    (0x500, _word(7) + _word(3) + _word(45)),  # bolometer serial number 7-03-045
    (0x50C, _word(30515)),  # bolometer 32.0 degrees
    (0x510, _word(0xFC0002A5)),  # current GSK, GFID, CINT, TINT
    (0x514, _word(0x00000180)),
    (0x518, _word(0x00000002)),
    (0x51C, _word(0xC00001F4)),
    (0x520, _word(0x00000200)),  # manual GSK, GFID, CINT, TINT
    (0x524, _word(0x00000040)),
    (0x528, _word(0x00000003)),
    (0x52C, _word(0x000002BC)),
    (0x530, _word(10)),  # interline, interframe
    (0x534, _word(20)),
    (0x538, _word(0)),  # bolometer on its manual settings
    (0x600, _word(1)),  # spatial median filter on
    (0x604, _word(0x0000FF8C)),  # smart median threshold 12
    (0x700, _word(1)),  # automatic gain control
    (0x704, _word(40000)),  # manual contrast and brightness
    (0x708, _word(20000)),
    (0x70C, _word(2)),  # AGC smoothing
    (0x710, _word(123456)),  # frame-block median contrast and brightness
    (0x714, _word(65432)),
    (0x718, _word(5)),  # linear gain weight
    (0x71C, _word(0x00000F32)),  # clip limit 50
    (0x720, _word(10)),  # plateau tail rejection
    (0x724, _single(2.0)),  # max amplification
    (0x728, _word(30)),  # plateau smoothing
    (0x72C, _single(1.0)),  # gamma
    (0xC00, _text("0123456789abcdef" * 4, 64)),  # admin public key
]


class Pex1280(TriggersAndRestarts, RegisterLineRate):
    trigger_active_bit = TRIGGER_ACTIVE_BIT
    not_ready_bit = NOT_READY_BIT
    rate_register = RATE_REGISTER
    line_speeds = LINE_SPEEDS
    default_rate = DEFAULT_RATE

    name = "pex1280"
    identifier = bytes([0x57, 0x06, 0x48, 0x06])
    status_address = 0x8
    status_default = 0x00000000  # ready, user mode
    groups = frozenset([MEMORY, FILES, BUS])
    filesystem_size = 0x1000000
    options = {NO_PALETTES: 'starts without the folder "/palettes"',
               NO_PRESETS: 'starts with no preset slot: an empty available mask and no folder "/presets"'}
    commands = TriggersAndRestarts.trigger_commands + [
        ("set_admin_password", "password", "the 128 lowercase hexadecimal characters the admin entry accepts"),
        ("set_save_reads", "reads", "a group save clears its dirty bits after reads reads of 0xB00 (0: at the first)"),
        ("stick_dirty", "bits", "dirty bits at 0xB00 that stay set whatever is saved (0: none)"),
        ("set_update_script", "steps, [initial]", "applying answers UPDATE_STATUS with each [code, reads] step in "
         "turn, the last code for ever; initial: UPDATE_STATUS before the apply"),
        ("set_update_mode_reads", "reads", "the update-mode bit follows an enter or exit after reads status reads "
         "once the trigger ran; null: never"),
        ("set_update_exit_reads", "reads", "after a terminal OK the update-mode bit clears after reads status "
         "reads; null: it stays set"),
    ]

    def preset_slots(self):
        return [] if self.option(NO_PRESETS) else PRESET_SLOTS

    def initial_memory(self):
        # An HDMI plug-in board with the colored video it carries.
        board = [(PLUGIN_TYPE, _word(1)), (VIDEO_FORMAT, _word(2)), (RATE_REGISTER, _word(DEFAULT_RATE))]
        slots = self.preset_slots()
        index = slots[0] if slots else 0
        presets = [(AVAILABLE_PRESETS, _word(sum(1 << slot for slot in slots))),
                   (CURRENT_PRESET_INDEX, _word(index)), (SELECTED_PRESET_INDEX, _word(index))]
        return board + REGISTER_DEFAULTS + presets

    def initial_files(self):
        files = [("/deadpixels.cbor", dead_pixels_document([])),
                 ("/deadpixels_factory.cbor", dead_pixels_document(FACTORY_DEAD_PIXELS))]
        if not self.option(NO_PALETTES):
            files += [(f"/palettes/{i}.cbor", palette_document(i)) for i in range(16)]
        for slot in self.preset_slots():
            files += preset_files(slot)
        return files

    def mode(self, status_word):
        return ADMIN if status_word & ADMIN_BIT else USER

    def modes(self):
        return [USER, ADMIN]

    def memory_map(self, mode):
        return REGISTERS


    def after_reset(self, device):
        super().after_reset(device)
        self.reset_triggers(device)
        device.admin_password = DEFAULT_PASSWORD
        device.save_reads = 0
        device.saving = 0
        device.save_reads_left = 0
        device.stuck_dirty = 0
        device.update_script = list(DEFAULT_UPDATE_SCRIPT)
        device.update_steps = None
        device.update_mode_reads = 0
        device.update_exit_reads = 0
        device.update_mode_pending = None
        device.update_ok_seen = False
        device.update_status_before = UPDATE_IDLE
        device.update_step_index = 0

    # Control commands

    def cmd_set_admin_password(self, device, password):
        if (not isinstance(password, str) or len(password) != ADMIN_PASSWORD_SIZE
                or any(c not in "0123456789abcdef" for c in password)):
            raise ValueError("a password has 128 lowercase hexadecimal characters")
        device.admin_password = password

    def cmd_set_save_reads(self, device, reads):
        if not isinstance(reads, int) or isinstance(reads, bool) or reads < 0:
            raise ValueError("reads must be a count")
        device.save_reads = reads

    def cmd_stick_dirty(self, device, bits):
        if not isinstance(bits, int) or isinstance(bits, bool) or not 0 <= bits <= 0xFFFFFFFF:
            raise ValueError("bits must be a 32-bit number")
        device.stuck_dirty = bits
        self._set_dirty(device, self._dirty(device) | bits)

    def cmd_set_update_script(self, device, steps, initial=None):
        def is_count(value, least):
            return isinstance(value, int) and not isinstance(value, bool) and least <= value <= 0xFFFFFFFF

        if (not isinstance(steps, list) or not steps
                or any(not isinstance(s, list) or len(s) != 2 or not is_count(s[0], 0) or not is_count(s[1], 1)
                       for s in steps)):
            raise ValueError("steps must be [code, reads] pairs, reads at least 1")
        if initial is not None and not is_count(initial, 0):
            raise ValueError("initial must be a 32-bit number")
        device.update_script = [tuple(s) for s in steps]
        if initial is not None:
            device.memory.write(UPDATE_STATUS, _word(initial))

    @staticmethod
    def _reads_or_never(reads):
        if reads is not None and (not isinstance(reads, int) or isinstance(reads, bool) or reads < 0):
            raise ValueError("reads must be a count or null")
        return reads

    def cmd_set_update_mode_reads(self, device, reads):
        device.update_mode_reads = self._reads_or_never(reads)

    def cmd_set_update_exit_reads(self, device, reads):
        device.update_exit_reads = self._reads_or_never(reads)

    # Firmware update

    def _in_update_mode(self, device):
        return bool(self.status(device) & UPDATE_MODE_BIT)

    def _change_update_mode(self, device, on, reads):
        """The bit follows after reads status reads once no trigger runs, at once without either; never for None."""
        device.update_mode_pending = None if reads is None else [on, reads]
        if reads == 0:
            self._follow_update_mode(device)

    def _fire_update(self, device, word):
        self.mark_trigger_busy(device)
        if word in (ENTER_UPDATE_MODE, EXIT_UPDATE_MODE):
            self._change_update_mode(device, word == ENTER_UPDATE_MODE, device.update_mode_reads)
        elif self._in_update_mode(device):
            device.update_steps = [list(step) for step in device.update_script]
            device.update_ok_seen = False
            device.update_status_before = int.from_bytes(device.memory.read(UPDATE_STATUS, 4), "little")
            device.update_step_index = 0

    def _next_update_status(self, device):
        """The code of the script's current step for one UPDATE_STATUS read."""
        step = device.update_steps[0]
        code = step[0]
        # An OK of this apply, not one left from before that the script merely shows again.
        fresh = device.update_step_index > 0 or device.update_status_before != UPDATE_OK
        step[1] -= 1
        if step[1] == 0 and len(device.update_steps) > 1:
            device.update_steps.pop(0)
            device.update_step_index += 1
        if code == UPDATE_OK and fresh and not device.update_ok_seen:
            device.update_ok_seen = True
            if device.update_exit_reads is not None:
                self._change_update_mode(device, False, device.update_exit_reads)
        device.memory.write(UPDATE_STATUS, _word(code))

    def _follow_update_mode(self, device):
        pending = device.update_mode_pending
        if pending is None or device.trigger_active:
            return
        if pending[1] > 0:
            pending[1] -= 1
            return
        status = self.status(device)
        self.set_status(device, status | UPDATE_MODE_BIT if pending[0] else status & ~UPDATE_MODE_BIT)
        device.update_mode_pending = None

    # Triggers and restarts

    def _restart(self, device):
        """Back at the rate in the rate register, in user mode, with no change reported."""
        device.memory.write(ADMIN_PASSWORD, bytes(ADMIN_PASSWORD_SIZE))
        rate = int.from_bytes(device.memory.read(self.rate_register, 4), "little")
        device.line_rate = rate if rate in self.line_speeds else self.default_rate
        self.set_status(device, 0)
        device.update_mode()
        device.update_steps = None
        device.update_mode_pending = None
        self.start_restart(device)

    def _fire(self, device, word):
        if word == SOFTWARE_RESET:
            self._restart(device)
        elif word == FACTORY_DEFAULT:
            device.load_initial_contents()
            device.saving = 0
            self._restart(device)
        elif word == ADMIN_ENTRY:
            typed = device.memory.read(ADMIN_PASSWORD, ADMIN_PASSWORD_SIZE)
            if typed == device.admin_password.encode("ascii"):
                self.set_status(device, self.status(device) | ADMIN_BIT)
                device.update_mode()
            self.mark_trigger_busy(device)
        elif word == NUC_OFFSET_UPDATE:
            counter = int.from_bytes(device.memory.read(SHUTTER_COUNTER, 4), "little")
            device.camera_write(SHUTTER_COUNTER, _word((counter + 1) & 0xFFFFFFFF))
            device.camera_write(TIME_FROM_LAST_NUC_OFFSET_UPDATE, _word(0))
            self.mark_trigger_busy(device, NUC_ACTIVE_BIT)
        elif word == SET_SELECTED_PRESET:
            device.camera_write(CURRENT_PRESET_INDEX, device.memory.read(SELECTED_PRESET_INDEX, 4))
            self.mark_trigger_busy(device)
        elif word in (APPLY_UPDATE, ENTER_UPDATE_MODE, EXIT_UPDATE_MODE):
            self._fire_update(device, word)

    def after_write(self, device, address, data):
        super().after_write(device, address, data)
        last = address + len(data) - 1
        bits = 0
        for first, end, bit in DIRTY_GROUPS:
            if address <= end and first <= last:
                bits |= 1 << bit
        if bits:
            self._set_dirty(device, self._dirty(device) | bits)
        if address == GROUP_SAVE_TRIGGER and len(data) == 4:
            device.saving |= int.from_bytes(data, "little")
            device.save_reads_left = device.save_reads
        if address == TRIGGER_REGISTER and len(data) == 4:
            # The register reads 0 again once the camera took the command.
            device.memory.write(TRIGGER_REGISTER, bytes(4))
            self._fire(device, int.from_bytes(data, "little"))

    def _dirty(self, device):
        return int.from_bytes(device.memory.read(GROUP_DIRTY_FLAGS, 4), "little")

    def _set_dirty(self, device, value):
        device.memory.write(GROUP_DIRTY_FLAGS, _word(value))

    def read(self, device, address, size):
        if address <= GROUP_DIRTY_FLAGS + 3 and GROUP_DIRTY_FLAGS <= address + size - 1 and device.saving:
            if device.save_reads_left > 0:
                device.save_reads_left -= 1
            else:
                self._set_dirty(device, self._dirty(device) & ~(device.saving & ~device.stuck_dirty))
                device.saving = 0
        if address <= UPDATE_STATUS + 3 and UPDATE_STATUS <= address + size - 1 and device.update_steps:
            self._next_update_status(device)
        return device.memory.read(address, size)

    def camera_changed(self, device, address, data):
        last = address + len(data) - 1
        bits = 0
        for first, end, bit in CHANGE_GROUPS:
            if address <= end and first <= last:
                bits |= bit
        if bits:
            self.set_status(device, self.status(device) | bits)

    def before_status_read(self, device):
        self.report_not_ready(device)
        self._follow_update_mode(device)

    def after_status_read(self, device):
        # Each change is reported by one status read.
        bits = self.trigger_bits_read(device) | NUC_CHANGED_BIT | BOLOMETER_CHANGED_BIT
        self.set_status(device, self.status(device) & ~bits)


PROFILE = Pex1280()
