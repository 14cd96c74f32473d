import pathlib
import sys

import pytest

SIM_DIR = pathlib.Path(__file__).resolve().parent / "sim"
sys.path.insert(0, str(SIM_DIR))

from sim_client import CameraSim, HostPort  # noqa: E402

# The simulators of the running test, kept on the test itself: xdist runs several tests per process.
SIMULATORS = pytest.StashKey[list]()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    """A test that failed, or whose set-up did, shows what each of its simulators saw and sent."""
    report = (yield).get_result()
    if report.failed and report.when in ("setup", "call"):
        for sim in item.stash.get(SIMULATORS, []):
            report.sections.append(("camera simulator", sim.report()))


@pytest.fixture
def camera_sim(request):
    """A camera simulator in its own process: its slave path and its control calls.

    Parametrise indirectly with a profile name; without one it runs the generic profile. A failed test shows its
    transcript and error output."""
    sim = CameraSim(getattr(request, "param", "generic"))
    request.node.stash.setdefault(SIMULATORS, []).append(sim)
    try:
        yield sim
    finally:
        sim.close()


@pytest.fixture
def sim_host(camera_sim):
    """The simulator's slave opened raw, as a host opens its serial port."""
    with HostPort(camera_sim.path) as port:
        yield port
