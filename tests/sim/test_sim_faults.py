"""Faults on demand, statuses, disconnecting, the transcript and line pacing (generic profile)."""

import json
import os
import time

import pytest

H = bytes.fromhex

READ_STATUS = H("A1 80 0C 00 00 00 01 04 32")  # packet id 1, 4 bytes at 0x0C
STATUS_ANSWER = H("A1 00 0C 00 00 00 04 78 56 34 12 C5")
READ_10 = H("A2 80 10 00 00 00 01 04 37")  # packet id 2, 4 bytes at 0x10
READ_10_ANSWER = H("A2 00 10 00 00 00 04 00 00 00 00 B6")
WRITE_10 = H("A3 81 10 00 00 00 04 11 22 33 44 E2")
WRITE_10_OK = H("A3 00 10 00 00 00 00 B3")


@pytest.fixture
def sim(camera_sim):
    camera_sim.set_status(0x12345678)
    return camera_sim


def assert_answer(host, request, answer):
    host.write(request)
    assert host.read(len(answer)) == answer
    assert host.read_quiet(0.05) == b""


# Status S at 0x0C with packet id 1 and no payload: checksum 0xAD + S.
STATUS_ANSWERS = [
    "A1 01 0C 00 00 00 00 AE",
    "A1 02 0C 00 00 00 00 AF",
    "A1 03 0C 00 00 00 00 B0",
    "A1 04 0C 00 00 00 00 B1",
    "A1 05 0C 00 00 00 00 B2",
    "A1 06 0C 00 00 00 00 B3",
    "A1 07 0C 00 00 00 00 B4",
    "A1 08 0C 00 00 00 00 B5",
    "A1 09 0C 00 00 00 00 B6",
    "A1 0A 0C 00 00 00 00 B7",
    "A1 0B 0C 00 00 00 00 B8",
]


@pytest.mark.parametrize("status", range(1, 12))
def test_a_status_fault_answers_its_status(sim, sim_host, status):
    sim.add_fault("status", status=status)
    assert_answer(sim_host, READ_STATUS, H(STATUS_ANSWERS[status - 1]))
    assert_answer(sim_host, READ_STATUS, STATUS_ANSWER)


def test_busy_for_n_requests_of_one_command_leaves_memory_untouched(sim, sim_host):
    sim.add_fault("status", count=2, status=1, command=0x81)
    busy = H("A3 01 10 00 00 00 00 B4")
    assert_answer(sim_host, WRITE_10, busy)
    assert_answer(sim_host, READ_10, READ_10_ANSWER)  # other commands pass and do not count
    assert_answer(sim_host, WRITE_10, busy)
    assert sim.read_memory(0x10, 4) == bytes(4)
    assert_answer(sim_host, WRITE_10, WRITE_10_OK)
    assert sim.read_memory(0x10, 4) == H("11 22 33 44")


def test_an_address_filter_picks_the_requests(sim, sim_host):
    sim.add_fault("status", status=8, address=0x10)
    assert_answer(sim_host, READ_STATUS, STATUS_ANSWER)
    assert_answer(sim_host, READ_10, H("A2 08 10 00 00 00 00 BA"))
    assert_answer(sim_host, READ_10, READ_10_ANSWER)


ANSWER_FAULTS = [
    ("bad_checksum", {}, "A1 00 0C 00 00 00 04 78 56 34 12 C6"),
    ("wrong_address", {}, "A1 00 0D 00 00 00 04 78 56 34 12 C6"),
    ("truncate", {"bytes": 5}, "A1 00 0C 00 00"),
    ("garbage", {"bytes": 3}, "00 00 00 A1 00 0C 00 00 00 04 78 56 34 12 C5"),
    ("garbage", {"bytes": 2, "fill": 0xA5}, "A5 A5 A1 00 0C 00 00 00 04 78 56 34 12 C5"),
]


@pytest.mark.parametrize("kind, params, answer", ANSWER_FAULTS, ids=[f"{k}{p}" for k, p, _ in ANSWER_FAULTS])
def test_answer_faults_apply_to_the_next_n_requests(sim, sim_host, kind, params, answer):
    sim.add_fault(kind, count=2, **params)
    assert_answer(sim_host, READ_STATUS, H(answer))
    assert_answer(sim_host, READ_STATUS, H(answer))  # a repeat counts as a request
    assert_answer(sim_host, READ_STATUS, STATUS_ANSWER)


