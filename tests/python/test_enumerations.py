"""Python enumerations of the module: classes, members, text values and the enumeration rows of the registry."""

import copy
import pickle

import pytest

import zastpy
import zastpy_testing as testing

INVALID = "Invalid value type (expected type: {})"

# Every enumeration class of the module in registration order: (number, identifier) per member in item order.
ENUMERATIONS = {
    "Baudrate": [(4, "B_115200"), (7, "B_921600")],
    "VideoStandartCvbs": [(0, "NTSC_BT601"), (1, "NTSC_SQ"), (2, "PAL_BT601"), (3, "PAL_SQ")],
    "VideoStandartHdmi": [(0, "VGA"), (1, "HD")],
    "AuxilaryPinTriggerMode": [(0, "INTERNAL_TRIGGER"), (1, "EXTERNAL_CONTINUOUS_TRIGGER"),
                               (2, "EXTERNAL_ONE_SHOT_TRIGGER")],
    "AuxilaryPinTriggerState": [(0, "HIGH_IMPEDANCE"), (1, "HIGH_LOGIC_LEVEL"), (2, "LOW_LOGIC_LEVEL"),
                                (3, "INTERNAL_TRIGGER_OUTPUT"), (4, "EXTERNAL_TRIGGER_INPUT"),
                                (5, "NUC_OFFSET_UPDATE_TRIGGER_OUTPUT"), (6, "NUC_OFFSET_UPDATE_REQUEST_INPUT")],
    "Sensor": [(0, "KOR640"), (1, "PEX1280")],
    "Framerate": [(0, "FPS_8_57"), (1, "FPS_30"), (2, "FPS_60")],
    "Core": [(0, "RADIOMETRIC"), (1, "NON_RADIOMETRIC")],
    "Focus": [(0, "MANUAL_H25"), (1, "MANUAL_H34"), (2, "MOTORIC_E25"), (3, "MOTORIC_E34"),
              (4, "MOTORIC_WITH_BAYONET_B25"), (5, "MOTORIC_WITH_BAYONET_B34")],
    "DetectorSensitivity": [(0, "PERFORMANCE_NETD_50MK"), (1, "SUPERIOR_NETD_30MK"), (2, "ULTIMATE_NETD_30MK")],
    "Averaging": [(0, "OFF"), (1, "FRAMES_2"), (2, "FRAMES_4")],
    "SensorCint": [(0, "CINT_6_5_GAIN_1_00"), (1, "CINT_5_5_GAIN_1_18"), (2, "CINT_4_5_GAIN_1_44"),
                   (3, "CINT_3_5_GAIN_1_86"), (4, "CINT_2_5_GAIN_2_60"), (5, "CINT_1_5_GAIN_4_30"),
                   (6, "CINT_1_0_GAIN_6_00"), (7, "CINT_2_0_GAIN_3_00"), (8, "CINT_3_0_GAIN_2_00"),
                   (9, "CINT_4_0_GAIN_1_50"), (10, "CINT_5_0_GAIN_1_20"), (11, "CINT_6_0_GAIN_1_00")],
    "ImageGenerator": [(0, "SENSOR"), (1, "ADC_1"), (2, "ADC_2"), (3, "TEST_PATTERN_DYNAMIC"),
                       (4, "TEST_PATTERN_STATIC")],
    "InternalShutterState": [(0, "OPEN"), (1, "CLOSED")],
    "ShutterUpdateMode": [(0, "PERIODIC"), (1, "ADAPTIVE")],
    "VideoFormat": [(0, "PRE_IGC"), (1, "POST_IGC"), (2, "POST_COLORING")],
    "ReticleMode": [(0, "DISABLED"), (1, "DARK"), (2, "BRIGHT"), (3, "AUTO"), (4, "INVERTED")],
    "MotorFocusMode": [(0, "MANUAL_FOCUS"), (1, "REMOTE_FOCUS"), (2, "IFD"), (3, "NFD"), (4, "MFD")],
    "Plugin": [(0, "ONVIF"), (1, "HDMI"), (2, "QDJ"), (3, "CVBS"), (4, "GIGE"), (5, "NOLT"), (6, "USB"),
               (7, "CMOS"), (8, "SDI"), (9, "MIPI"), (10, "PLEORA_USB")],
    "FirmwareType": [(0, "CMOS_GIGE"), (1, "HDMI"), (2, "ANALOG"), (3, "USB"), (4, "ALL")],
    "ImageEqualizationType": [(0, "AUTO_GAIN_CONTROL"), (1, "MANUAL_GAIN_CONTROL")],
    "BolometerConfigurationSelect": [(0, "MANUAL"), (1, "PRESET")],
    "PersistenceGroup": [(0, "GENERAL"), (1, "VIDEO"), (2, "NUC"), (3, "CONNECTION"), (4, "BOLOMETER"),
                         (5, "FILTERS"), (6, "IGC"), (7, "PIXEL_REPLACEMENT"), (8, "PRESETS"), (9, "CAPTURE"),
                         (10, "PALETTE"), (11, "ALL")],
    "Lens": [(0, "NOT_DEFINED"), (1, "KOR_35"), (2, "KOR_25"), (3, "KOR_14"), (4, "KOR_7_5"), (5, "KOR_50"),
             (6, "KOR_7"), (7, "KOR_73"), (8, "KOR_13"), (9, "KOR_19"), (10, "KOR_60"), (11, "KOR_100"),
             (12, "KOR_35_105"), (13, "KOR_50_150"), (14, "PEX_9"), (15, "PEX_19"), (16, "PEX_35"), (17, "PEX_50"),
             (18, "PEX_75")],
    "LensVariant": [(0, "Undefined"), (1, "A"), (2, "B"), (3, "C")],
    "PresetVersion": [(0, "PRESET_VERSION_NOT_DEFINED"), (1, "PRESET_VERSION_WITH_SNUC"),
                      (2, "PRESET_VERSION_WITH_ONUC")],
    "Range": [(0, "NOT_DEFINED"), (1, "R1"), (2, "R2"), (3, "R3"), (4, "HIGH_GAIN"), (5, "LOW_GAIN"),
              (6, "SUPER_GAIN")],
    "ImageDataType": [(0, "PRE_IGC"), (1, "POST_IGC"), (2, "POST_COLORING"), (3, "POST_COLORING_RGB")],
    "CommonTrigger": [(0, "NUC_OFFSET_UPDATE"), (1, "CLEAN_DP"), (2, "SET_SELECTED_PRESET"),
                      (3, "FRAME_CAPTURE_START")],
    "ResetTrigger": [(0, "RESET_FROM_LOADER"), (1, "STAY_IN_LOADER"), (2, "SOFTWARE_RESET"), (3, "RESET_TO_LOADER"),
                     (4, "RESET_TO_FACTORY_DEFAULT")],
}

