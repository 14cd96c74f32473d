"""A camera that hangs up or falls silent at one request of a call, on each model: the call raises, or it returns
with the camera there, connected as the model it is. Each group of cases runs in a child interpreter, so that a crash
fails its test, not the run.

Each unanswered request waits out one time-out, so the requests a call sends measure its time."""

import json

import pytest

from child_interpreter import run_child
from test_core_manager_firmware import PART, write_ukor
from test_core_manager_pex1280 import write_uzast

MODELS = ("kor640", "kor640v2", "pex1280")
# The facade's target of each model.
TARGETS = {"kor640": 0, "kor640v2": 1, "pex1280": 2}
R, W = 0x80, 0x81
# The second family's file requests.
OPEN, CLOSE, READ_FILE, WRITE_FILE = 0x90, 0x91, 0x92, 0x93
OK = None
CONNECT_FAILED = "Connect failed."
LOST = "Connection lost!"
UNABLE = "Unable to reconnect!"
RESET_FAILED = "Reset failed!"

# Each call's requests on a camera that answers, in order, with what the call gives when the camera hangs up at the
# request, and when it leaves the request unanswered for three attempts (the link is lost) and answers the fourth.
CONNECT = {
    "kor640": [
        # A camera the first family has identified and then lost ends the tries: the second revision, which also
        # takes the first revision's identifier, never connects it.
        ((R, 0x0), CONNECT_FAILED, OK),  # the second family's identification
        ((R, 0x0), CONNECT_FAILED, CONNECT_FAILED),
        ((R, 0xC), CONNECT_FAILED, CONNECT_FAILED),
        ((R, 0xA10), CONNECT_FAILED, CONNECT_FAILED),  # the preset table
        ((R, 0x100), CONNECT_FAILED, CONNECT_FAILED),  # the first read of the name map's build
    ],
    "kor640v2": [
        ((R, 0x0), CONNECT_FAILED, OK),
        ((R, 0x0), CONNECT_FAILED, OK),  # the first revision's identification
        ((R, 0x0), CONNECT_FAILED, CONNECT_FAILED),
        ((R, 0xC), CONNECT_FAILED, CONNECT_FAILED),
        ((R, 0xA10), CONNECT_FAILED, CONNECT_FAILED),
        ((R, 0x100), CONNECT_FAILED, CONNECT_FAILED),
    ],
    "pex1280": [
        ((R, 0x0), CONNECT_FAILED, CONNECT_FAILED),
        ((R, 0x8), CONNECT_FAILED, CONNECT_FAILED),
        ((R, 0x100), CONNECT_FAILED, CONNECT_FAILED),
    ],
}
KOR_RESET = [
    ((W, 0x4), "Write error!", OK),  # the trigger
    ((R, 0xC), UNABLE, OK),  # its wait, which a restarting core need not answer
    ((R, 0x0), UNABLE, UNABLE),
    ((R, 0xC), UNABLE, UNABLE),
    ((R, 0xA10), UNABLE, UNABLE),
    ((R, 0x100), LOST, LOST),
]
RESET = {
    "kor640": KOR_RESET,
    "kor640v2": KOR_RESET,
    "pex1280": [
        ((W, 0x4), "Write error!", OK),
        ((R, 0x8), RESET_FAILED, OK),
        ((R, 0x0), RESET_FAILED, RESET_FAILED),
        ((R, 0x8), RESET_FAILED, RESET_FAILED),
        ((R, 0x100), LOST, LOST),
    ],
}
KOR_STREAM = [((R, 0x104), LOST, LOST), ((R, 0x210), LOST, LOST), ((R, 0xD0800210), LOST, LOST)]
STREAM = {"kor640": KOR_STREAM, "kor640v2": KOR_STREAM, "pex1280": [((R, 0x104), LOST, LOST)]}
# The update ends with a reset and its reconnect, after this many requests.
UPDATE_BEFORE_RESET = {"kor640": 17, "kor640v2": 17, "pex1280": 20}


