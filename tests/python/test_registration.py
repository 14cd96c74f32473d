import re

import pytest

import zastpy
import zastpy_testing as testing

IMPORT_ORDER = [
    "Baudrate",
    "VideoStandartCvbs",
    "VideoStandartHdmi",
    "AuxilaryPinTriggerMode",
    "AuxilaryPinTriggerState",
    "Sensor",
    "Framerate",
    "Core",
    "Focus",
    "DetectorSensitivity",
    "Averaging",
    "SensorCint",
    "ImageGenerator",
    "InternalShutterState",
    "ShutterUpdateMode",
    "VideoFormat",
    "ReticleMode",
    "MotorFocusMode",
    "Plugin",
    "FirmwareType",
    "ImageEqualizationType",
    "BolometerConfigurationSelect",
    "PersistenceGroup",
    "Lens",
    "LensVariant",
    "PresetVersion",
    "Range",
    "PresetId",
    "SnucTable",
    "PixelCoordinates",
    "Image",
    "ImageDataType",
    "ImageData",
    "Palette",
    "DeadPixel",
    "DeadPixels",
    "gigeDevice",
    "CommonTrigger",
    "ResetTrigger",
    "CoreManager",
]


def test_types_are_registered_in_import_order():
    names = [name for name, value in vars(zastpy).items() if isinstance(value, type)]
    assert names == IMPORT_ORDER
    # The property enumerations are the first names after the version.
    assert list(vars(zastpy))[list(vars(zastpy)).index("__version__") + 1] == "Baudrate"


def test_unregistered_wrappers_stay_out_of_the_module():
    for name in ("addressRange", "TCSIPacket", "TCSI_STATUS", "VideoRecorderType", "FrameWithDelay"):
        assert not hasattr(zastpy, name)


@pytest.mark.parametrize(
    "enum, members",
    [
        (zastpy.CommonTrigger, ["NUC_OFFSET_UPDATE", "CLEAN_DP", "SET_SELECTED_PRESET", "FRAME_CAPTURE_START"]),
        (
            zastpy.ResetTrigger,
            ["RESET_FROM_LOADER", "STAY_IN_LOADER", "SOFTWARE_RESET", "RESET_TO_LOADER", "RESET_TO_FACTORY_DEFAULT"],
        ),
        (zastpy.LensVariant, ["Undefined", "A", "B", "C"]),
        (zastpy.PresetVersion, ["PRESET_VERSION_NOT_DEFINED", "PRESET_VERSION_WITH_SNUC", "PRESET_VERSION_WITH_ONUC"]),
        (zastpy.Range, ["NOT_DEFINED", "R1", "R2", "R3", "HIGH_GAIN", "LOW_GAIN", "SUPER_GAIN"]),
        (zastpy.ImageDataType, ["PRE_IGC", "POST_IGC", "POST_COLORING", "POST_COLORING_RGB"]),
    ],
)
def test_enumerations_list_their_identifiers_in_key_order(enum, members):
    assert list(enum.__members__) == members
    assert [int(member) for member in enum.__members__.values()] == list(range(len(members)))


def test_lens_members():
    names = list(zastpy.Lens.__members__)
    assert names[:3] == ["NOT_DEFINED", "KOR_35", "KOR_25"] and names[-1] == "PEX_75"
    assert int(zastpy.Lens.PEX_75) == 18


def test_enumerations_are_strict():
    reset = zastpy.ResetTrigger.RESET_TO_FACTORY_DEFAULT
    assert int(reset) == 4
    assert reset != 4
    assert reset == zastpy.ResetTrigger.RESET_TO_FACTORY_DEFAULT
    assert zastpy.Lens.NOT_DEFINED != zastpy.Range.NOT_DEFINED
    assert zastpy.CommonTrigger.NUC_OFFSET_UPDATE != zastpy.ResetTrigger.RESET_FROM_LOADER


def test_members_are_exported_and_a_later_enumeration_wins():
    assert zastpy.NUC_OFFSET_UPDATE is zastpy.CommonTrigger.NUC_OFFSET_UPDATE
    assert zastpy.RESET_TO_FACTORY_DEFAULT is zastpy.ResetTrigger.RESET_TO_FACTORY_DEFAULT
    assert zastpy.NOT_DEFINED is zastpy.Range.NOT_DEFINED
    assert zastpy.PRE_IGC is zastpy.ImageDataType.PRE_IGC
    assert zastpy.Undefined is zastpy.LensVariant.Undefined
    assert not hasattr(zastpy.LensVariant, "NOT_DEFINED")


def test_a_repeated_declaration_under_the_same_name_is_skipped():
    before = testing.countedDeclarations()
    testing.registerCounted("Counted")
    testing.registerCounted("Counted")
    assert testing.countedDeclarations() == before + 1
    assert testing.Counted() is not None


def test_a_declaration_under_another_name_is_refused():
    testing.registerCounted("Counted")
    with pytest.raises(RuntimeError) as error:
        testing.registerCounted("Renamed")
    assert re.fullmatch(r'Type `[^`]+CountedType[^`]*` already registered in pybind as "Counted", not "Renamed"!', str(error.value))
    assert not hasattr(testing, "Renamed")


def test_a_declaration_that_fails_halfway_is_not_swallowed():
    with pytest.raises(RuntimeError, match="^declaration failed halfway$"):
        testing.registerBroken()


def test_init_turns_a_python_error_into_import_error_with_cause():
    with pytest.raises(ImportError, match="^initialization failed$") as error:
        testing.runInit("python_error")
    assert isinstance(error.value.__cause__, ModuleNotFoundError)


@pytest.mark.parametrize(
    "kind, message",
    [
        ("std_exception", "registration failed"),
        ("conflict", 'already registered in pybind as "DeadPixels", not "DeadPixelMap"!'),
        ("unguarded", "Cannot guard the methods of zastpy_init_probe.Unguarded: none of its 2 methods has a pybind11"
                      " function record that the guard can read"),
    ],
)
def test_init_turns_other_errors_into_import_error_with_their_text(kind, message):
    with pytest.raises(ImportError) as error:
        testing.runInit(kind)
    assert str(error.value).endswith(message)
    if kind == "conflict":
        assert str(error.value).startswith("Type `N6python10DeadPixelsE`")
    assert error.value.__cause__ is None


def test_init_gives_the_module_with_its_version():
    module = testing.runInit("ok")
    assert module.__version__ == "1.10.0-272"
    assert module.registered is True


@pytest.mark.parametrize(
    "kind, exception",
    [
        ("runtime_error", RuntimeError),
        ("out_of_range", IndexError),
        ("invalid_argument", ValueError),
        ("bad_optional_access", RuntimeError),
        ("bad_function_call", RuntimeError),
        ("bad_variant_access", RuntimeError),
    ],
)
def test_native_errors_reach_python_translated(kind, exception):
    with pytest.raises(exception) as error:
        testing.throwNative(kind)
    assert type(error.value) is exception