# Module-level names exported by several enumerations and the class whose member they end as.
SHADOWED = {
    "PRE_IGC": "ImageDataType",
    "POST_IGC": "ImageDataType",
    "POST_COLORING": "ImageDataType",
    "HDMI": "FirmwareType",
    "USB": "FirmwareType",
    "ALL": "PersistenceGroup",
    "NOT_DEFINED": "Range",
}

EIGHT_BIT = ["SensorCint", "ImageEqualizationType", "BolometerConfigurationSelect", "PersistenceGroup"]


def test_every_enumeration_class_and_its_members():
    classes = {name: value for name, value in vars(zastpy).items()
               if isinstance(value, type) and hasattr(value, "__members__")}
    assert list(classes) == list(ENUMERATIONS)
    owner = {}
    for name, members in ENUMERATIONS.items():
        cls = classes[name]
        assert cls.__name__ == name
        assert [(int(m), n) for n, m in cls.__members__.items()] == members
        for _, identifier in members:
            owner[identifier] = name
    for identifier, name in owner.items():
        assert getattr(zastpy, identifier) is getattr(classes[name], identifier), identifier
    for identifier, name in SHADOWED.items():
        assert owner[identifier] == name


def test_enumerations_behave_as_plain_binding_enumerations():
    sensor = zastpy.Sensor
    assert sensor.PEX1280 == sensor(1) and sensor.KOR640 != sensor.PEX1280
    assert sensor.KOR640 != 0 and not (sensor.KOR640 == 0)
    assert zastpy.Plugin.HDMI != zastpy.FirmwareType.HDMI
    assert zastpy.Baudrate.B_921600 != 7
    assert int(sensor.PEX1280) == 1 and sensor.PEX1280.__index__() == 1 and hash(sensor.PEX1280) == 1
    assert [10, 20][sensor.PEX1280] == 20
    with pytest.raises(TypeError):
        zastpy.Focus.MANUAL_H25 < zastpy.Focus.MANUAL_H34
    with pytest.raises(TypeError):
        zastpy.Focus.MANUAL_H25 + 1
    for member in (zastpy.PersistenceGroup.ALL, zastpy.Focus.MOTORIC_E34):
        assert pickle.loads(pickle.dumps(member)) == member
        assert copy.deepcopy(member) == member
    assert str(zastpy.Averaging.FRAMES_2) == "Averaging.FRAMES_2"
    assert repr(zastpy.Averaging.FRAMES_2) == "<Averaging.FRAMES_2: 1>"
    assert sensor(5).name == "???" and int(sensor(5)) == 5
    for name in EIGHT_BIT:
        cls = getattr(zastpy, name)
        assert int(cls(255)) == 255
        for number in (-1, 256):
            with pytest.raises(TypeError):
                cls(number)
    assert zastpy.Sensor.__doc__.lstrip().startswith("Members:")