def lost_at_each(kor640, pex1280, silent=()):
    """The steps of a call that keeps the connection, per family: wherever the camera is lost, "Connection lost!".
    A request in silent fails the call with that text at its first unanswered attempt, before the link is lost."""
    return {model: [(request, LOST, dict(silent).get(request, LOST)) for request in steps]
            for model, steps in (("kor640", kor640), ("pex1280", pex1280)) if steps is not None}


TRIGGER = lost_at_each([(W, 0x4), (R, 0xC)], [(W, 0x4), (R, 0x8)])
# The plug-in type and the two reads that tell the camera's video formats, on which the readability and writability
# of many properties depend.
PLUGIN = [(R, 0x104), (R, 0x210), (R, 0xD0800210)]
MOTOR_FOCUS_SOURCES = [(R, address) for address in range(0x134, 0x154, 4)] + [(R, 0x204)]
# The Python statements run before the fault, for calls whose arguments read the camera; and whether the first
# family's camera needs a second preset.
PREPARE = {
    "setPropertyValue, lens range": ("value = manager.getPropertyValue('ALL_VALID_LENS_RANGES')[-1]", True),
    "setPropertyValueAndConfirm, lens range":
        ("value = manager.getPropertyValue('ALL_VALID_LENS_RANGES')[-1]", True),
    "setPropertyValue, dead pixels": ("""
value = DeadPixels()
value.insertDeadPixel(DeadPixel(1, 1))
if testing.activeTarget(manager) == 2:
    value = [PixelCoordinates(2, 3)]
""", False),
}

