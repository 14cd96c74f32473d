import pathlib

import pytest

import zastpy
import zastpy_testing as testing

# Key (native value type) and Python type name of the rows of the registry table: the basic rows, the
# enumeration rows, then the converted rows.
REGISTRY_ROWS = {
    "int": "int",
    "short": "int16_t",
    "unsigned int": "unsigned",
    "bool": "bool",
    "double": "double",
    "float": "float",
    "std::string": "str",
    "std::pair<short, short>": "pairOfInts",
    "std::pair<float, float>": "pairOfInts",
    "std::filesystem::path": "path",
    "std::vector<float>": "listOfFloat",
    "core::PresetId": "PresetId",
    "std::vector<core::PresetId>": "List_PresetId",
    "core::Baudrate::Item": "Baudrate",
    "core::VideoStandartCvbs::Item": "VideoStandartCvbs",
    "core::VideoStandartHdmi::Item": "VideoStandartHdmi",
    "core::AuxilaryPinTriggerMode::Item": "AuxilaryPinTriggerMode",
    "core::AuxilaryPinTriggerState::Item": "AuxilaryPinTriggerState",
    "core::Sensor::Item": "Sensor",
    "core::Framerate::Item": "Framerate",
    "core::Core::Item": "Core",
    "core::Focus::Item": "Focus",
    "core::DetectorSensitivity::Item": "DetectorSensitivity",
    "core::TimeDomainAveraging::Item": "Averaging",
    "core::SensorCint::Item": "SensorCint",
    "core::ImageGenerator::Item": "ImageGenerator",
    "core::InternalShutterState::Item": "InternalShutterState",
    "core::ShutterUpdateMode::Item": "ShutterUpdateMode",
    "core::VideoFormat::Item": "VideoFormat",
    "core::ReticleMode::Item": "ReticleMode",
    "core::MotorFocusMode::Item": "MotorFocusMode",
    "core::Plugin::Item": "Plugin",
    "core::FirmwareType::Item": "FirmwareType",
    "core::ImageEqualizationType::Item": "ImageEqualizationType",
    "core::BolometerConfigurationSelectPex1280::Item": "BolometerConfigurationSelect",
    "core::PersistenceGroup::Item": "PersistenceGroup",
    "core::ArticleNumber": "str",
    "core::Version": "str",
    "std::array<unsigned int, 3>": "str",
    "core::NucMatrix": "List_float",
    "core::SnucMatrix": "List_float",
    "core::GskTable": "List_uint16",
    "core::SnucTable": "SnucTable",
    "dizeze::Palette": "Palette",
    "core::ImageData": "ImageData",
    "core::DeadPixels": "DeadPixels",
    "std::vector<core::PixelCoordinates>": "ListPixelCoordinates",
    "boost::posix_time::ptime": "unsigned",
}

INVALID = "Invalid value type (expected type: {})"


def preset(lens=zastpy.Lens.KOR_35, range_=zastpy.Range.R1):
    return zastpy.PresetId(lens, zastpy.LensVariant.A, zastpy.PresetVersion.PRESET_VERSION_WITH_SNUC, range_)


def fields(value):
    return (value.lens, value.lensVariant, value.presetVersion, value.range)


@pytest.fixture
def model():
    return testing.RegistryModel()


@pytest.fixture
def access(model):
    return model.access()


def test_registry_holds_the_rows():
    assert testing.registeredTypeNames() == REGISTRY_ROWS
    # With the test module's own "Reading".
    assert testing.registryEntryCount() == len(REGISTRY_ROWS) + 1


def test_a_second_registration_keeps_the_first_record(model, access):
    testing.registryRegistersAgain()
    assert testing.registeredTypeNames() == REGISTRY_ROWS
    model.storeValue("REGISTRY_INT", 3)
    assert access.describe("REGISTRY_INT") == "Type: int | Info: percent"
    assert access.read("REGISTRY_INT") == 3


def test_description(access):
    assert access.describe("REGISTRY_INT") == "Type: int | Info: percent"
    assert access.describe("REGISTRY_UNSIGNED") == "Type: unsigned"
    assert access.describe("REGISTRY_PRESET_IDS") == "Type: List_PresetId"
    assert access.describe("REGISTRY_FLOAT_PAIR") == "Type: pairOfInts"


