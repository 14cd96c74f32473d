"""The CoreManager object: construction, plug-in libraries, the property-name map and its rebuilds, the bindings."""

import json
import os
import pathlib
import pickle
import shutil
import subprocess
import sys
import textwrap

import pytest

import zastpy
import zastpy_testing as testing

MODULE = pathlib.Path(zastpy.__file__).resolve()
TESTING_MODULE = pathlib.Path(testing.__file__).resolve()
FAKES = TESTING_MODULE.parent / "fakeplugins"
FOREIGN_IDENTIFIER = bytes.fromhex("57065806")

# Python name, summary line and argument names of the bound rows of the binding table, in binding order.
BOUND_ROWS = [
    ("connectUartAuto", "Automatically connect to the first available UART port.", []),
    ("connectUart", "Connect to a UART device using a port.", ["port"]),
    ("connectUart", "Connect to a UART device using a port and baudrate.", ["port", "baudrate"]),
    ("connectUart", "Connect to a UART device using a port and baudrate.", ["port", "baudrate"]),
    ("findGigeDevices", "Find all GigE Vision devices on the network.", []),
    ("connectGigeWithID", "Connect to a GigE Vision device by ID.", ["connectionID"]),
    ("connectGigeWithDevice", "Connect to a GigE Vision device by object.", ["gigeDevice"]),
    ("disconnect", "Disconnect from the current device.", []),
    ("resetCore", "Perform a soft reset of the core system.", []),
    ("resetToFactoryDefault", "Reset the device to factory settings.", []),
    ("savePersistanceGroup", "Save a persistence group on the connected device.", ["group"]),
    ("getPortName", "Returns the portname of the currently connected UART port or an empty string.", []),
    ("activateCommonTrigger", "Activate a predefined common trigger.", ["trigger"]),
    ("activateCommonTrigger", "Activate a predefined common trigger.", ["trigger"]),
    ("supportsCommonTrigger", "Check whether the active target supports a predefined common trigger.", ["trigger"]),
    ("supportsCommonTrigger", "Check whether the active target supports a predefined common trigger.", ["trigger"]),
    ("activateResetTriggerAndReconnect", "Reset and reconnect after activating a trigger.", ["trigger"]),
    ("activateResetTriggerAndReconnect", "Reset and reconnect after activating a trigger.", ["trigger"]),
    ("supportsResetTrigger", "Check whether the active target supports a predefined reset trigger.", ["trigger"]),
    ("supportsResetTrigger", "Check whether the active target supports a predefined reset trigger.", ["trigger"]),
    ("runNucOffsetUpdate", "Run a NUC offset calibration.", []),
    ("captureImage", "Capture a single image frame.", []),
    ("captureImages", "Capture multiple images in sequence.", ["count"]),
    ("startStream", "Start video streaming with the specified format.", ["videoFormat"]),
    ("getImageDataFromStream", "Get image data from the video stream.", []),
    ("colorizeImageDataToArgb", "Colorize image data to ARGB format with alpha transparency.",
     ["palette", "imageData", "alpha"]),
    ("colorizeImageDataToBgra", "Colorize image data to BGRA format with alpha transparency.",
     ["palette", "imageData", "alpha"]),
    ("colorizeImageDataToArgb", "Colorize image data to ARGB format.", ["palette", "imageData"]),
    ("colorizeImageDataToBgra", "Colorize image data to BGRA format.", ["palette", "imageData"]),
    ("convertYuyvToBgra", "Convert YUYV image data to BGRA format.", ["imageData"]),
    ("convertYuyvToArgb", "Convert YUYV image data to ARGB format.", ["imageData"]),
    ("stopStream", "Stop the video stream.", []),
    ("isValidVideoFormat", "Check if the video format is valid for a given firmware type.",
     ["videoformat", "firmwareType"]),
    ("isNucActive", "Returns if NUC is currently being performed.", []),
    ("isCameraNotReady", "Returns if camera is not ready to perform an operation.", []),
    ("isCameraInMain", "Returns whether the camera is in main.", []),
    ("isCameraInLoader", "Returns whether the camera is in loader.", []),
    ("isAnyTriggerActive", "Returns if camera is currently performing a trigger.", []),
    ("getPropertyIds", "Retrieve a list of available property IDs.", []),
    ("hasProperty", "Check if a given property is readable or writable.", ["property"]),
    ("getPropertyDescription", "Get a description of the specified property.", ["property"]),
    ("getMinAndMaxValidValues", "Get the minimum and maximum valid values of an arithmetic property.", ["property"]),
    ("getPropertyMinimumSupportedVersion", "Get the minimum main firmware version supporting a property.", ["property"]),
    ("isPropertyReadable", "Check if the property is readable.", ["property"]),
    ("isPropertyWritable", "Check if the property is writable.", ["property"]),
    ("getPropertyValue", "Get the value of a given property.", ["property"]),
    ("setPropertyValue", "Set the value of a given property.", ["property", "value"]),
    ("setPropertyValueAndConfirm", "Set the value of a given property and confirm the write.", ["property", "value"]),
    ("updateFirmware", "Update the device firmware using a given file path.", ["firmwarePath"]),
]