def test_silence_sends_nothing_and_skips_the_request(sim, sim_host):
    sim.add_fault("silence", count=2)
    sim_host.write(WRITE_10)
    sim_host.write(READ_STATUS)
    assert sim_host.read_quiet(0.3) == b""
    assert sim.read_memory(0x10, 4) == bytes(4)
    assert_answer(sim_host, READ_STATUS, STATUS_ANSWER)
    assert len(sim.requests()) == 3


def test_a_fault_after_n_matching_requests_lets_them_pass(sim, sim_host):
    sim.add_fault("silence", address=0x0C, after=2)
    assert_answer(sim_host, READ_10, READ_10_ANSWER)  # not matching: not counted
    assert_answer(sim_host, READ_STATUS, STATUS_ANSWER)
    assert_answer(sim_host, READ_STATUS, STATUS_ANSWER)
    sim_host.write(READ_STATUS)
    assert sim_host.read_quiet(0.3) == b""
    assert_answer(sim_host, READ_STATUS, STATUS_ANSWER)


def test_a_stale_answer_goes_just_before_the_real_one(sim, sim_host):
    assert_answer(sim_host, READ_10, READ_10_ANSWER)
    sim.add_fault("stale", command=0x80, address=0x0C)
    assert_answer(sim_host, READ_STATUS, READ_10_ANSWER + STATUS_ANSWER)
    sent = sim.transcript("sent")
    assert [e["hex"] for e in sent][-1] == (READ_10_ANSWER + STATUS_ANSWER).hex(" ").upper()  # one write


def test_a_delayed_answer(sim, sim_host):
    sim.add_fault("delay", ms=200)
    start = time.monotonic()
    assert_answer(sim_host, READ_STATUS, STATUS_ANSWER)
    assert time.monotonic() - start >= 0.2


def test_faults_combine(sim, sim_host):
    sim.add_fault("wrong_address")
    sim.add_fault("garbage", bytes=1, fill=0x11)
    assert_answer(sim_host, READ_STATUS, H("11 A1 00 0D 00 00 00 04 78 56 34 12 C6"))


def test_a_payload_fault_runs_the_request_and_answers_its_bytes(sim, sim_host):
    sim.put_file("/f", b"abc")
    sim.add_fault("payload", command=0x90, data="FF FF FF FF")
    sim.add_fault("payload", command=0x92, data="")
    # a lying size at open; the file is open all the same
    assert_answer(sim_host, H("A1 90 01 00 00 00 02 2F 66 C9"), H("A1 00 01 00 00 00 04 FF FF FF FF A2"))
    # an empty read that still moved the position: the next read finds the end
    assert_answer(sim_host, H("A2 92 00 00 00 00 01 FF 34"), H("A2 00 00 00 00 00 00 A2"))
    assert_answer(sim_host, H("A3 92 00 00 00 00 01 FF 35"), H("A3 00 00 00 00 00 00 A3"))
    assert_answer(sim_host, H("A4 91 00 00 00 00 00 35"), H("A4 00 00 00 00 00 00 A4"))
    # any other request: its normal status and address, the given payload
    sim.add_fault("payload", data="01 02")
    assert_answer(sim_host, READ_STATUS, H("A1 00 0C 00 00 00 02 01 02 B2"))
    assert_answer(sim_host, READ_STATUS, STATUS_ANSWER)


def test_clear_faults(sim, sim_host):
    sim.add_fault("silence", count=5)
    sim.add_fault("status", count=5, status=1)
    sim.clear_faults()
    assert_answer(sim_host, READ_STATUS, STATUS_ANSWER)


