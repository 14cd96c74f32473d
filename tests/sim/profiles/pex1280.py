"""Second camera-core family: one register area served in frames of up to 128 bytes, files and buses."""

from sim_profile import BUS, FILES, MEMORY, Profile, Region

USER, ADMIN = "user", "admin"
ADMIN_BIT = 1 << 31

REGISTERS = [Region("registers", 0x00000000, 0x00000FFF, 1, 128)]


class Pex1280(Profile):
    name = "pex1280"
    identifier = bytes([0x57, 0x06, 0x48, 0x06])
    status_address = 0x8
    status_default = 0x00000000  # ready, user mode
    groups = frozenset([MEMORY, FILES, BUS])

    def mode(self, status_word):
        return ADMIN if status_word & ADMIN_BIT else USER

    def modes(self):
        return [USER, ADMIN]

    def memory_map(self, mode):
        return REGISTERS


PROFILE = Pex1280()
