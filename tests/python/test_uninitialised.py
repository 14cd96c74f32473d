"""Objects that were never initialised (made by Cls.__new__ alone, or left so by a refused __setstate__): every
method, property, pickling and every call they are passed to raises TypeError naming the class.

Each case runs in a child interpreter, so that a crash or a hang fails the case instead of the run."""

import pytest

import zastpy
import zastpy_testing as testing
from child_interpreter import run_child

# What every child has at hand besides the modules: a valid 640 x 480 frame and a palette.
PRELUDE = """
def frame():
    data = ImageData.__new__(ImageData)
    data.__setstate__((ImageDataType.PRE_IGC, bytes(640 * 480 * 2)))
    return data

GRAY = Palette("gray", [[i, i, i] for i in range(256)])
GIGE = gigeDevice.__new__(gigeDevice)
GIGE.__setstate__((0, None, None, None, None, "serial", "id", True))

def connected():
    from sim_client import CameraSim
    sim = CameraSim("kor640")
    manager = CoreManager()
    manager.connectUart(sim.path, Baudrate.B_921600)
    return sim, manager

def expect_refused(name, call):
    try:
        call()
    except TypeError as error:
        if str(error) != name + " object is not initialised":
            sys.exit("wrong message: " + str(error))
        return
    sys.exit("no exception")
"""