def docstring(summary, arguments):
    return "\n".join([summary, "", "Parameters", "----------"] + (arguments or ["None"]))


def test_a_new_manager_has_no_property_and_the_first_family_active():
    manager = zastpy.CoreManager()
    first = manager.getPropertyIds()
    assert first == []
    first.append("changed")
    assert manager.getPropertyIds() == []
    own = testing.Manager()
    assert (own.activeTarget(), own.plugins(), own.holdsStream()) == (0, (False, False), False)


def test_the_bound_rows_and_their_docstrings():
    names = list(dict.fromkeys(name for name, _, _ in BOUND_ROWS))
    assert [n for n in vars(zastpy.CoreManager) if not n.startswith("_")] == names
    for name in names:
        rows = [(summary, arguments) for each, summary, arguments in BOUND_ROWS if each == name]
        doc = getattr(zastpy.CoreManager, name).__doc__
        if len(rows) == 1:
            signature, rest = doc.split("\n", 1)
            assert signature.startswith(name + "(self: zastpy.CoreManager")
            assert rest == "\n" + docstring(*rows[0]) + "\n"
        else:
            # Overloads: one numbered signature line, then the form's docstring, for each form in order.
            for number, (summary, arguments) in enumerate(rows, 1):
                assert f"\n{number}. {name}(self: zastpy.CoreManager" in doc
                assert docstring(summary, arguments) in doc
            positions = [doc.index(f"\n{number}. ") for number in range(1, len(rows) + 1)]
            assert positions == sorted(positions)
    assert zastpy.CoreManager.__init__.__doc__ == "__init__(self: zastpy.CoreManager) -> None\n"
    assert not hasattr(zastpy.CoreManager, "isPropertyEnabled")
    assert zastpy.CoreManager.__repr__ is object.__repr__ or "__repr__" not in vars(zastpy.CoreManager)
    for name in ("__getstate__", "__setstate__", "__reduce__"):
        assert name not in vars(zastpy.CoreManager)
    with pytest.raises(TypeError):
        pickle.dumps(zastpy.CoreManager())
    with pytest.raises(TypeError):
        zastpy.CoreManager(1)


# ---- The map and its rebuilds (the manager of the test module's own copy)


@pytest.mark.parametrize("camera_sim", ["kor640"], indirect=True)
def test_an_armed_guard_rebuilds_the_map_on_return_and_on_exception(camera_sim):
    manager = testing.Manager()
    manager.connectUnarmed(camera_sim.path)
    assert manager.linked() and manager.propertyIds() == []

    manager.connectArmed(camera_sim.path)
    ids = manager.propertyIds()
    assert "MAIN_FIRMWARE_VERSION" in ids
    assert ids != sorted(ids), "id order, not alphabetical"

    manager.disconnectThroughFacade()
    with pytest.raises(RuntimeError, match="^after the connect$"):
        manager.connectArmed(camera_sim.path, "after the connect")
    assert manager.propertyIds() == ids


