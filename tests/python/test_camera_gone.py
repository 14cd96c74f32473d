"""A camera that hangs up or falls silent at one request of a call, on each model: the call raises, or it returns
with the camera there. Each group of cases runs in a child interpreter, so that a crash fails its test, not the run.

Each unanswered request waits out one time-out, so the requests a call sends measure its time."""

import json

import pytest

from child_interpreter import run_child
from test_core_manager_firmware import PART, write_ukor
from test_core_manager_pex1280 import write_uzast

MODELS = ("kor640", "kor640v2", "pex1280")
R, W = 0x80, 0x81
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
}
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
for model, call, connected, package, fault, position in cases:
    with CameraSim(model) as sim:
        manager = CoreManager()
        if connected:
            manager.connectUart(sim.path, Baudrate.B_921600)
            testing.skipWaits(manager)
        FAULTS[fault](sim, position)
        sim.clear_transcript()
        try:
            eval(call)
            error = None
        except RuntimeError as raised:
            error = str(raised)
        requests = [[r[1], int.from_bytes(r[2:6], "little")] for r in sim.requests()]
        results.append({
            "error": error,
            "requests": requests,
            "dropped": sum(len(bytes.fromhex(entry["hex"])) for entry in sim.transcript("dropped")),
            "port": manager.getPortName() != "",
            "names": manager.getPropertyIds() != [],
            "main": error is None and manager.isCameraInMain(),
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


def run_cases(tmp_path, cases):
    """Runs (model, call, fault, position) cases in one child; gives each case's outcome."""
    rows = [(model, CALLS[call][0], CALLS[call][2], package_for(model, tmp_path) if call == "updateFirmware" else None,
             fault, position)
            for model, call, fault, position in cases]
    return json.loads(run_child(tmp_path, f"cases = {rows!r}\n", CHILD))


def test_a_camera_that_answers_gets_each_calls_requests_as_listed(tmp_path):
    cases = [(call, model) for call in CALLS for model in MODELS]
    outcomes = run_cases(tmp_path, [(model, call, None, 0) for call, model in cases])
    for (call, model), outcome in zip(cases, outcomes):
        steps, before = steps_of(call, model)
        sent = [tuple(request) for request in outcome["requests"]]
        assert (len(sent) - before, sent[before:]) == (len(steps), [request for request, _, _ in steps]), (call, model)
        assert outcome["error"] == CALLS[call][3] and outcome["port"] and outcome["names"], (call, model)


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
def test_a_camera_gone_at_a_request_fails_the_call_or_is_back_when_it_returns(tmp_path, call, model, fault, position,
                                                                              error):
    [outcome] = run_cases(tmp_path, [(model, call, fault, position)])
    assert outcome["error"] == error
    # A call that raised leaves no port and no names; one that returned has the camera, in main firmware.
    assert (outcome["port"], outcome["names"], outcome["main"]) == ((error is None,) * 3)


@pytest.mark.parametrize("call, model, error", SILENT_FOR_GOOD)
def test_a_camera_silent_for_good_ends_the_call_within_its_bound(tmp_path, call, model, error):
    steps, before = steps_of(call, model)
    position = before + len(steps) - 1
    [outcome] = run_cases(tmp_path, [(model, call, "silent for good", position)])
    assert outcome["error"] == error and not outcome["port"] and not outcome["names"]
    unheard = outcome["dropped"] // READ_REQUEST_SIZE
    assert len(outcome["requests"]) - position + unheard <= MAX_REQUESTS
    # A port whose camera fell silent is tried again at the other rate, which the camera does not hear.
    assert (unheard > 0) == (call == "connectUart, port only")