# name: (the Python call, its steps per model, whether a connect comes first, what it gives a camera that answers)
CALLS = {
    "connectUart": ("manager.connectUart(sim.path, Baudrate.B_921600)", CONNECT, False, OK),
    "connectUart, rate as text": ("manager.connectUart(sim.path, 'B_921600')", CONNECT, False, OK),
    "connectUart, port only": ("manager.connectUart(sim.path)", CONNECT, False, OK),
    "resetCore": ("manager.resetCore()", RESET, True, OK),
    "resetToFactoryDefault": ("manager.resetToFactoryDefault()", RESET, True, OK),
    "activateResetTriggerAndReconnect":
        ("manager.activateResetTriggerAndReconnect(ResetTrigger.SOFTWARE_RESET)", RESET, True, OK),
    "updateFirmware": ("manager.updateFirmware(package)", RESET, True, OK),
    "startStream": ("manager.startStream(VideoFormat.PRE_IGC)", STREAM, True, "Failed to open input device!"),
    "setPropertyValue": (
        "manager.setPropertyValue('LED_R_BRIGHTNESS_CURRENT', 3)",
        lost_at_each([(R, 0xC), (R, 0x164), (W, 0x164)], [(R, 0x8), (R, 0x150), (R, 0x150), (W, 0x150)]), True, OK),
    "setPropertyValueAndConfirm": (
        "manager.setPropertyValueAndConfirm('LED_R_BRIGHTNESS_CURRENT', 3)",
        lost_at_each([(W, 0x164), (R, 0x164)], [(R, 0x150), (W, 0x150), (R, 0x150)]), True, OK),
    "setPropertyValue, lens range": (
        "manager.setPropertyValue('SELECTED_LENS_RANGE_CURRENT', value)",
        lost_at_each([(R, 0xA04), (W, 0xA00), (W, 0x4), (R, 0xC)], [(R, 0x904)]), True, OK),
    "setPropertyValueAndConfirm, lens range": (
        "manager.setPropertyValueAndConfirm('SELECTED_LENS_RANGE_CURRENT', value)",
        lost_at_each([(R, 0xA04), (W, 0xA00), (W, 0x4), (R, 0xC), (R, 0xA00), (R, 0xD1000004), (R, 0xD1200004)],
                     None), True, OK),
    "setPropertyValue, dead pixels": (
        "manager.setPropertyValue('DEAD_PIXELS_CURRENT', value)",
        lost_at_each([(R, 0xC), (R, 0x22000000), (R, 0x23000000), (R, 0x23000004), (W, 0x4), (R, 0xC),
                      (W, 0x22000000), (W, 0x22000004), (W, 0x23000000), (W, 0x23000004)],
                     [(R, 0x8), (OPEN, 0x1), (READ_FILE, 0x0), (CLOSE, 0x0), (OPEN, 0x502), (WRITE_FILE, 0x0),
                      (CLOSE, 0x0)]), True, OK),
    "setPropertyValue, serial rate": (
        "manager.setPropertyValue('UART_BAUDRATE_CURRENT', Baudrate.B_115200)",
        lost_at_each(PLUGIN + [(R, 0xC), (R, 0x400), (W, 0x400), (R, 0x0), (R, 0xC)],
                     [(R, 0x8), (R, 0x400), (W, 0x400), (R, 0x0), (R, 0x8)]), True, OK),
    "setPropertyValueAndConfirm, serial rate": (
        "manager.setPropertyValueAndConfirm('UART_BAUDRATE_CURRENT', Baudrate.B_115200)",
        lost_at_each(PLUGIN + [(W, 0x400), (R, 0x0), (R, 0xC)], [(W, 0x400), (R, 0x0), (R, 0x8)]), True, OK),
    "activateCommonTrigger, NUC_OFFSET_UPDATE":
        ("manager.activateCommonTrigger(CommonTrigger.NUC_OFFSET_UPDATE)", TRIGGER, True, OK),
    "activateCommonTrigger, CLEAN_DP":
        ("manager.activateCommonTrigger(CommonTrigger.CLEAN_DP)", {"kor640": TRIGGER["kor640"]}, True, OK),
    "activateCommonTrigger, SET_SELECTED_PRESET":
        ("manager.activateCommonTrigger(CommonTrigger.SET_SELECTED_PRESET)", TRIGGER, True, OK),
    "activateCommonTrigger, FRAME_CAPTURE_START":
        ("manager.activateCommonTrigger('FRAME_CAPTURE_START')", {"kor640": TRIGGER["kor640"]}, True, OK),
    "runNucOffsetUpdate": ("manager.runNucOffsetUpdate()", TRIGGER, True, OK),
    "isPropertyReadable":
        ("manager.isPropertyReadable('VIDEO_FORMAT_IN_FLASH')", lost_at_each(PLUGIN, None), True, OK),
    "hasProperty": ("manager.hasProperty('VIDEO_FORMAT_IN_FLASH')", lost_at_each(PLUGIN, None), True, OK),
    "isPropertyWritable":
        ("manager.isPropertyWritable('MOTOR_FOCUS_MODE')", lost_at_each(MOTOR_FOCUS_SOURCES, None), True, OK),
}
# The calls that connect or connect again; one that failed leaves no camera. Any other raises "Connection lost!"
# exactly when it leaves no port.
CONNECTING = {"connectUart", "connectUart, rate as text", "connectUart, port only", "resetCore",
              "resetToFactoryDefault", "activateResetTriggerAndReconnect", "updateFirmware"}
