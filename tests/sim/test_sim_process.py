"""The simulator as a program: its slave, its control channel, hosts that come and go."""

import os
import pathlib
import re
import subprocess
import sys
import termios
import time

import pytest

from sim_client import HANG_GUARD, SCRIPT, CameraSim, HostPort, SimError

H = bytes.fromhex

READ_STATUS = H("A1 80 0C 00 00 00 01 04 32")
ZERO_STATUS_ANSWER = H("A1 00 0C 00 00 00 04 00 00 00 00 B1")
TESTS_CONFTEST = pathlib.Path(__file__).resolve().parents[1] / "conftest.py"

COMMANDS = [
    "help", "reset", "read_memory", "write_memory", "set_identifier", "set_status", "add_fault",
    "clear_faults", "transcript", "clear_transcript", "burst_log", "put_file", "get_file", "set_bus",
    "get_bus", "set_pacing", "disconnect", "quit",
]


def test_the_first_line_is_a_raw_slave(camera_sim):
    assert camera_sim.path.startswith("/dev/")
    fd = os.open(camera_sim.path, os.O_RDWR | os.O_NOCTTY)
    try:
        iflag, oflag, _, lflag, _, _, _ = termios.tcgetattr(fd)
    finally:
        os.close(fd)
    assert lflag & (termios.ICANON | termios.ECHO | termios.ISIG) == 0
    assert iflag & (termios.ICRNL | termios.IXON) == 0
    assert oflag & termios.OPOST == 0


def test_help_lists_every_command(camera_sim):
    text = camera_sim.command("help")
    usage = subprocess.run([sys.executable, str(SCRIPT), "--help"], capture_output=True, text=True, check=True).stdout
    for name in COMMANDS:
        assert f"{name}(" in text
        assert f"{name}(" in usage


@pytest.mark.parametrize(
    "line",
    [
        "not json",
        "[1, 2]",
        '{"no": "cmd"}',
        '{"cmd": "fly"}',
        '{"cmd": "read_memory"}',
        '{"cmd": "read_memory", "address": -1, "size": 4}',
        '{"cmd": "write_memory", "address": 0, "data": "xyz"}',
        '{"cmd": "get_file", "path": "/none"}',
        '{"cmd": "put_file", "path": "relative", "data": ""}',
        '{"cmd": "set_status", "value": 4294967296}',
    ],
)
def test_a_bad_command_gets_an_error_and_the_program_goes_on(camera_sim, line):
    reply = camera_sim.send_line(line)
    assert reply["ok"] is False and reply["error"]
    assert camera_sim.read_memory(0x0, 4) == H("5A 53 49 4D")


def test_the_end_of_stdin_ends_the_program(camera_sim):
    camera_sim.process.stdin.close()
    assert camera_sim.process.wait(HANG_GUARD) == 0


def test_quit(camera_sim):
    camera_sim.quit()
    assert camera_sim.process.wait(HANG_GUARD) == 0


def test_an_unknown_profile_ends_before_the_path_with_its_error_output():
    with pytest.raises(SimError, match=r"ended before its slave path \(exit status 2\): usage: (.|\n)*"
                                       r"error: unknown profile: nosuchmodel"):
        CameraSim("nosuchmodel")


def test_a_simulator_that_ended_fails_the_next_command_at_once(camera_sim):
    camera_sim.quit()
    for _ in range(2):  # the reply's wait sees the end, then the write does
        with pytest.raises(SimError, match=r'ended before its reply to {"cmd": "reset"} \(exit status 0\), '
                                           "no error output"):
            camera_sim.reset()


