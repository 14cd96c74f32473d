"""One refused, damaged or busy answer at one request of a call, over the simulated cameras: a flash write the camera
committed succeeds and keeps the link, a confirmed write gives its write's own failure, and a camera busy for good
ends a connect after one identification.

A transfer repeats a busy answer after 500 ms, at most 20 times: the busy answers a call gets measure its time."""

import pytest

from zastpy import Baudrate, CoreManager, DeadPixel, DeadPixels, Palette

READ, WRITE, BURST_START, BURST_END = 0x80, 0x81, 0x82, 0x83
CAMERA_NOT_READY, INCORRECT_VALUE = 1, 8
BUSY_ANSWERS_PER_TRANSFER = 20


def raises(message, call, *args):
    with pytest.raises(RuntimeError) as error:
        call(*args)
    assert str(error.value) == message


def connected(camera_sim):
    manager = CoreManager()
    manager.connectUart(camera_sim.path, Baudrate.B_921600)
    return manager


def dead_pixels(count):
    pixels = DeadPixels()
    for n in range(count):
        pixels.insertDeadPixel(DeadPixel(1 + 2 * n, 3))
    return pixels


def ramp(shift):
    return Palette("ramp", [[(i + shift) % 256, i, 255 - i] for i in range(256)])


def same(name, value, read):
    if name.startswith("DEAD_PIXELS"):
        return [str(p.getCoordinates()) for p in read.getDeadPixelsList()] == \
            [str(p.getCoordinates()) for p in value.getDeadPixelsList()]
    if name.startswith("PALETTE"):
        return read.getRgb() == value.getRgb()
    return read == value


# The burst end's answer is lost in one way per case; the camera has committed the burst, so the repeat is answered
# FLASH BURST ERROR, and the sector is written again.
FLASH_WRITES = [
    ("kor640", "LED_R_BRIGHTNESS_IN_FLASH", 6, {"kind": "bad_checksum"}),
    ("kor640", "PALETTE_USER_1_IN_FLASH", ramp(1), {"kind": "wrong_address"}),
    ("kor640", "DEAD_PIXELS_IN_FLASH", dead_pixels(3), {"kind": "truncate", "bytes": 0}),
    ("kor640v2", "LED_R_BRIGHTNESS_IN_FLASH", 6, {"kind": "truncate", "bytes": 0}),
    ("kor640v2", "PALETTE_USER_1_IN_FLASH", ramp(2), {"kind": "bad_checksum"}),
    ("kor640v2", "DEAD_PIXELS_IN_FLASH", dead_pixels(4), {"kind": "wrong_address"}),
]


@pytest.mark.parametrize("camera_sim, name, value, fault", FLASH_WRITES, indirect=["camera_sim"],
                         ids=[f"{p}-{n}-{f['kind']}" for p, n, _, f in FLASH_WRITES])
def test_a_flash_write_whose_burst_end_answer_is_lost_succeeds_and_keeps_the_link(camera_sim, name, value, fault):
    manager = connected(camera_sim)
    camera_sim.add_fault(command=BURST_END, **fault)
    manager.setPropertyValue(name, value)
    outcomes = [burst["outcome"] for burst in camera_sim.burst_log()]
    assert outcomes[-2:] == ["committed", "committed"]
    assert manager.getPortName() != "" and name in manager.getPropertyIds()
    assert same(name, value, manager.getPropertyValue(name))


@pytest.mark.parametrize("camera_sim", ["kor640", "kor640v2"], indirect=True)
def test_a_confirmed_flash_write_whose_burst_end_answer_is_lost_confirms(camera_sim):
    manager = connected(camera_sim)
    camera_sim.add_fault("stale", command=BURST_END)
    assert manager.setPropertyValueAndConfirm("LED_R_BRIGHTNESS_IN_FLASH", 7) is None
    assert manager.getPropertyValue("LED_R_BRIGHTNESS_IN_FLASH") == 7 and manager.getPortName() != ""


@pytest.mark.parametrize("camera_sim", ["kor640", "kor640v2", "pex1280"], indirect=True)
def test_a_refused_confirmed_write_raises_the_writes_message_and_reads_nothing_back(camera_sim):
    manager = connected(camera_sim)
    name = "FRAMERATE_CURRENT"
    value = manager.getPropertyValue(name)
    other = next(rate for rate in type(value).__members__.values() if rate != value
                 and rate.name in ("FPS_8_57", "FPS_30"))
    for write in ("setPropertyValue", "setPropertyValueAndConfirm"):
        camera_sim.add_fault("status", status=INCORRECT_VALUE, command=WRITE)
        camera_sim.clear_transcript()
        raises("Write error!", getattr(manager, write), name, other)
        sent = [r[1] for r in camera_sim.requests()]
        # The plain write refreshes the status first; after the write both read only its task's one read-back.
        assert sent[sent.index(WRITE):] == [WRITE, READ]
        assert manager.getPropertyValue(name) == value and manager.getPortName() != ""


@pytest.mark.parametrize("camera_sim", ["kor640", "kor640v2", "pex1280"], indirect=True)
def test_a_connect_to_a_camera_busy_for_good_ends_after_one_identification(camera_sim):
    camera_sim.add_fault("status", status=CAMERA_NOT_READY, count=10000)
    manager = CoreManager()
    raises("Connect failed.", manager.connectUart, camera_sim.path, Baudrate.B_921600)
    # One transfer's busy answers, 9.5 s of waits: no other model was tried.
    assert len(camera_sim.requests()) == BUSY_ANSWERS_PER_TRANSFER
    assert manager.getPortName() == ""
    camera_sim.clear_faults()
    manager.connectUart(camera_sim.path, Baudrate.B_921600)
    assert manager.getPortName() != ""
