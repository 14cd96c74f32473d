"""CoreManager triggers and resets over the simulated first-family camera."""

import pytest

from zastpy import Baudrate, CommonTrigger, CoreManager, ResetTrigger

WRITE = 0x81
TRIGGER_REGISTER, ADMIN_TRIGGER_REGISTER, RATE_REGISTER = 0x4, 0x8, 0x400
LED_R_REGISTER, STORED_COPIES = 0x164, 0xD0800000
OPERATION_UNAVAILABLE = 7
STATUS_ADMIN = 0x10
kor640 = pytest.mark.parametrize("camera_sim", ["kor640"], indirect=True)


def raises(message, call, *args):
    with pytest.raises(RuntimeError) as error:
        call(*args)
    assert str(error.value) == message


@pytest.fixture
def manager(camera_sim):
    manager = CoreManager()
    manager.connectUart(camera_sim.path, Baudrate.B_921600)
    return manager


def words_to(camera_sim, address):
    """The words written to a register, in order."""
    return [int.from_bytes(r[7:11], "little") for r in camera_sim.requests()
            if r[1] == WRITE and int.from_bytes(r[2:6], "little") == address]


@pytest.mark.parametrize("query, text, accepted", [
    ("supportsCommonTrigger", "nuc_offset_update", True),
    ("supportsCommonTrigger", "NUC_OFFSET_UPDATE\n", True),
    ("supportsCommonTrigger", "\tCLEAN_DP", True),
    ("supportsCommonTrigger", "NUC_OFFSET_UPDATE ", False),
    ("supportsCommonTrigger", "0", False),
    ("supportsCommonTrigger", "NUC_OFFSET", False),
    ("supportsResetTrigger", "software_reset\r\n", True),
    ("supportsResetTrigger", " SOFTWARE_RESET", False),
    ("supportsResetTrigger", "RESET_TO_ADMIN", False),
])
def test_trigger_support_by_text(query, text, accepted):
    manager = CoreManager()
    if accepted:
        assert getattr(manager, query)(text) is True
    else:
        raises("Invalid enum value!", getattr(manager, query), text)


def test_every_named_trigger_is_supported_by_the_first_family():
    manager = CoreManager()
    assert all(manager.supportsCommonTrigger(t) for t in CommonTrigger.__members__.values())
    assert all(manager.supportsResetTrigger(t) for t in ResetTrigger.__members__.values())


@kor640
def test_triggers_write_their_command_word(camera_sim, manager):
    camera_sim.clear_transcript()
    manager.activateCommonTrigger(CommonTrigger.NUC_OFFSET_UPDATE)
    manager.activateCommonTrigger("nuc_offset_update")
    manager.runNucOffsetUpdate()
    manager.activateCommonTrigger(CommonTrigger.SET_SELECTED_PRESET)
    assert words_to(camera_sim, TRIGGER_REGISTER) == [0x4, 0x4, 0x4, 0x10]
    assert camera_sim.command("shutter_count") == 3
    assert not manager.isAnyTriggerActive()


@kor640
def test_refused_trigger_arguments_touch_nothing(camera_sim):
    camera_sim.set_status(STATUS_ADMIN)
    manager = CoreManager()
    manager.connectUart(camera_sim.path, Baudrate.B_921600)
    names = manager.getPropertyIds()
    camera_sim.clear_transcript()
    # Items without a Python name: the factory list clean, the second admin trigger, the restart into admin mode.
    for call, argument in ((manager.activateCommonTrigger, CommonTrigger(4)),
                           (manager.activateCommonTrigger, CommonTrigger(5)),
                           (manager.supportsCommonTrigger, CommonTrigger(4)),
                           (manager.activateResetTriggerAndReconnect, ResetTrigger(5)),
                           (manager.supportsResetTrigger, ResetTrigger(5)),
                           (manager.activateResetTriggerAndReconnect, "RESET_TO_ADMIN"),
                           (manager.activateResetTriggerAndReconnect, "SOFTWARE_RESET "),
                           (manager.activateCommonTrigger, "CLEAN_FACTORY_DP")):
        raises("Invalid enum value!", call, argument)
    assert words_to(camera_sim, TRIGGER_REGISTER) == [] and words_to(camera_sim, ADMIN_TRIGGER_REGISTER) == []
    assert manager.getPropertyIds() == names and not manager.isCameraInMain()


@kor640
def test_resets_restart_the_camera_and_reconnect(camera_sim, manager):
    red = lambda: manager.getPropertyValue("LED_R_BRIGHTNESS_CURRENT")
    manager.setPropertyValue("LED_R_BRIGHTNESS_CURRENT", 7)
    manager.resetCore()
    assert red() == 5, "working registers back from their stored copies"
    manager.setPropertyValue("LED_R_BRIGHTNESS_CURRENT", 7)
    manager.activateResetTriggerAndReconnect("software_reset")
    assert red() == 5
    camera_sim.write_memory(STORED_COPIES + LED_R_REGISTER, (9).to_bytes(4, "little"))
    manager.resetToFactoryDefault()
    assert red() == 5 and camera_sim.read_memory(STORED_COPIES + LED_R_REGISTER, 4) == (5).to_bytes(4, "little")
    assert words_to(camera_sim, TRIGGER_REGISTER) == [0x1, 0x1, 0x80]
    assert manager.isCameraInMain() and "FRAMERATE_CURRENT" in manager.getPropertyIds()


@kor640
def test_a_reset_to_the_loader_keeps_the_rate_in_use(camera_sim, manager):
    manager.setPropertyValue("UART_BAUDRATE_CURRENT", Baudrate.B_115200)
    main = manager.getPropertyIds()
    manager.activateResetTriggerAndReconnect(ResetTrigger.RESET_TO_LOADER)
    assert manager.isCameraInLoader()
    assert camera_sim.read_memory(RATE_REGISTER, 4) == (4).to_bytes(4, "little")
    loader = manager.getPropertyIds()
    assert loader != main and "FRAMERATE_CURRENT" not in loader, "the map is the loader's"
    manager.activateResetTriggerAndReconnect(ResetTrigger.RESET_FROM_LOADER)
    assert manager.isCameraInMain() and manager.getPropertyIds() == main


@kor640
def test_a_refused_reset_raises_and_stays_connected(camera_sim, manager):
    camera_sim.add_fault("status", status=OPERATION_UNAVAILABLE, command=WRITE, address=TRIGGER_REGISTER)
    with pytest.raises(RuntimeError):
        manager.resetCore()
    assert manager.isCameraInMain() and "FRAMERATE_CURRENT" in manager.getPropertyIds()