# Per class: the class as the child names it, a state its __setstate__ refuses (None: no pickling), and a call per
# member ("name=" writes the property "name"). The tables must name every member; see the coverage test.
CLASSES = {
    "ImageData": ("ImageData", "(ImageDataType.PRE_IGC, [0] * 5)", {
        "getDataType": "obj.getDataType()", "getData": "obj.getData()", "getWidth": "obj.getWidth()",
        "getHeight": "obj.getHeight()", "getPixelValue": "obj.getPixelValue(PixelCoordinates(1, 1))",
        "__repr__": "repr(obj)", "__str__": "str(obj)", "__getstate__": "obj.__getstate__()"}),
    "Image": ("Image", "(0,) * 12", {
        "getData": "obj.getData()", "save": "obj.save('saved.mab')", "getWidth": "obj.getWidth()",
        "getHeight": "obj.getHeight()", "getPixelValue": "obj.getPixelValue(PixelCoordinates(1, 1))",
        "__repr__": "repr(obj)", "__str__": "str(obj)", "getTimestamp": "obj.getTimestamp()",
        "getSensorName": "obj.getSensorName()", "getSensorSerial": "obj.getSensorSerial()",
        "getSensorSerialNumber": "obj.getSensorSerialNumber()", "getSensorFrameRate": "obj.getSensorFrameRate()",
        "getSensorHorizontalFlip": "obj.getSensorHorizontalFlip()",
        "getSensorVerticalFlip": "obj.getSensorVerticalFlip()", "getFpaTemperature": "obj.getFpaTemperature()",
        "getShutterTemperature": "obj.getShutterTemperature()", "getFpgaTemperature": "obj.getFpgaTemperature()",
        "__getstate__": "obj.__getstate__()"}),
    "DeadPixels": ("DeadPixels", "[DeadPixel(641, 1)]", {
        "getDeadPixelsList": "obj.getDeadPixelsList()",
        "eraseDeadPixel": "obj.eraseDeadPixel(PixelCoordinates(1, 1))",
        "insertDeadPixel": "obj.insertDeadPixel(DeadPixel(1, 1))",
        "recomputeReplacements": "obj.recomputeReplacements()", "__repr__": "repr(obj)", "__str__": "str(obj)",
        "__getstate__": "obj.__getstate__()"}),
    "DeadPixel": ("DeadPixel", "(PixelCoordinates(1, 1),)", {
        "getCoordinates": "obj.getCoordinates()", "getReplacements": "obj.getReplacements()",
        "removeReplacement": "obj.removeReplacement(PixelCoordinates(1, 2))",
        "addReplacement": "obj.addReplacement(PixelCoordinates(1, 2))",
        "clearReplacements": "obj.clearReplacements()", "__repr__": "repr(obj)", "__str__": "str(obj)",
        "__getstate__": "obj.__getstate__()"}),
    "Palette": ("Palette", "('name',)", {
        "getName": "obj.getName()", "setName": "obj.setName('other')", "getRgb": "obj.getRgb()",
        "getYCbCr": "obj.getYCbCr()", "save": "obj.save('saved.pal')", "__repr__": "repr(obj)",
        "__str__": "str(obj)", "__getstate__": "obj.__getstate__()"}),
    "PixelCoordinates": ("PixelCoordinates", "(0, 1)", {
        "x": "obj.x", "x=": "setattr(obj, 'x', 2)", "y": "obj.y", "y=": "setattr(obj, 'y', 2)",
        "__repr__": "repr(obj)", "__str__": "str(obj)", "__getstate__": "obj.__getstate__()"}),
    "SnucTable": ("SnucTable", "()", {
        "data": "obj.data", "data=": "setattr(obj, 'data', [(1.0, 2.0)])", "__repr__": "repr(obj)",
        "__getstate__": "obj.__getstate__()"}),
    "gigeDevice": ("gigeDevice", "(0,) * 7", {
        "getType": "obj.getType()", "getMac": "obj.getMac()", "getGateway": "obj.getGateway()",
        "getSubnet": "obj.getSubnet()", "getIp": "obj.getIp()", "getName": "obj.getName()",
        "getSerialNumber": "obj.getSerialNumber()", "getConnectionID": "obj.getConnectionID()",
        "__repr__": "repr(obj)", "__str__": "str(obj)", "__getstate__": "obj.__getstate__()"}),
    "addressRange": ("testing.addressRange", "(1, 2, 3)", {
        "firstAddress": "obj.firstAddress", "lastAddress": "obj.lastAddress", "size": "obj.size",
        "__getstate__": "obj.__getstate__()"}),
    "PresetId": ("PresetId", "(Lens.KOR_35,)", {
        "lens": "obj.lens", "lens=": "setattr(obj, 'lens', Lens.KOR_35)", "lensVariant": "obj.lensVariant",
        "lensVariant=": "setattr(obj, 'lensVariant', LensVariant.A)", "presetVersion": "obj.presetVersion",
        "presetVersion=": "setattr(obj, 'presetVersion', PresetVersion.PRESET_VERSION_WITH_SNUC)",
        "range": "obj.range", "range=": "setattr(obj, 'range', Range.R1)", "__repr__": "repr(obj)",
        "__str__": "str(obj)", "__getstate__": "obj.__getstate__()"}),
    "CoreManager": ("CoreManager", None, {
        "connectUartAuto": "obj.connectUartAuto()", "connectUart": "obj.connectUart('/dev/null')",
        "findGigeDevices": "obj.findGigeDevices()", "connectGigeWithID": "obj.connectGigeWithID('id')",
        "connectGigeWithDevice": "obj.connectGigeWithDevice(GIGE)", "disconnect": "obj.disconnect()",
        "resetCore": "obj.resetCore()", "resetToFactoryDefault": "obj.resetToFactoryDefault()",
        "savePersistanceGroup": "obj.savePersistanceGroup(PersistenceGroup.GENERAL)",
        "getPortName": "obj.getPortName()",
        "activateCommonTrigger": "obj.activateCommonTrigger(CommonTrigger.NUC_OFFSET_UPDATE)",
        "supportsCommonTrigger": "obj.supportsCommonTrigger(CommonTrigger.NUC_OFFSET_UPDATE)",
        "activateResetTriggerAndReconnect": "obj.activateResetTriggerAndReconnect(ResetTrigger.SOFTWARE_RESET)",
        "supportsResetTrigger": "obj.supportsResetTrigger(ResetTrigger.SOFTWARE_RESET)",
        "runNucOffsetUpdate": "obj.runNucOffsetUpdate()", "captureImage": "obj.captureImage()",
        "captureImages": "obj.captureImages(1)", "startStream": "obj.startStream(VideoFormat.PRE_IGC)",
        "getImageDataFromStream": "obj.getImageDataFromStream()",
        "colorizeImageDataToArgb": "obj.colorizeImageDataToArgb(GRAY, frame())",
        "colorizeImageDataToBgra": "obj.colorizeImageDataToBgra(GRAY, frame(), 128)",
        "convertYuyvToBgra": "obj.convertYuyvToBgra(frame())", "convertYuyvToArgb": "obj.convertYuyvToArgb(frame())",
        "stopStream": "obj.stopStream()", "isValidVideoFormat": "obj.isValidVideoFormat(VideoFormat.PRE_IGC, Plugin.USB)",
        "isNucActive": "obj.isNucActive()", "isCameraNotReady": "obj.isCameraNotReady()",
        "isCameraInMain": "obj.isCameraInMain()", "isCameraInLoader": "obj.isCameraInLoader()",
        "isAnyTriggerActive": "obj.isAnyTriggerActive()", "getPropertyIds": "obj.getPropertyIds()",
        "hasProperty": "obj.hasProperty('STATUS')", "getPropertyDescription": "obj.getPropertyDescription('STATUS')",
        "getMinAndMaxValidValues": "obj.getMinAndMaxValidValues('STATUS')",
        "getPropertyMinimumSupportedVersion": "obj.getPropertyMinimumSupportedVersion('STATUS')",
        "isPropertyReadable": "obj.isPropertyReadable('STATUS')",
        "isPropertyWritable": "obj.isPropertyWritable('STATUS')", "getPropertyValue": "obj.getPropertyValue('STATUS')",
        "setPropertyValue": "obj.setPropertyValue('STATUS', 1)",
        "setPropertyValueAndConfirm": "obj.setPropertyValueAndConfirm('STATUS', 1)",
        "updateFirmware": "obj.updateFirmware('update.ukor')"}),
}

