"""Second camera-core family: one register area served in frames of up to 128 bytes, files and buses."""

import sim_cbor
from sim_profile import BUS, FILES, MEMORY, Region, RegisterLineRate

USER, ADMIN = "user", "admin"
ADMIN_BIT = 1 << 31

PLUGIN_TYPE, VIDEO_FORMAT = 0x104, 0x208

# The camera's line rate: the device value in its rate register.
RATE_REGISTER = 0x400
LINE_SPEEDS = {0: 115200, 1: 921600}
DEFAULT_RATE = 1

NO_PALETTES = "no_palettes"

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
    options = {NO_PALETTES: 'starts without the folder "/palettes"'}

    def initial_memory(self):
        # An HDMI plug-in board with the colored video it carries.
        return [(PLUGIN_TYPE, _word(1)), (VIDEO_FORMAT, _word(2)), (RATE_REGISTER, _word(DEFAULT_RATE))]

    def initial_files(self):
        files = [("/deadpixels.cbor", dead_pixels_document([])),
                 ("/deadpixels_factory.cbor", dead_pixels_document(FACTORY_DEAD_PIXELS))]
        if not self.option(NO_PALETTES):
            files += [(f"/palettes/{i}.cbor", palette_document(i)) for i in range(16)]
        return files

    def mode(self, status_word):
        return ADMIN if status_word & ADMIN_BIT else USER

    def modes(self):
        return [USER, ADMIN]

    def memory_map(self, mode):
        return REGISTERS


PROFILE = Pex1280()