@pytest.mark.parametrize("camera_sim", ["kor640"], indirect=True)
def test_a_failed_armed_connect_leaves_an_empty_map(camera_sim):
    manager = testing.Manager()
    manager.connectArmed(camera_sim.path)
    camera_sim.set_identifier(FOREIGN_IDENTIFIER)
    with pytest.raises(RuntimeError, match="^Connect failed.$"):
        manager.connectArmed(camera_sim.path)
    assert manager.propertyIds() == [] and not manager.linked()
    assert manager.activeTarget() == 0


@pytest.mark.parametrize("camera_sim", ["kor640"], indirect=True)
def test_a_lost_connection_disconnects_stops_the_stream_and_empties_the_map(camera_sim):
    manager = testing.Manager()
    manager.connectArmed(camera_sim.path)
    manager.holdStream()
    camera_sim.set_status(0x0A)
    manager.refreshStatus()
    assert manager.propertyIds() == [] and not manager.linked()
    assert manager.streamCalls() == ["stopStream"] and not manager.holdsStream()


@pytest.mark.parametrize("camera_sim", ["kor640"], indirect=True)
def test_a_changed_connection_stops_the_held_stream_which_is_kept_when_stopping_fails(camera_sim):
    manager = testing.Manager()
    manager.connectArmed(camera_sim.path)
    manager.holdStream("Unable to stop!")
    manager.refreshStatus()
    assert manager.streamCalls() == [], "no connection change"
    manager.disconnectThroughFacade()
    assert manager.streamCalls() == ["stopStream"] and manager.holdsStream()
    manager.holdStream()
    manager.connectArmed(camera_sim.path)
    assert manager.streamCalls() == ["stopStream"] and not manager.holdsStream()


# ---- Plug-in libraries, with copies of the module in a temporary folder


def run_python(script, cwd, env=None):
    full_env = dict(os.environ, **(env or {}))
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(script)], cwd=cwd, env=full_env,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return done.stdout


def place(source, target):
    # A hard link is a file of the target folder as much as a copy, without a copy's disk space.
    target = pathlib.Path(target)
    if target.is_dir():
        target = target / pathlib.Path(source).name
    try:
        os.link(source, target)
    except OSError:
        shutil.copy(source, target)


def copy_module(folder, plugins=(), module=MODULE):
    folder.mkdir(parents=True, exist_ok=True)
    place(module, folder)
    for source, name in plugins:
        place(source, folder / name)
    return folder


FAKE_PLUGINS = [(FAKES / "libEbusPlugin.so", "libEbusPlugin.so"), (FAKES / "libQdjPlugin.so", "libQdjPlugin.so")]

MANAGER_SCRIPT = """
    import importlib, json, os, sys
    sys.path[:0] = {paths!r}
    module = importlib.import_module({name!r})
    log = os.environ["ZAST_FAKE_PLUGIN_LOG"]
    at_import = open(log).read().splitlines() if os.path.exists(log) else []
    manager = module.CoreManager()
    ids = manager.getPropertyIds()
    del manager
    print(json.dumps([at_import, ids]))
"""


def events_of(log):
    return log.read_text().splitlines() if log.exists() else []