def test_range(model, access):
    assert access.range("REGISTRY_INT") == [0, 100]
    assert access.range("REGISTRY_UNSIGNED") == [10, 4294967295]
    low, high = access.range("REGISTRY_DOUBLE")
    assert (low, high) == (-40.5, 125.25) and isinstance(low, float)
    assert access.range("REGISTRY_PLAIN_INT") == []
    assert access.range("REGISTRY_SHORT") == []
    assert access.range("REGISTRY_FLOAT") == []
    assert model.refreshCount("REGISTRY_INT") == 0
    for id_string in ("REGISTRY_BOOL", "REGISTRY_STRING", "REGISTRY_PRESET_ID", "REGISTRY_FLOAT_PAIR",
                      "REGISTRY_PATH", "REGISTRY_FLOATS", "REGISTRY_MISSING"):
        with pytest.raises(RuntimeError, match="^Property has no numeric range$"):
            access.range(id_string)


@pytest.mark.parametrize("call", ["describe", "read"])
def test_an_id_without_adapter_has_no_record(access, call):
    with pytest.raises(IndexError, match="^map::at:  key not found$"):
        getattr(access, call)("REGISTRY_MISSING")


def test_writes_of_an_id_without_adapter_have_no_record(access):
    for call in (access.write, access.writeConfirmed):
        with pytest.raises(IndexError, match="^map::at:  key not found$"):
            call("REGISTRY_MISSING", 1)


@pytest.mark.parametrize(
    "id_string, stored, expected",
    [
        ("REGISTRY_UNSIGNED", 4294967295, 4294967295),
        ("REGISTRY_PLAIN_INT", -7, -7),
        ("REGISTRY_BOOL", True, True),
        ("REGISTRY_BOOL", False, False),
        ("REGISTRY_DOUBLE", 0.1, 0.1),
        ("REGISTRY_STRING", "Grüße", "Grüße"),
        ("REGISTRY_SHORT", -1, -1),
        ("REGISTRY_FLOAT", 0.1, 0.10000000149011612),
        ("REGISTRY_SHORT_PAIR", (3, -4), (3, -4)),
        ("REGISTRY_FLOAT_PAIR", (0.5, 2), (0.5, 2.0)),
        ("REGISTRY_PATH", "/tmp/x/y.txt", pathlib.Path("/tmp/x/y.txt")),
        ("REGISTRY_FLOATS", [0.5, 1.5], [0.5, 1.5]),
        ("REGISTRY_FLOATS", [], []),
    ],
)
def test_getters_give_the_python_forms(model, access, id_string, stored, expected):
    model.storeValue(id_string, stored)
    value = access.read(id_string)
    assert value == expected
    assert type(value) is type(expected)
    if isinstance(value, tuple):
        assert [type(v) for v in value] == [type(v) for v in expected]


def test_preset_ids_read_as_new_objects(model, access):
    model.storeValue("REGISTRY_PRESET_ID", preset())
    first = access.read("REGISTRY_PRESET_ID")
    first.range = zastpy.Range.R3
    second = access.read("REGISTRY_PRESET_ID")
    assert fields(second) == fields(preset())
    assert second is not first

    model.storeValue("REGISTRY_PRESET_IDS", [preset(), preset(range_=zastpy.Range.R2)])
    listed = access.read("REGISTRY_PRESET_IDS")
    assert isinstance(listed, list) and [v.range for v in listed] == [zastpy.Range.R1, zastpy.Range.R2]
    listed[0].lens = zastpy.Lens.KOR_50
    assert access.read("REGISTRY_PRESET_IDS")[0].lens == zastpy.Lens.KOR_35


def test_getter_failures(model, access):
    model.storeError("REGISTRY_PLAIN_INT", "Read error!", "address: 0x10")
    with pytest.raises(RuntimeError, match="^Read error!$"):
        access.read("REGISTRY_PLAIN_INT")
    model.storeEmpty("REGISTRY_BOOL")
    with pytest.raises(RuntimeError, match="^Data not ready!$"):
        access.read("REGISTRY_BOOL")
    with pytest.raises(RuntimeError, match="^Unsupported property!$"):
        access.read("REGISTRY_INACTIVE_INT")