ALL_STEPS = slice(None)
LAST_STEP = slice(-1, None)
BOTH_FAULTS = ("hang-up", "silence")
FAMILIES = ("kor640", "pex1280")
# Where each call meets the faults: at every request where its steps are its own; at the last request, where the
# manager confirms the camera, where it shares them with a call tested at every request (the second revision runs
# the first family's code).
TESTED = {
    "connectUart": (MODELS, BOTH_FAULTS, ALL_STEPS),
    "connectUart, rate as text": (("kor640",), ("hang-up",), LAST_STEP),
    "connectUart, port only": (FAMILIES, BOTH_FAULTS, LAST_STEP),
    "resetCore": (MODELS, BOTH_FAULTS, ALL_STEPS),
    "resetToFactoryDefault": (FAMILIES, ("hang-up",), LAST_STEP),
    "activateResetTriggerAndReconnect": (FAMILIES, ("hang-up",), LAST_STEP),
    "updateFirmware": (FAMILIES, BOTH_FAULTS, LAST_STEP),
    "startStream": (MODELS, BOTH_FAULTS, ALL_STEPS),
    "setPropertyValue": (FAMILIES, BOTH_FAULTS, ALL_STEPS),
    "setPropertyValueAndConfirm": (FAMILIES, BOTH_FAULTS, ALL_STEPS),
    "setPropertyValue, lens range": (FAMILIES, BOTH_FAULTS, ALL_STEPS),
    # The switch is the plain write's; then the confirming reads.
    "setPropertyValueAndConfirm, lens range": (("kor640",), BOTH_FAULTS, slice(4, None)),
    "setPropertyValue, dead pixels": (FAMILIES, BOTH_FAULTS, ALL_STEPS),
    "setPropertyValue, serial rate": (FAMILIES, BOTH_FAULTS, ALL_STEPS),
    "setPropertyValueAndConfirm, serial rate": (FAMILIES, BOTH_FAULTS, LAST_STEP),
    "activateCommonTrigger, NUC_OFFSET_UPDATE": (FAMILIES, BOTH_FAULTS, ALL_STEPS),
    "activateCommonTrigger, CLEAN_DP": (("kor640",), BOTH_FAULTS, ALL_STEPS),
    "activateCommonTrigger, SET_SELECTED_PRESET": (FAMILIES, BOTH_FAULTS, ALL_STEPS),
    "activateCommonTrigger, FRAME_CAPTURE_START": (("kor640",), BOTH_FAULTS, ALL_STEPS),
    "runNucOffsetUpdate": (FAMILIES, BOTH_FAULTS, ALL_STEPS),
    "isPropertyReadable": (("kor640",), BOTH_FAULTS, ALL_STEPS),
    "hasProperty": (("kor640",), BOTH_FAULTS, LAST_STEP),
    "isPropertyWritable": (("kor640",), BOTH_FAULTS, ALL_STEPS),
}
# A camera that stays silent from the last request of the call on: the call ends within 30 unanswered requests,
# the bound of 30 s; those sent at a rate the camera does not hear count too.
SILENT_FOR_GOOD = [
    ("connectUart", "kor640", CONNECT_FAILED),
    ("connectUart, port only", "pex1280", CONNECT_FAILED),
    ("resetCore", "kor640", LOST),
    ("updateFirmware", "kor640", LOST),
]
MAX_REQUESTS = 30
# The size of each request an identification or a register read sends.
READ_REQUEST_SIZE = 9

CHILD = """
import json
from sim_client import CameraSim

FAULTS = {
    None: lambda sim, position: None,
    "hang-up": lambda sim, position: sim.disconnect(next=True, after=position),
    "silence": lambda sim, position: sim.add_fault("silence", count=3, after=position),
    "silent for good": lambda sim, position: sim.add_fault("silence", count=1000, after=position),
}
results = []
for model, call, connected, package, fault, position, prepare, presets in cases:
    with CameraSim(model) as sim:
        if presets and model != "pex1280":
            sim.command("load_preset_table", entries=15, presets=2)
        manager = CoreManager()
        if connected:
            manager.connectUart(sim.path, Baudrate.B_921600)
            testing.skipWaits(manager)
        exec(prepare)
        FAULTS[fault](sim, position)
        sim.clear_transcript()
        try:
            eval(call)
            error = None
        except RuntimeError as raised:
            error = str(raised)
        held_off = sim.held_off()
        requests = [[r[1], int.from_bytes(r[2:6], "little")] for r in sim.requests()]
        results.append({
            "error": error,
            "requests": requests,
            "dropped": sum(len(bytes.fromhex(entry["hex"])) for entry in sim.transcript("dropped")),
            "port": manager.getPortName() != "",
            "names": manager.getPropertyIds() != [],
            "main": error is None and manager.isCameraInMain(),
            "target": testing.activeTarget(manager),
            "held_off": held_off,
            "late": sim.repeated_late(),
            "report": sim.report(),
        })
print(json.dumps(results))
"""


def package_for(model, folder):
    if model == "pex1280":
        return write_uzast(folder / "pex1280.uzast")
    return write_ukor(folder / f"{model}.ukor", [PART], device=model.upper())


def steps_of(call, model):
    """The call's steps and the number of requests before them."""
    steps = CALLS[call][1][model]
    return steps, UPDATE_BEFORE_RESET[model] if call == "updateFirmware" else 0