def test_registering_an_item_type_again():
    before = testing.RegistryModel().access().describe("REGISTRY_ENUM_Sensor")
    testing.registerSensorAs("Sensor")
    assert testing.RegistryModel().access().describe("REGISTRY_ENUM_Sensor") == before
    with pytest.raises(RuntimeError) as error:
        testing.registerSensorAs("Other")
    assert str(error.value) == 'Type `N4core6Sensor4ItemE` already registered in pybind as "Sensor", not "Other"!'


def test_a_table_with_a_duplicate_identifier_fails_the_import_and_makes_no_entry():
    with pytest.raises(ImportError, match="SAME"):
        testing.runInit("duplicate_identifiers")
    assert "testvalues::DuplicateIdentifiers::Item" not in testing.registeredTypeNames()


@pytest.fixture
def model():
    return testing.RegistryModel()


@pytest.fixture
def access(model):
    return model.access()


def test_descriptions_list_the_identifiers(access):
    assert access.describe("REGISTRY_ENUM_VideoStandartHdmi") == "Values: [VGA, HD] | Type: VideoStandartHdmi"
    assert access.describe("REGISTRY_ENUM_LIMITED_FRAMERATE") == (
        "Values: [FPS_8_57, FPS_30, FPS_60] | Type: Framerate | Info: two rates")
    assert access.describe("REGISTRY_ENUM_ImageGenerator") == (
        "Values: [SENSOR, ADC_1, ADC_2, TEST_PATTERN_DYNAMIC, TEST_PATTERN_STATIC] | Type: ImageGenerator")
    assert access.describe("REGISTRY_ENUM_SensorCint") == (
        "Values: [" + ", ".join(n for _, n in ENUMERATIONS["SensorCint"]) + "] | Type: SensorCint")
    with pytest.raises(RuntimeError, match="^Property has no numeric range$"):
        access.range("REGISTRY_ENUM_Plugin")


@pytest.mark.parametrize("name", [n for n in ENUMERATIONS if n not in ("Lens", "LensVariant", "PresetVersion", "Range",
                                                                       "ImageDataType", "CommonTrigger",
                                                                       "ResetTrigger")])
def test_every_enumeration_property_reads_and_writes_members(model, access, name):
    id_string = "REGISTRY_ENUM_" + name
    cls = getattr(zastpy, name)
    number, identifier = ENUMERATIONS[name][-1]
    model.storeValue(id_string, cls(number))
    read = access.read(id_string)
    assert read == getattr(cls, identifier) and type(read) is cls
    access.write(id_string, identifier.lower())
    access.write(id_string, read)
    assert model.writtenValues(id_string) == [read, read]
    refused = number if name != "Baudrate" else 4
    with pytest.raises(RuntimeError) as error:
        access.write(id_string, refused)
    assert str(error.value) == INVALID.format(name)


# Text given to the plain setter of the image-generator property, and the item it selects (None: refused).
TEXTS = [
    ("SENSOR", 0),
    ("sensor", 0),
    ("SeNsOr", 0),
    (b"ADC_2", 2),
    (bytearray(b"test_pattern_static"), 4),
    ("TEST_\tPATTERN_STATIC", 4),
    ("ADC_1\n", 1),
    ("ADC_1\r\n", 1),
    ("\x7fSEN\x00SOR", 0),
    (b"SEN\x80SOR\xff", 0),
    ("SENSÖR", None),
    (" SENSOR", None),
    ("SENSOR ", None),
    ("TEST PATTERN STATIC", None),
    ("Infrared detector", None),
    ("0", None),
    ("", None),
    ("\t\r\n", None),
]