def test_stdout_carries_the_path_and_replies_only_the_log_goes_to_stderr():
    proc = subprocess.Popen(
        [sys.executable, str(SCRIPT), "generic", "--verbose"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
    )
    path = proc.stdout.readline().strip()
    with HostPort(path) as host:
        assert host.exchange(READ_STATUS, len(ZERO_STATUS_ANSWER)) == ZERO_STATUS_ANSWER
    log = [proc.stderr.readline()]
    while log[-1] and "host closed the slave" not in log[-1]:
        log.append(proc.stderr.readline())
    out, _ = proc.communicate('{"cmd": "set_status", "value": 1}\n{"cmd": "quit"}\n', timeout=HANG_GUARD)
    assert out == '{"ok": true, "result": null}\n' * 2
    assert "host opened the slave" in log[0] and "host closed the slave" in log[-1]


def test_a_host_may_close_and_reopen_the_slave(camera_sim):
    for _ in range(3):
        with HostPort(camera_sim.path) as host:
            assert host.exchange(READ_STATUS, len(ZERO_STATUS_ANSWER)) == ZERO_STATUS_ANSWER
    assert len(camera_sim.requests()) == 3


def test_an_answer_for_a_host_that_left_is_dropped(camera_sim):
    camera_sim.add_fault("delay", ms=1000)
    with HostPort(camera_sim.path) as host:
        host.write(READ_STATUS)
        while not camera_sim.requests():  # the request is in, its answer due in a second
            pass
    # The simulator serves its control channel, then the line: two replies later it has seen the host leave.
    camera_sim.transcript()
    camera_sim.transcript()
    with HostPort(camera_sim.path) as host:
        assert host.read_quiet(0.1) == b""
        assert host.exchange(READ_STATUS, len(ZERO_STATUS_ANSWER)) == ZERO_STATUS_ANSWER
    assert len(camera_sim.transcript("sent")) == 1


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def test_waiting_for_a_host_does_not_spin(camera_sim):
    with HostPort(camera_sim.path):
        pass
    before = cpu_seconds(camera_sim.process.pid)
    time.sleep(1.0)
    assert cpu_seconds(camera_sim.process.pid) - before < 0.5


def test_reset_restores_the_initial_state(camera_sim, sim_host):
    camera_sim.set_identifier(H("01 02 03 04"))
    camera_sim.write_memory(0x2000, H("77"))
    camera_sim.put_file("/a", b"x")
    camera_sim.set_bus(1, H("02"), H("03"))
    camera_sim.add_fault("silence", count=10)
    camera_sim.set_pacing(300)
    camera_sim.reset()
    assert camera_sim.transcript() == []
    assert camera_sim.read_memory(0x0, 4) == H("5A 53 49 4D")
    assert camera_sim.read_memory(0x2000, 1) == H("00")
    assert camera_sim.get_bus(1, H("02"), 1) == H("00")
    with pytest.raises(SimError):
        camera_sim.get_file("/a")
    assert sim_host.exchange(READ_STATUS, len(ZERO_STATUS_ANSWER)) == ZERO_STATUS_ANSWER
    assert camera_sim.set_pacing(0) is None


# A run of its own with the fixtures of tests/conftest.py, on two workers as the test script runs them.
INNER_CONFTEST = f"""
import runpy
fixtures = runpy.run_path({str(TESTS_CONFTEST)!r})
camera_sim, sim_host = fixtures["camera_sim"], fixtures["sim_host"]
pytest_runtest_makereport = fixtures["pytest_runtest_makereport"]
"""
INNER_TESTS = """
def test_fails(camera_sim, sim_host):
    sim_host.exchange(bytes.fromhex("A1 80 0C 00 00 00 01 04 32"), 12)
    assert False, "failed on purpose"


def test_passes(camera_sim, sim_host):
    sim_host.exchange(bytes.fromhex("A2 80 0C 00 00 00 01 04 33"), 12)
"""


def test_a_failed_test_shows_the_transcript_and_the_error_output_of_its_simulator(tmp_path):
    (tmp_path / "conftest.py").write_text(INNER_CONFTEST)
    (tmp_path / "test_inner.py").write_text(INNER_TESTS)
    done = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "-n", "2", str(tmp_path)],
                          cwd=tmp_path, capture_output=True, text=True, timeout=HANG_GUARD)
    assert done.returncode == 1, done.stdout + done.stderr
    assert re.search(r"camera simulator generic on /dev/\S+, transcript \(seconds since its start\):\n"
                     r" +[0-9]+\.[0-9]{3} request A1 80 0C 00 00 00 01 04 32\n"
                     r" +[0-9]+\.[0-9]{3} sent A1 00 0C 00 00 00 04 00 00 00 00 B1\n"
                     r"camera simulator stderr: none\n", done.stdout), done.stdout
    assert "A2 80 0C" not in done.stdout, "the passing test shows nothing"


