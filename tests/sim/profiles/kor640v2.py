"""Second revision of the first camera-core family: the first-family core with its own identifier and groups."""

from array import array

from profiles.kor640 import MATRIX_ELEMENTS, SNUC_VERSION_BIT, Kor640

# (first, last, status bit) of the groups whose change by the camera the status word reports.
UPDATE_GROUPS = [
    (0x300, 0x303, 27),  # NUC: shutter counter
    (0x314, 0x317, 27),  # NUC: internal shutter position
    (0x504, 0x50F, 28),  # bolometer DACs
    (0x514, 0x51B, 28),  # bolometer capacitor and integration time
    (0x910, 0x94F, 30),  # focus
    (0xA04, 0xA07, 31),  # presets
]


class Kor640V2(Kor640):
    name = "kor640v2"
    identifier = bytes([0x57, 0x06, 0x54, 0x06])
    update_groups = UPDATE_GROUPS

    def preset_contents(self, i, identity):
        """The first-family contents, a SNUC preset's matrix as signed words from -8192 to 8191 (-0.5 to 0.49994)."""
        contents = super().preset_contents(i, identity)
        if identity & 0xF000 == SNUC_VERSION_BIT:
            contents[4] = array("h", [(n + i) % 16384 - 8192 for n in range(MATRIX_ELEMENTS)]).tobytes()
        return contents


PROFILE = Kor640V2()
