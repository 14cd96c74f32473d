"""Second revision of the first camera-core family: the first-family core with its own identifier and groups."""

from profiles.kor640 import Kor640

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


PROFILE = Kor640V2()