def test_text_that_is_not_utf8_reads_with_a_replacement_character_per_bad_byte(model, access):
    model.storeValue("REGISTRY_STRING", b"\xff\xfeok \xc3\xa9")
    assert access.read("REGISTRY_STRING") == "\ufffd\ufffdok \u00e9"


@pytest.mark.parametrize(
    "id_string, value, written",
    [
        ("REGISTRY_DOUBLE", 12, 12.0),
        ("REGISTRY_UNSIGNED", 4294967295, 4294967295),
        ("REGISTRY_BOOL", True, True),
        ("REGISTRY_STRING", "text", "text"),
        ("REGISTRY_FLOAT", 3, 3.0),
        ("REGISTRY_SHORT", -32768, -32768),
        ("REGISTRY_SHORT_PAIR", [1, 2], (1, 2)),
        ("REGISTRY_FLOAT_PAIR", (1, 2.5), (1.0, 2.5)),
        ("REGISTRY_PATH", "a/b", pathlib.Path("a/b")),
        ("REGISTRY_PATH", b"a/c", pathlib.Path("a/c")),
        ("REGISTRY_PATH", pathlib.Path("a/d"), pathlib.Path("a/d")),
        ("REGISTRY_FLOATS", (1, 2.5), [1.0, 2.5]),
    ],
)
def test_setters_accept(model, access, id_string, value, written):
    access.write(id_string, value)
    assert model.writtenValues(id_string) == [written]


def test_setters_accept_preset_sequences(model, access):
    access.write("REGISTRY_PRESET_ID", preset())
    access.write("REGISTRY_PRESET_IDS", [preset()])
    access.write("REGISTRY_PRESET_IDS", (preset(), preset(range_=zastpy.Range.R2)))
    assert [len(v) for v in model.writtenValues("REGISTRY_PRESET_IDS")] == [1, 2]
    assert fields(model.writtenValues("REGISTRY_PRESET_ID")[0]) == fields(preset())


@pytest.mark.parametrize(
    "id_string, value, type_name",
    [
        ("REGISTRY_PLAIN_INT", "12", "int"),
        ("REGISTRY_PLAIN_INT", 1.5, "int"),
        ("REGISTRY_PLAIN_INT", None, "int"),
        ("REGISTRY_UNSIGNED", -1, "unsigned"),
        ("REGISTRY_UNSIGNED", 4294967296, "unsigned"),
        ("REGISTRY_BOOL", None, "bool"),
        ("REGISTRY_STRING", 5, "str"),
        ("REGISTRY_SHORT", 32768, "int16_t"),
        ("REGISTRY_SHORT_PAIR", [1, 2, 3], "pairOfInts"),
        ("REGISTRY_FLOAT_PAIR", None, "pairOfInts"),
        ("REGISTRY_FLOATS", "abc", "listOfFloat"),
        ("REGISTRY_PATH", 5, "path"),
        ("REGISTRY_PRESET_ID", None, "PresetId"),
        ("REGISTRY_PRESET_ID", 1, "PresetId"),
        ("REGISTRY_PRESET_IDS", [None], "List_PresetId"),
        ("REGISTRY_PRESET_IDS", [1], "List_PresetId"),
    ],
)
def test_setters_refuse_values_that_do_not_convert(model, access, id_string, value, type_name):
    for call in (access.write, access.writeConfirmed):
        with pytest.raises(RuntimeError) as error:
            call(id_string, value)
        assert str(error.value) == INVALID.format(type_name)
    assert model.writtenValues(id_string) == []
    assert model.refreshCount(id_string) == 0


@pytest.mark.parametrize(
    "id_string, value, message",
    [
        ("REGISTRY_READ_ONLY_INT", 1, "Unable to write!"),
        ("REGISTRY_INT", 101, "Value out of range!"),
        ("REGISTRY_INACTIVE_INT", 1, "Unable to write!"),
    ],
)
def test_refused_writes(model, access, id_string, value, message):
    for call in (access.write, access.writeConfirmed):
        with pytest.raises(RuntimeError, match=f"^{message}$"):
            call(id_string, value)
    assert model.refreshCount(id_string) == 0


def test_a_failed_device_write_reaches_python_through_the_last_write_result(model, access):
    model.setWriteResult("REGISTRY_PLAIN_INT", "Write error!")
    with pytest.raises(RuntimeError, match="^Write error!$"):
        access.write("REGISTRY_PLAIN_INT", 4)
    assert model.writtenValues("REGISTRY_PLAIN_INT") == [4]


