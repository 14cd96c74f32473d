"""First camera-core family: enough to identify and connect a core in main firmware or loader."""

from sim_profile import FLASH, MEMORY, Profile, Region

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

# Register groups whose change by the camera itself the status word reports: (first, last, status bit).
UPDATE_GROUPS = [
    (0x300, 0x303, 27),  # NUC
    (0x504, 0x51B, 28),  # bolometer
    (0x910, 0x94F, 30),  # focus
    (0xA04, 0xA07, 31),  # presets
]
CHANGE_BITS = sum(1 << bit for _, _, bit in UPDATE_GROUPS)


class Kor640(Profile):
    name = "kor640"
    identifier = bytes([0x57, 0x06, 0x4C, 0x06])
    status_address = 0xC
    status_default = 0x00000008  # main firmware, user mode
    groups = frozenset([MEMORY, FLASH])

    def mode(self, status_word):
        return LOADER if (status_word >> 3) & 0x3 == 3 else MAIN

    def modes(self):
        return [MAIN, LOADER]

    def memory_map(self, mode):
        return LOADER_MAP if mode == LOADER else MAIN_MAP

    def _status(self, device):
        return int.from_bytes(device.memory.read(self.status_address, 4), "little")

    def _set_status(self, device, value):
        device.memory.write(self.status_address, value.to_bytes(4, "little"))

    def camera_changed(self, device, address, data):
        last = address + len(data) - 1
        bits = sum(1 << bit for first, end, bit in UPDATE_GROUPS if address <= end and first <= last)
        if bits:
            self._set_status(device, self._status(device) | bits)

    def after_status_read(self, device):
        # Each change is reported by one status read.
        self._set_status(device, self._status(device) & ~CHANGE_BITS)

    def initial_memory(self):
        # No presets: a connect builds no preset properties.
        return [(PRESET_TABLE_HEADER, bytes(4))]


PROFILE = Kor640()