@pytest.mark.parametrize("text, item", TEXTS)
def test_text_values(model, access, text, item):
    if item is None:
        with pytest.raises(RuntimeError, match="^Invalid enum value!$"):
            access.write("REGISTRY_ENUM_ImageGenerator", text)
        assert model.writtenValues("REGISTRY_ENUM_ImageGenerator") == []
    else:
        access.write("REGISTRY_ENUM_ImageGenerator", text)
        assert model.writtenValues("REGISTRY_ENUM_ImageGenerator") == [zastpy.ImageGenerator(item)]


def test_text_lookups_of_the_merged_tables_and_the_triggers(model, access):
    for text, item in [("QDJ", 2), ("sdi", 8), ("MIPI", 9), ("pleora_usb", 10)]:
        access.write("REGISTRY_ENUM_Plugin", text)
        assert model.writtenValues("REGISTRY_ENUM_Plugin")[-1] == zastpy.Plugin(item)
    access.write("REGISTRY_ENUM_SensorCint", "cint_1_0_gain_6_00")
    assert model.writtenValues("REGISTRY_ENUM_SensorCint") == [zastpy.SensorCint.CINT_1_0_GAIN_6_00]
    with pytest.raises(RuntimeError, match="^Invalid enum value!$"):
        access.write("REGISTRY_ENUM_SensorCint", "1.0 pF (6.0x)")
    with pytest.raises(RuntimeError, match="^Invalid enum value!$"):
        access.write("REGISTRY_ENUM_Baudrate", "B_9600")
    assert testing.commonTriggerFromText(b"clean_dp\n") == 1
    assert testing.resetTriggerFromText(b"RESET_TO_FACTORY_DEFAULT") == 4
    with pytest.raises(RuntimeError, match="^Invalid enum value!$"):
        testing.resetTriggerFromText(b"RESET")


@pytest.mark.parametrize(
    "value",
    [1, 1.0, None, zastpy.FirmwareType.HDMI, zastpy.VideoFormat.PRE_IGC, "\ud800"],
    ids=["int", "float", "None", "other enumeration", "same identifier and number", "not encodable"],
)
def test_values_that_are_neither_text_nor_a_member_are_refused(model, access, value):
    id_string = "REGISTRY_ENUM_Plugin" if value is not zastpy.VideoFormat.PRE_IGC else "REGISTRY_ENUM_ImageGenerator"
    type_name = id_string.rsplit("_", 1)[1]
    for call in (access.write, access.writeConfirmed):
        with pytest.raises(RuntimeError) as error:
            call(id_string, value)
        assert str(error.value) == INVALID.format(type_name)
    assert model.writtenValues(id_string) == []


def test_the_confirmed_setter_takes_members_only(model, access):
    for text in ("FPS_30", b"FPS_30"):
        with pytest.raises(RuntimeError) as error:
            access.writeConfirmed("REGISTRY_ENUM_Framerate", text)
        assert str(error.value) == INVALID.format("Framerate")
    model.storeValue("REGISTRY_ENUM_Framerate", zastpy.Framerate.FPS_30)
    access.writeConfirmed("REGISTRY_ENUM_Framerate", zastpy.Framerate.FPS_30)
    assert model.writtenValues("REGISTRY_ENUM_Framerate") == [zastpy.Framerate.FPS_30]


def test_a_write_the_property_refuses(model, access):
    for value in ("FPS_60", zastpy.Framerate.FPS_60):
        with pytest.raises(RuntimeError, match="^Value is not valid for this property!$"):
            access.write("REGISTRY_ENUM_LIMITED_FRAMERATE", value)
    assert model.writtenValues("REGISTRY_ENUM_LIMITED_FRAMERATE") == []


def test_an_item_without_a_member_reads_and_writes_back(model, access):
    model.storeValue("REGISTRY_ENUM_Baudrate", zastpy.Baudrate(8))
    read = access.read("REGISTRY_ENUM_Baudrate")
    assert read.name == "???" and int(read) == 8
    assert read != zastpy.Baudrate.B_921600
    access.write("REGISTRY_ENUM_Baudrate", read)
    assert [int(v) for v in model.writtenValues("REGISTRY_ENUM_Baudrate")] == [8]