def test_confirmed_writes(model, access):
    model.storeValue("REGISTRY_PLAIN_INT", 7)
    access.writeConfirmed("REGISTRY_PLAIN_INT", 7)
    assert model.refreshCount("REGISTRY_PLAIN_INT") == 1

    model.scriptReads("REGISTRY_INT", [1, 2, 9])
    access.writeConfirmed("REGISTRY_INT", 9)
    assert model.refreshCount("REGISTRY_INT") == 3
    assert model.writtenValues("REGISTRY_INT") == [9]

    model.storeValue("REGISTRY_UNSIGNED", 11)
    with pytest.raises(RuntimeError, match="^setValueAndConfirm verification failed$"):
        access.writeConfirmed("REGISTRY_UNSIGNED", 12)
    assert model.refreshCount("REGISTRY_UNSIGNED") >= 1


def test_converter_failures(model, access):
    # The test module's own "Reading" type: a negative number fails as a result, 13 throws.
    for call in (access.write, access.writeConfirmed):
        with pytest.raises(RuntimeError, match="^Negative reading!$"):
            call("REGISTRY_READING", -5)
        with pytest.raises(OverflowError, match="^unlucky reading$"):
            call("REGISTRY_READING", 13)
        with pytest.raises(RuntimeError) as error:
            call("REGISTRY_READING", "7")
        assert str(error.value) == INVALID.format("Reading")
    assert model.writeCount("REGISTRY_READING") == 0

    access.write("REGISTRY_READING", 42)
    model.storeValue("REGISTRY_READING", 43)
    access.writeConfirmed("REGISTRY_READING", 43)
    assert model.writeCount("REGISTRY_READING") == 2
    assert access.read("REGISTRY_READING") == 43
    assert access.describe("REGISTRY_READING") == "Type: Reading"


@pytest.fixture
def device_model():
    return testing.DeviceModel()


def test_a_cached_no_response_error_is_read_again(device_model):
    access = device_model.access()
    device_model.setWord(testing.GAIN_ADDRESS, 300)
    device_model.setWord(testing.SERIAL_ADDRESS, 12)
    # Both are read by the connect, and both reads fail.
    device_model.failReadsAt(testing.GAIN_ADDRESS, 1, 1)  # no response
    device_model.failReadsAt(testing.SERIAL_ADDRESS, 5, 1)  # invalid data
    device_model.connect()
    assert access.read("TEST_MODEL_GAIN") == 300
    assert device_model.readCount(testing.GAIN_ADDRESS) == 2
    # Any other cached error stays, with its general message only.
    for _ in range(2):
        with pytest.raises(RuntimeError) as error:
            access.read("TEST_MODEL_SERIAL")
        assert str(error.value) == "Read error!"
    assert device_model.readCount(testing.SERIAL_ADDRESS) == 1


def test_a_value_equal_to_the_cached_one_is_not_written_again(device_model):
    access = device_model.access()
    device_model.setWord(testing.GAIN_ADDRESS, 300)
    device_model.connect()
    assert access.read("TEST_MODEL_GAIN") == 300
    access.write("TEST_MODEL_GAIN", 300)
    assert device_model.writeCount(testing.GAIN_ADDRESS) == 0
    access.write("TEST_MODEL_GAIN", 301)
    access.write("TEST_MODEL_GAIN", 301)
    assert device_model.writeCount(testing.GAIN_ADDRESS) == 1
    assert device_model.getWord(testing.GAIN_ADDRESS) == 301


def test_a_device_write_that_fails_reaches_python(device_model):
    access = device_model.access()
    device_model.setWord(testing.GAIN_ADDRESS, 300)
    device_model.connect()
    device_model.failWritesAt(testing.GAIN_ADDRESS, 4, 1)  # access denied
    with pytest.raises(RuntimeError, match="^Write error!$"):
        access.write("TEST_MODEL_GAIN", 301)
    assert device_model.writeCount(testing.GAIN_ADDRESS) == 1
    assert device_model.getWord(testing.GAIN_ADDRESS) == 300
    assert access.read("TEST_MODEL_GAIN") == 300
