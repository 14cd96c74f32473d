"""A camera core with one region of every kind the connection layer knows, and all command groups."""

from sim_profile import BUS, FILES, FLASH, MEMORY, Profile, Region

REGIONS = [
    Region("registers", 0x00000000, 0x00000FFF, 4, 4),
    Region("byte area", 0x00001000, 0x000010FF, 1, 1),
    Region("packet area", 0x00002000, 0x00002FFF, 1, 128),
    Region("block area", 0x10000000, 0x100FFFFF, 8, 248),
    Region("flash", 0x20000000, 0x203FFFFF, 4, 252, flash=True),
]


class Generic(Profile):
    name = "generic"
    identifier = bytes([0x5A, 0x53, 0x49, 0x4D])
    status_address = 0xC
    status_default = 0
    groups = frozenset([MEMORY, FLASH, FILES, BUS])

    def memory_map(self, mode):
        return REGIONS


PROFILE = Generic()