def outcomes_of(request, tmp_path, script, child=CHILD):
    """Runs a child over the cases its script gives; gives each case's outcome. A failed test shows what each case's
    simulator saw and sent."""
    outcomes = json.loads(run_child(tmp_path, script, child))
    for outcome in outcomes:
        request.node.add_report_section("call", "camera simulator", outcome.pop("report"))
    return outcomes


def run_cases(request, tmp_path, cases):
    """Runs (model, call, fault, position) cases in one child; gives each case's outcome."""
    rows = [(model, CALLS[call][0], CALLS[call][2], package_for(model, tmp_path) if call == "updateFirmware" else None,
             fault, position) + PREPARE.get(call, ("", False))
            for model, call, fault, position in cases]
    return outcomes_of(request, tmp_path, f"cases = {rows!r}\n")


def test_a_camera_that_answers_gets_each_calls_requests_as_listed(request, tmp_path):
    cases = [(call, model) for call in CALLS for model in CALLS[call][1]]
    outcomes = run_cases(request, tmp_path, [(model, call, None, 0) for call, model in cases])
    for (call, model), outcome in zip(cases, outcomes):
        steps, before = steps_of(call, model)
        # A request sent once more because the host, held off the CPU through its deadline, took the answer too late
        # is left out.
        sent = [tuple(r) for position, r in enumerate(outcome["requests"]) if position not in outcome["late"]]
        assert (len(sent) - before, sent[before:]) == (len(steps), [request for request, _, _ in steps]), (call, model)
        assert outcome["error"] == CALLS[call][3] and outcome["port"] and outcome["names"], (call, model)
        assert outcome["target"] == TARGETS[model], (call, model)


def fault_cases():
    for call, (models, faults, tested) in TESTED.items():
        for model in models:
            steps, before = steps_of(call, model)
            for step in range(len(steps))[tested]:
                for fault in faults:
                    _, hung_up, silent = steps[step]
                    yield pytest.param(call, model, fault, before + step, hung_up if fault == "hang-up" else silent,
                                       id=f"{call}-{model}-{fault}-{step}")


@pytest.mark.parametrize("call, model, fault, position, error", fault_cases())
def test_a_camera_gone_at_a_request_fails_the_call_or_is_back_when_it_returns(request, tmp_path, call, model, fault,
                                                                              position, error):
    [outcome] = run_cases(request, tmp_path, [(model, call, fault, position)])
    # A host held off the CPU through an unanswered request, a silent one or a reset's wait, which a restarting core
    # need not answer, may have its port closed under the call, which then fails on it, or tries on and finds the
    # camera answering again: the state it leaves is judged by what it gave. A connect whose first-family try met the
    # closed port before it identified the camera goes on to the second revision, which takes the first revision's
    # identifier.
    targets = {TARGETS[model]}
    if outcome["held_off"]:
        targets |= {TARGETS["kor640v2"]} if model == "kor640" and call.startswith("connectUart") else set()
    else:
        assert outcome["error"] == error
    error = outcome["error"]
    # One that returned has the camera, in main firmware, as its own model. A connect or reconnect that raised leaves
    # no camera; any other call raised "Connection lost!" when it left none.
    if error is None:
        assert (outcome["port"], outcome["names"], outcome["main"]) == (True, True, True)
        assert outcome["target"] in targets
    elif call in CONNECTING:
        assert (outcome["port"], outcome["names"]) == (False, False)
    else:
        assert (outcome["port"], outcome["names"]) == ((error != LOST,) * 2)


@pytest.mark.parametrize("call, model, error", SILENT_FOR_GOOD)
def test_a_camera_silent_for_good_ends_the_call_within_its_bound(request, tmp_path, call, model, error):
    steps, before = steps_of(call, model)
    position = before + len(steps) - 1
    [outcome] = run_cases(request, tmp_path, [(model, call, "silent for good", position)])
    # A host held off the CPU through an unanswered request may have its port closed under the call, which then
    # fails on it as on a camera that was not there, and tries no other rate.
    held_off = outcome["held_off"]
    assert (outcome["error"] == error or held_off) and not outcome["port"] and not outcome["names"]
    unheard = outcome["dropped"] // READ_REQUEST_SIZE
    assert len(outcome["requests"]) - position + unheard <= MAX_REQUESTS
    # A port whose camera fell silent is tried again at the other rate, which the camera does not hear.
    assert (unheard > 0) == (call == "connectUart, port only") or held_off


