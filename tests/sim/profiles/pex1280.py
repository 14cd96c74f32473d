"""Second camera-core family: one register area served in frames of up to 128 bytes, files and buses."""

from sim_profile import BUS, FILES, MEMORY, Profile, Region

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


class Pex1280(Profile):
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

    # Line rate

    def after_reset(self, device):
        device.line_rate = DEFAULT_RATE
        device.keep_rate_once = False

    def line_speed(self, device):
        return LINE_SPEEDS[device.line_rate]

    def set_line_rate(self, device, rate):
        if rate not in LINE_SPEEDS:
            raise ValueError(f"rate must be one of {sorted(LINE_SPEEDS)}")
        device.line_rate = rate
        device.memory.write(RATE_REGISTER, _word(rate))

    def ignore_rate_change(self, device):
        device.keep_rate_once = True

    def after_write(self, device, address, data):
        if not address <= RATE_REGISTER < address + len(data):
            return
        # Answered at the old rate; an unknown value, or a change ignored on request, leaves it as it was.
        rate = int.from_bytes(device.memory.read(RATE_REGISTER, 4), "little")
        if rate in LINE_SPEEDS and not device.keep_rate_once:
            device.line_rate = rate
        else:
            device.memory.write(RATE_REGISTER, _word(device.line_rate))
        device.keep_rate_once = False


PROFILE = Pex1280()