def test_both_plug_ins_load_from_the_modules_folder_and_go_in_order(tmp_path):
    folder = copy_module(tmp_path / "module", FAKE_PLUGINS)
    log = tmp_path / "events"
    out = run_python(MANAGER_SCRIPT.format(paths=[str(folder)], name="zastpy"), tmp_path,
                     {"ZAST_FAKE_PLUGIN_LOG": str(log)})
    at_import, ids = json.loads(out)
    assert at_import == [] and ids == []
    assert events_of(log) == [
        f"create filters=set from={folder}/libEbusPlugin.so: EbusPlugin",
        f"create filters=set from={folder}/libQdjPlugin.so: QdjPlugin",
        "destroy QdjPlugin",
        "destroy EbusPlugin",
        "unload QdjPlugin",
        "unload EbusPlugin",
    ]


def test_plug_ins_elsewhere_are_never_loaded(tmp_path):
    # Beside the working folder, on the library path and next to another copy on sys.path; the module itself
    # is a member of a package, so its own folder counts.
    cwd = copy_module(tmp_path / "cwd", FAKE_PLUGINS)
    libraries = copy_module(tmp_path / "libraries", FAKE_PLUGINS)
    other = copy_module(tmp_path / "other", FAKE_PLUGINS)
    package = copy_module(tmp_path / "top" / "package")
    (package / "__init__.py").write_text("")
    log = tmp_path / "events"
    run_python(MANAGER_SCRIPT.format(paths=[str(tmp_path / "top"), str(other)], name="package.zastpy"), cwd,
               {"ZAST_FAKE_PLUGIN_LOG": str(log), "LD_LIBRARY_PATH": str(libraries)})
    assert events_of(log) == []

    # Next to the package member they load.
    for source, name in FAKE_PLUGINS:
        place(source, package / name)
    run_python(MANAGER_SCRIPT.format(paths=[str(tmp_path / "top"), str(other)], name="package.zastpy"), cwd,
               {"ZAST_FAKE_PLUGIN_LOG": str(log)})
    assert [e for e in events_of(log) if e.startswith("create")] == [
        f"create filters=set from={package}/libEbusPlugin.so: EbusPlugin",
        f"create filters=set from={package}/libQdjPlugin.so: QdjPlugin",
    ]


def test_a_broken_plug_in_is_logged_and_skipped(tmp_path):
    # The test module's own copy of the layer looks next to the test module's file.
    folder = copy_module(tmp_path / "module", [(FAKES / "libNoCreatePlugin.so", "libEbusPlugin.so")],
                         module=TESTING_MODULE)
    place(MODULE, folder)
    (folder / "libQdjPlugin.so").write_text("not a library\n")
    out = run_python(f"""
        import json, sys
        sys.path[:0] = [{str(folder)!r}]
        import zastpy_testing
        lines, plugins, ids = zastpy_testing.constructManagerLogged()
        print(json.dumps([lines, plugins, ids]))
    """, tmp_path)
    lines, plugins, ids = json.loads(out)
    assert plugins == [False, False] and ids == []
    assert len(lines) == 2
    assert lines[0].startswith("[CORE_PROPERTIES][FATAL] Failed to load EbusPlugin: ") and "create" in lines[0]
    assert lines[1].startswith("[CORE_PROPERTIES][FATAL] Failed to load QdjPlugin: ")


def test_gige_needs_the_plug_in():
    manager = zastpy.CoreManager()
    with pytest.raises(RuntimeError, match="^Gige not accessible!$"):
        manager.findGigeDevices()
    with pytest.raises(RuntimeError, match="^Connect failed.$"):
        manager.connectGigeWithID("gige-1")
    assert manager.getPropertyIds() == []