@pytest.mark.parametrize(
    "fault",
    [
        {"kind": "flood"},
        {"kind": "status", "status": 0},
        {"kind": "status", "status": 12},
        {"kind": "silence", "count": 0},
        {"kind": "truncate"},
        {"kind": "garbage", "bytes": 0},
        {"kind": "delay", "ms": -1},
        {"kind": "silence", "colour": 1},
        {"kind": "payload"},
        {"kind": "payload", "data": "0G"},
        {"kind": "payload", "data": "00" * 256},
        {"kind": "silence", "after": -1},
        {"kind": "silence", "after": True},
    ],
)
def test_bad_faults_are_refused(sim, sim_host, fault):
    reply = sim.send_line(json.dumps(dict(cmd="add_fault", **fault)))
    assert reply["ok"] is False and reply["error"]
    assert_answer(sim_host, READ_STATUS, STATUS_ANSWER)


def assert_gone(host):
    try:
        host.write(READ_STATUS)
    except OSError:
        return
    assert host.read(1, timeout=0.3) == b""


def test_disconnect_at_once(sim, sim_host):
    assert_answer(sim_host, READ_STATUS, STATUS_ANSWER)
    sim.disconnect()
    assert_gone(sim_host)
    assert not os.path.exists(sim.path)
    assert sim.read_memory(0x0C, 4) == H("78 56 34 12")  # control goes on


def test_disconnect_at_the_next_matching_request(sim, sim_host):
    sim.disconnect(next=True, command=0x81)
    assert_answer(sim_host, READ_STATUS, STATUS_ANSWER)
    sim_host.write(WRITE_10)
    assert sim_host.read(1, timeout=0.3) == b""
    assert_gone(sim_host)
    assert sim.read_memory(0x10, 4) == bytes(4)


def test_disconnect_after_n_matching_requests(sim, sim_host):
    sim.disconnect(next=True, address=0x0C, after=1)
    assert_answer(sim_host, READ_STATUS, STATUS_ANSWER)
    assert_answer(sim_host, READ_10, READ_10_ANSWER)
    sim_host.write(READ_STATUS)
    assert sim_host.read(1, timeout=0.3) == b""
    assert_gone(sim_host)


def test_transcript_holds_requests_and_sent_bytes_in_order(sim, sim_host):
    assert_answer(sim_host, READ_STATUS, STATUS_ANSWER)
    assert_answer(sim_host, WRITE_10, WRITE_10_OK)
    entries = sim.transcript()
    assert [(e["kind"], e["hex"]) for e in entries] == [
        ("request", "A1 80 0C 00 00 00 01 04 32"),
        ("sent", "A1 00 0C 00 00 00 04 78 56 34 12 C5"),
        ("request", "A3 81 10 00 00 00 04 11 22 33 44 E2"),
        ("sent", "A3 00 10 00 00 00 00 B3"),
    ]
    times = [e["time"] for e in entries]
    assert times == sorted(times)
    sim.clear_transcript()
    assert sim.transcript() == []


def test_pacing_answers_no_sooner_than_the_line_allows(sim, sim_host):
    sim.set_pacing(600)
    # 9 request bytes and 12 answer bytes at 600 bit/s: 350 ms from the request's first byte
    start = time.monotonic()
    sim_host.write(READ_STATUS[:4])
    time.sleep(0.03)
    sim_host.write(READ_STATUS[4:])
    assert sim_host.read(len(STATUS_ANSWER)) == STATUS_ANSWER
    assert time.monotonic() - start >= 0.35
    request, sent = sim.transcript()
    assert sent["time"] - request["time"] >= 0.35
    sim.set_pacing(0)
    sim.clear_transcript()
    assert_answer(sim_host, READ_STATUS, STATUS_ANSWER)
    request, sent = sim.transcript()
    assert sent["time"] - request["time"] < 0.35


def test_a_flood_streams_fill_bytes_for_its_time_then_answers_go_on(sim, sim_host):
    start = time.monotonic()
    sim.flood(300, fill=0x5A)
    received = bytearray()
    while time.monotonic() - start < 0.2:
        received += sim_host.read(4096, timeout=0.05)
    assert len(received) > 0x10000 and set(received) == {0x5A}
    received += sim_host.read_quiet(0.3)
    assert set(received) == {0x5A}
    assert sim.transcript() == []
    assert_answer(sim_host, READ_STATUS, STATUS_ANSWER)
    reply = sim.send_line(json.dumps({"cmd": "flood", "ms": -1}))
    assert reply["ok"] is False
