import pathlib
import sys

import pytest

SIM_DIR = pathlib.Path(__file__).resolve().parent / "sim"
sys.path.insert(0, str(SIM_DIR))

from sim_client import CameraSim, HostPort  # noqa: E402


@pytest.fixture
def camera_sim(request):
    """A camera simulator in its own process: its slave path and its control calls.

    Parametrise indirectly with a profile name; without one it runs the generic profile."""
    sim = CameraSim(getattr(request, "param", "generic"))
    try:
        yield sim
    finally:
        sim.close()


@pytest.fixture
def sim_host(camera_sim):
    """The simulator's slave opened raw, as a host opens its serial port."""
    with HostPort(camera_sim.path) as port:
        yield port