# Calls that take an uninitialised object as an argument; those of a connected manager run over the simulator.
PASSED = {
    "ImageData": ["CoreManager().colorizeImageDataToArgb(GRAY, obj)",
                  "CoreManager().colorizeImageDataToArgb(GRAY, obj, 128)",
                  "CoreManager().colorizeImageDataToBgra(GRAY, obj)",
                  "CoreManager().colorizeImageDataToBgra(GRAY, obj, 128)",
                  "CoreManager().convertYuyvToBgra(obj)", "CoreManager().convertYuyvToArgb(obj)"],
    "Palette": ["CoreManager().colorizeImageDataToArgb(obj, frame())",
                "CoreManager().colorizeImageDataToBgra(obj, frame(), 128)",
                "manager.setPropertyValue('PALETTE_USER_1_CURRENT', obj)",
                "manager.setPropertyValueAndConfirm('PALETTE_USER_1_CURRENT', obj)"],
    "DeadPixels": ["manager.setPropertyValue('DEAD_PIXELS_CURRENT', obj)",
                   "manager.setPropertyValueAndConfirm('DEAD_PIXELS_CURRENT', obj)"],
    "DeadPixel": ["DeadPixels().insertDeadPixel(obj)", "DeadPixels.__new__(DeadPixels).__setstate__([obj])"],
    "PixelCoordinates": ["DeadPixel(obj)", "frame().getPixelValue(obj)", "DeadPixels().eraseDeadPixel(obj)",
                         "DeadPixel(1, 1).addReplacement(obj)",
                         "DeadPixel.__new__(DeadPixel).__setstate__((obj, []))",
                         "DeadPixel.__new__(DeadPixel).__setstate__((PixelCoordinates(1, 1), [obj]))"],
    "gigeDevice": ["CoreManager().connectGigeWithDevice(obj)"],
    "PresetId": ["manager.setPropertyValue('SELECTED_LENS_RANGE_CURRENT', obj)",
                 "manager.setPropertyValueAndConfirm('SELECTED_LENS_RANGE_CURRENT', obj)"],
}

PICKLING = ["pickle.dumps(obj)", "copy.copy(obj)", "copy.deepcopy(obj)"]


def member_cases():
    for name, (_, state, members) in CLASSES.items():
        for member, call in members.items():
            yield pytest.param(name, call, id=f"{name}.{member}")
        for call in PICKLING if state is not None else []:
            yield pytest.param(name, call, id=f"{name}:{call}")
        for call in PASSED.get(name, []):
            yield pytest.param(name, call, id=f"{name} passed: {call}")


@pytest.mark.parametrize("name, call", member_cases())
def test_an_object_made_by_new_alone_refuses_every_use(tmp_path, name, call):
    cls = CLASSES[name][0]
    setup = "sim, manager = connected()\n" if "manager." in call else ""
    run_child(tmp_path, PRELUDE, setup + f"obj = {cls}.__new__({cls})\nexpect_refused({name!r}, lambda: {call})\n")


@pytest.mark.parametrize("name", [n for n, (_, state, _) in CLASSES.items() if state is not None])
def test_a_refused_state_leaves_the_object_uninitialised(tmp_path, name):
    cls, state, members = CLASSES[name]
    calls = list(members.values()) + PICKLING + [c for c in PASSED.get(name, []) if "manager." not in c]
    run_child(tmp_path, PRELUDE, f"""
        obj = {cls}.__new__({cls})
        try:
            obj.__setstate__({state})
        except (RuntimeError, ValueError):
            pass
        else:
            sys.exit("state accepted")
        for call in {calls!r}:
            expect_refused({name!r}, lambda: eval(call))
        """)


def test_the_tables_name_every_member():
    for name, (cls, _, members) in CLASSES.items():
        bound = eval(cls, {"zastpy": zastpy, "testing": testing, **vars(zastpy)})
        own = {m for m, v in vars(bound).items()
               if not m.startswith("__") or m in ("__repr__", "__str__", "__getstate__")}
        own -= {m for m, v in vars(bound).items() if isinstance(v, staticmethod)}
        assert own == {m.rstrip("=") for m in members}, name


def test_the_value_classes_still_have_no_python_constructor():
    for cls in (zastpy.Image, zastpy.ImageData, zastpy.gigeDevice):
        with pytest.raises(TypeError, match="No constructor defined!"):
            cls()