@pytest.mark.parametrize("camera_sim", ["kor640"], indirect=True)
def test_gige_connects_through_the_plug_in(tmp_path, camera_sim):
    folder = copy_module(tmp_path / "module", FAKE_PLUGINS)
    log = tmp_path / "events"
    out = run_python(f"""
        import json, sys
        sys.path[:0] = [{str(folder)!r}]
        import zastpy
        manager = zastpy.CoreManager()
        devices = manager.findGigeDevices()
        found = [(d.getConnectionID(), d.getSerialNumber()) for d in devices]
        manager.connectGigeWithID({camera_sim.path!r})
        by_id = (len(manager.getPropertyIds()) > 0, manager.getPortName())
        manager.disconnect()
        manager.connectGigeWithDevice(devices[0])
        by_device = (len(manager.getPropertyIds()) > 0, manager.getPortName())
        print(json.dumps([found, by_id, by_device]))
    """, tmp_path, {"ZAST_FAKE_PLUGIN_LOG": str(log), "ZAST_FAKE_GIGE_PORT": camera_sim.path})
    found, by_id, by_device = json.loads(out)
    assert found == [[camera_sim.path, "FAKE-1"]], "only the listed device"
    assert by_id == [True, ""] and by_device == [True, ""]
    connects = [e for e in events_of(log) if e.startswith("connect")]
    assert connects == [f"connect {camera_sim.path} serial= for EbusPlugin",
                        f"connect {camera_sim.path} serial=FAKE-1 for EbusPlugin"]


@pytest.mark.parametrize("camera_sim", ["kor640"], indirect=True)
def test_the_gige_stream(tmp_path, camera_sim):
    camera_sim.write_memory(0x104, (7).to_bytes(4, "little"))  # plug-in GigE, as the camera encodes it
    folder = copy_module(tmp_path / "module", FAKE_PLUGINS)
    log = tmp_path / "events"
    out = run_python(f"""
        import json, sys
        sys.path[:0] = [{str(folder)!r}]
        import zastpy
        manager = zastpy.CoreManager()
        manager.connectGigeWithID({camera_sim.path!r})
        manager.startStream(zastpy.VideoFormat.PRE_IGC)
        image = manager.getImageDataFromStream()
        manager.startStream(zastpy.VideoFormat.PRE_IGC)
        try:
            manager.startStream(zastpy.VideoFormat.POST_COLORING)
            refused = ""
        except RuntimeError as error:
            refused = str(error)
        before = open({str(log)!r}).read().splitlines()
        manager.disconnect()
        manager.connectGigeWithID({camera_sim.path!r})
        manager.startStream(zastpy.VideoFormat.PRE_IGC)
        at_reset = len(open({str(log)!r}).read().splitlines())
        manager.resetCore()
        manager.startStream(zastpy.VideoFormat.PRE_IGC)
        del manager
        print(json.dumps([image.getWidth(), image.getHeight(), int(image.getDataType()), image.getData()[:3],
                          refused, before, at_reset]))
    """, tmp_path, {"ZAST_FAKE_PLUGIN_LOG": str(log)})
    width, height, kind, first, refused, before, at_reset = json.loads(out)
    assert (width, height, kind) == (640, 480, 0)
    assert first == [0x100, 0x302, 0x504], "little-endian samples of the stream's bytes"
    assert refused == "Stream is running with another format!"
    assert camera_sim.read_memory(0x210, 4) == bytes(4), "VIDEO_FORMAT_CURRENT written for the GigE plug-in"
    stream = [e for e in before if e.endswith(" of EbusPlugin")]
    assert stream == [f"folder {folder} of EbusPlugin", "startStream 0 of EbusPlugin"]
    after = events_of(log)[len(before):]
    assert after[0] == "stopStream of EbusPlugin", "disconnect stops the stream"
    # A reset stops the stream and lets it go: the next start gets a new stream.
    reset = [e for e in events_of(log)[at_reset:] if not e.startswith("connect")]
    assert reset[:5] == ["stopStream of EbusPlugin", "stopStream of EbusPlugin", "destroy stream of EbusPlugin",
                         f"folder {folder} of EbusPlugin", "startStream 0 of EbusPlugin"]
    # A manager destroyed with a running stream: stream and facade first, then the plug-ins, the libraries last.
    assert after[-5:] == ["destroy stream of EbusPlugin", "destroy QdjPlugin", "destroy EbusPlugin",
                          "unload QdjPlugin", "unload EbusPlugin"]