class Recorded(CameraSim):
    """A client over a given transcript; it starts no simulator."""

    def __init__(self, entries):
        self.entries = entries

    def transcript(self, kind=None):
        return [e for e in self.entries if kind is None or e["kind"] == kind]


def entry(time, kind, hex_text="A1 80 0C 00 00 00 01 04 32"):
    return {"time": time, "kind": kind, "hex": hex_text}


OPEN_FILE = "A1 90 01 00 00 00 02 2F 66 00"
ANSWER, DAMAGED = "A1 00 0C 00 00 00 04 00 00 00 00 B1", "A1 00 0C 00 00 00 04 00 00 00 00 B2"
AGAIN = "A2 80 0C 00 00 00 01 04 33"
BURST_START_FRAME, BURST_WRITE = "A1 82 00 00 00 20 04 00 00 01 00 48", "A2 81 00 00 00 20 01 00 00"


# (the transcript, the time it is judged at, whether the host was held off)
HELD_OFF_CASES = [
    ([entry(0, "request"), entry(1.1, "request")], 1.2, False),
    ([entry(0, "request"), entry(1.6, "request")], 1.7, True),
    ([entry(0, "request"), entry(0.01, "sent", ANSWER), entry(3, "request", OPEN_FILE)], 3.1, False),
    ([entry(0, "request")], 1.4, False),
    ([entry(0, "request")], 1.6, True),
    ([entry(0, "dropped"), entry(1.1, "dropped")], 1.2, False),
    ([entry(0, "dropped"), entry(1.6, "request")], 1.7, True),
    # file requests and those of a flash burst wait 5 s
    ([entry(0, "request", OPEN_FILE), entry(5.2, "request", OPEN_FILE)], 5.3, False),
    ([entry(0, "request", OPEN_FILE), entry(5.6, "request", OPEN_FILE)], 5.7, True),
    ([entry(0, "request", BURST_START_FRAME), entry(0.01, "sent"), entry(0.02, "request", BURST_WRITE),
      entry(5.2, "request", BURST_WRITE)], 5.3, False),
    ([entry(0, "request", BURST_WRITE), entry(1.6, "request", BURST_WRITE)], 1.7, True),
    # the same request once more after its wait, though it was answered at once: the answer taken too late
    ([entry(0, "request"), entry(0.01, "sent", ANSWER), entry(1.2, "request", AGAIN)], 1.3, True),
    ([entry(0, "request"), entry(0.01, "sent", ANSWER[:5]), entry(0.02, "sent", ANSWER[5:]),
      entry(1.2, "request", AGAIN)], 1.3, True),
    ([entry(0, "request"), entry(0.01, "sent", ANSWER), entry(0.02, "request", AGAIN)], 0.1, False),
    # a new link's first request, which takes the packet id of the one before
    ([entry(0, "request"), entry(0.01, "sent", ANSWER), entry(1.2, "request")], 1.3, False),
    # a damaged answer is waited out and repeated
    ([entry(0, "request"), entry(0.01, "sent", DAMAGED), entry(1.01, "request", AGAIN)], 1.1, False),
    ([entry(0, "request"), entry(0.01, "sent", ANSWER[:-3]), entry(1.01, "request", AGAIN)], 1.1, False),
]


@pytest.mark.parametrize("entries, until, held_off", HELD_OFF_CASES)
def test_a_host_is_held_off_when_it_sends_nothing_past_its_wait_for_an_unanswered_request_or_repeats_late(
        entries, until, held_off):
    assert Recorded(entries).held_off(until) is held_off


def test_the_requests_repeated_late_are_those_after_an_answer_taken_too_late():
    entries = [entry(0, "request"), entry(0.01, "sent", ANSWER), entry(1.5, "request", AGAIN),
               entry(1.51, "sent", "A2 00 0C 00 00 00 04 00 00 00 00 B2"), entry(1.52, "request", OPEN_FILE)]
    assert Recorded(entries).repeated_late() == [1]