# Reads and writes whose first request is one of the reads their readability or writability depends on.
FIRST_REQUEST_DEPENDED_ON = [
    ("kor640", "manager.getPropertyValue('VIDEO_FORMAT_IN_FLASH')"),
    ("kor640", "manager.getPropertyValue('AUXILARY_TRIGGER_PIN_0_IN_FLASH')"),
    ("kor640", "manager.setPropertyValue('UART_BAUDRATE_IN_FLASH', Baudrate.B_115200)"),
    ("kor640", "manager.setPropertyValue('MOTOR_FOCUS_MODE', MotorFocusMode.REMOTE_FOCUS)"),
    ("kor640", "manager.setPropertyValue('VIDEO_FORMAT_CURRENT', VideoFormat.POST_COLORING)"),
    ("kor640", "manager.setPropertyValue('VIDEO_FORMAT_IN_FLASH', VideoFormat.POST_COLORING)"),
    ("pex1280", "manager.getPropertyValue('PRESET_8_SNUC_TABLE')"),
    ("pex1280", "manager.getPropertyValue('PRESET_8_GAIN_MATRIX')"),
]


def test_a_camera_that_hangs_up_where_a_property_is_checked_is_a_lost_connection(request, tmp_path):
    rows = [(model, call, True, None, fault, 0, "", False)
            for model, call in FIRST_REQUEST_DEPENDED_ON for fault in (None, "hang-up")]
    outcomes = outcomes_of(request, tmp_path, f"cases = {rows!r}\n")
    for (_, call, _, _, fault, *_), outcome in zip(rows, outcomes):
        assert (outcome["error"], outcome["port"]) == ((None, True) if fault is None else (LOST, False)), call


RECONNECT_CHILD = """
import json
from sim_client import CameraSim

results = []
for position in positions:
    with CameraSim("kor640") as sim:
        manager = CoreManager()
        if position is not None:
            sim.add_fault("silence", count=3, after=position)
        try:
            manager.connectUart(sim.path, Baudrate.B_921600)
            error = None
        except RuntimeError as raised:
            error = str(raised)
        port, first, held_off = manager.getPortName() != "", testing.activeTarget(manager), sim.held_off()
        manager.connectUart(sim.path, Baudrate.B_921600)
        target, names = testing.activeTarget(manager), manager.getPropertyIds()
        try:
            manager.updateFirmware(package)
            update = None
        except RuntimeError as raised:
            update = str(raised)
        results.append({"error": error, "port": port, "target": target, "names": names, "update": update,
                        "after": manager.getPortName() != "", "first": first, "held_off": held_off,
                        "report": sim.report()})
print(json.dumps(results))
"""


def test_a_first_family_camera_lost_while_connecting_is_never_taken_by_the_second_revision(request, tmp_path):
    # Silent at each request of the connect after the second family's identification, then answering again.
    positions = [None] + [step for step in range(len(CONNECT["kor640"])) if CONNECT["kor640"][step][2] is not OK]
    package = write_ukor(tmp_path / "kor640v2.ukor", [PART], device="KOR640V2")
    script = f"positions = {positions!r}\npackage = {package!r}\n"
    clean, *lost = outcomes_of(request, tmp_path, script, RECONNECT_CHILD)
    assert (clean["error"], clean["target"], clean["update"], clean["after"]) == (None, 0, "Invalid device type!", True)
    for position, outcome in zip(positions[1:], lost):
        gone = {"error": CONNECT_FAILED, "port": False}
        if outcome["held_off"] and outcome["error"] is None:
            # Held off the CPU through an unanswered identification read, the first revision's try had its port
            # closed by the watchdog before it identified the camera; the second revision's try then found it
            # answering again.
            gone = {"error": None, "port": True, "first": 1}
        # Connected again, it is the first family, whose names it has, and a second-revision package is refused.
        assert outcome == {**clean, **gone, "held_off": outcome["held_off"]}, position
