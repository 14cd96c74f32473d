"""Second camera-core family: one register area served in frames of up to 128 bytes, files and buses."""

from sim_profile import BUS, FILES, MEMORY, Region, RegisterLineRate

USER, ADMIN = "user", "admin"
ADMIN_BIT = 1 << 31

PLUGIN_TYPE, VIDEO_FORMAT = 0x104, 0x208

# The camera's line rate: the device value in its rate register.
RATE_REGISTER = 0x400
LINE_SPEEDS = {0: 115200, 1: 921600}
DEFAULT_RATE = 1

REGISTERS = [Region("registers", 0x00000000, 0x00000FFF, 1, 128)]


def _word(value):
    return value.to_bytes(4, "little")


class Pex1280(RegisterLineRate):
    rate_register = RATE_REGISTER
    line_speeds = LINE_SPEEDS
    default_rate = DEFAULT_RATE

    name = "pex1280"
    identifier = bytes([0x57, 0x06, 0x48, 0x06])
    status_address = 0x8
    status_default = 0x00000000  # ready, user mode
    groups = frozenset([MEMORY, FILES, BUS])

    def initial_memory(self):
        # An HDMI plug-in board with the colored video it carries.
        return [(PLUGIN_TYPE, _word(1)), (VIDEO_FORMAT, _word(2)), (RATE_REGISTER, _word(DEFAULT_RATE))]

    def mode(self, status_word):
        return ADMIN if status_word & ADMIN_BIT else USER

    def modes(self):
        return [USER, ADMIN]

    def memory_map(self, mode):
        return REGISTERS


PROFILE = Pex1280()
