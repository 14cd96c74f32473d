"""Starting the camera simulator in its own process and steering it; a raw host port on its slave."""

import json
import os
import pathlib
import select
import subprocess
import sys
import tempfile
import termios
import time
import tty

SCRIPT = pathlib.Path(__file__).resolve().parent / "camera_sim.py"
# Waits for the simulator's output last until the line comes or the process ends, however slow the machine;
# this only guards against a simulator that hangs.
HANG_GUARD = 300.0
# What of the transcript a report shows: its last entries, each with the start of its bytes.
SHOWN_ENTRIES = 400
SHOWN_HEX = 48 * 3
# A host waits 1 s for an answer, 5 s for one to a file request or within a flash burst, and then drops what is
# pending in reads of 1 ms. The serial port closes for good when a transfer outlasts twice its time-out, at least
# 0.5 s, as one does when the host is held off the CPU that long: only a host that sends nothing for more than its
# wait and that half second after an unanswered request can have met it.
WAIT, LONG_WAIT, MIN_WATCHDOG = 1.0, 5.0, 0.5
FILE_REQUESTS = range(0x90, 0x99)
BURST_START, BURST_END = 0x82, 0x83


def answers(request, answer):
    """Whether the bytes are one whole, undamaged answer to the request that reports success: its packet id and
    address, status 0, the length its header gives and the check sum."""
    return len(answer) >= 8 and len(answer) == 8 + answer[6] and answer[0] == request[0] and answer[1] == 0 and \
        answer[2:6] == request[2:6] and sum(answer[:-1]) & 0xFF == answer[-1]


class SimError(RuntimeError):
    pass


class CameraSim:
    """The simulator as a child process: `path` is its slave, the methods are its control commands.

    A simulator that ended fails the call that waits for it at once, with its exit status and error output; what
    it wrote to stderr goes to this process's stderr when it is closed after it ended with an error."""

    def __init__(self, profile="generic", python=sys.executable, options=()):
        self.profile = profile
        self.started = time.monotonic()  # the transcript's clock
        arguments = [python, str(SCRIPT), profile] + [a for name in options for a in ("--option", name)]
        # A file, not a pipe: a chatty simulator never blocks on it.
        self._errors = tempfile.TemporaryFile()
        self._errors_shown = False
        self.process = subprocess.Popen(arguments, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self._errors)
        self._buffer = bytearray()
        try:
            self.path = self._line("slave path")
        except SimError:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def error_output(self):
        """What the simulator has written to stderr so far."""
        self._errors.seek(0)
        return self._errors.read().decode(errors="replace").rstrip()

    def _line(self, what):
        fd = self.process.stdout.fileno()
        deadline = time.monotonic() + HANG_GUARD
        while b"\n" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                text = self.error_output()
                self._errors_shown = True
                raise SimError(f"camera simulator: no {what} within {HANG_GUARD:g} s, still running"
                               + (f"; its error output: {text}" if text else ""))
            if select.select([fd], [], [], left)[0]:
                data = os.read(fd, 65536)
                if not data:
                    raise self._ended(what)
                self._buffer += data
        line, _, rest = bytes(self._buffer).partition(b"\n")
        self._buffer = bytearray(rest)
        return line.decode()

    def _ended(self, what):
        try:
            code = self.process.wait(HANG_GUARD)  # it closed its end, so it is on its way out
        except subprocess.TimeoutExpired:
            self.process.kill()
            code = self.process.wait()
        text = self.error_output()
        self._errors_shown = True
        how = f"exit status {code}" if code >= 0 else f"killed by signal {-code}"
        return SimError(f"camera simulator: ended before its {what} ({how})"
                        + (f": {text}" if text else ", no error output"))

    def report(self):
        """Its transcript (requests, skipped and dropped input, bytes sent, with their times) and what it wrote to
        stderr, as text for a failed test."""
        lines = [f"camera simulator {self.profile} on {self.path}, transcript (seconds since its start):"]
        if self._errors.closed:
            return "\n".join(lines + ["  none: closed by the test"])
        try:
            entries = self.transcript()
        except (SimError, OSError, ValueError) as error:  # ended, or its stdin closed
            entries = None
            lines.append(f"  none: {error}")
        if entries is not None:
            if len(entries) > SHOWN_ENTRIES:
                lines.append(f"  ({len(entries) - SHOWN_ENTRIES} earlier entries left out)")
            for entry in entries[-SHOWN_ENTRIES:]:
                text = entry["hex"]
                if len(text) > SHOWN_HEX:
                    text = f"{text[:SHOWN_HEX]}... ({(len(text) + 1) // 3} bytes)"
                lines.append(f"  {entry['time'] - self.started:9.3f} {entry['kind']} {text}")
            if not entries:
                lines.append("  empty")
        if not self._errors_shown:
            text = self.error_output()
            lines.append("camera simulator stderr:" + (f"\n{text}" if text else " none"))
            self._errors_shown = True
        return "\n".join(lines)

    def close(self, grace=1.0):
        """Ends the simulator by closing its stdin; kills it when it has not ended after the grace."""
        if self._errors.closed:
            return
        try:
            self.process.stdin.close()
        except OSError:
            pass
        try:
            code = self.process.wait(grace)
        except subprocess.TimeoutExpired:
            self.process.kill()
            code = self.process.wait()
        self.process.stdout.close()
        text = self.error_output()
        if text and code != 0 and not self._errors_shown:
            print(f"camera simulator stderr (exit {code}):\n{text}", file=sys.stderr)
        self._errors.close()

    def send_line(self, line):
        """Sends one control line as it is; returns the decoded reply."""
        what = f"reply to {line}"
        try:
            self.process.stdin.write(line.encode() + b"\n")
            self.process.stdin.flush()
        except BrokenPipeError:
            raise self._ended(what) from None
        return json.loads(self._line(what))

    def command(self, cmd, **args):
        """Sends one command; returns its result or raises SimError with the simulator's error text."""
        reply = self.send_line(json.dumps(dict(cmd=cmd, **args)))
        if not reply["ok"]:
            raise SimError(reply["error"])
        return reply["result"]

    def reset(self):
        self.command("reset")

    def read_memory(self, address, size):
        return bytes.fromhex(self.command("read_memory", address=address, size=size))

    def write_memory(self, address, data):
        self.command("write_memory", address=address, data=bytes(data).hex())

    def camera_write(self, address, data):
        self.command("camera_write", address=address, data=bytes(data).hex())

    def set_identifier(self, data):
        self.command("set_identifier", data=bytes(data).hex())

    def set_status(self, value):
        self.command("set_status", value=value)

    def add_fault(self, kind, count=1, **args):
        return self.command("add_fault", kind=kind, count=count, **args)

    def clear_faults(self):
        self.command("clear_faults")

    def transcript(self, kind=None):
        entries = self.command("transcript")
        return [e for e in entries if kind is None or e["kind"] == kind]

    def requests(self):
        return [bytes.fromhex(e["hex"]) for e in self.transcript("request")]

    def _sends(self):
        """What the host sent since the transcript was cleared, in order: for each request and unheard bytes its time,
        its frame (None for unheard bytes), its wait for an answer and when the camera answered it (None: not before
        the host sent again) with what it sent. Skipped bytes wait for nothing."""
        sends, in_burst = [], False
        for entry in self.transcript():
            kind, when = entry["kind"], entry["time"]
            if kind == "sent":
                if sends:
                    sends[-1]["answered"] = sends[-1]["answered"] or when
                    sends[-1]["answer"] += bytes.fromhex(entry["hex"])
                continue
            frame, wait = None, WAIT if kind == "dropped" else None
            if kind == "request":
                frame = bytes.fromhex(entry["hex"])
                long = in_burst or frame[1] in FILE_REQUESTS or frame[1] in (BURST_START, BURST_END)
                wait = LONG_WAIT if long else WAIT
                in_burst = (in_burst or frame[1] == BURST_START) and frame[1] != BURST_END
            sends.append({"time": when, "frame": frame, "wait": wait, "answered": None, "answer": b""})
        return sends

    def held_off(self, until=None):
        """Whether, since the transcript was cleared, the host was held off the CPU through a wait for an answer: it
        sent nothing for longer than its wait and that half second after a request that went unanswered or that the
        camera did not hear (until it sent again, or after its last bytes until `until`, default now), so that its
        serial port may have been closed by its watchdog and the call failed on it; or it sent a request again whose
        answer it took too late (`repeated_late`)."""
        until = time.monotonic() if until is None else until
        sends = self._sends()
        for this, resumed in zip(sends, [send["time"] for send in sends[1:]] + [until]):
            if this["wait"] is not None and this["answered"] is None and \
                    resumed > this["time"] + this["wait"] + MIN_WATCHDOG:
                return True
        return bool(self._repeated_late(sends))

    def repeated_late(self):
        """The positions, among the requests, of those the host sent again because it took the camera's answer to the
        one before too late: held off the CPU through its deadline, it found the time for the answer run out. Each is
        the request before it once more, which the camera answered whole and undamaged within its wait, and comes more
        than that wait after it."""
        return self._repeated_late(self._sends())

    @staticmethod
    def _repeated_late(sends):
        requests = [send for send in sends if send["frame"] is not None]
        late = []
        for position in range(1, len(requests)):
            before, this = requests[position - 1], requests[position]
            in_time = before["answered"] is not None and before["answered"] - before["time"] < before["wait"] and \
                answers(before["frame"], before["answer"])
            # The same request under the next packet id of its link, with its check sum.
            again = this["frame"][1:-1] == before["frame"][1:-1] and this["frame"][0] != before["frame"][0]
            if in_time and again and this["time"] - before["time"] > before["wait"]:
                late.append(position)
        return late

    def clear_transcript(self):
        self.command("clear_transcript")

    def silenced(self, call, reconnect=None):
        """Makes a call to a camera that falls silent: clears the faults, reconnects through reconnect when one is
        given, silences the camera and clears the transcript before the call. Gives the exception the call raised
        (None when it returned) and the number of requests it sent."""
        self.clear_faults()
        if reconnect is not None:
            reconnect()
        self.add_fault("silence", count=1000)
        self.clear_transcript()
        try:
            call()
        except Exception as error:  # the caller judges it
            return error, len(self.requests())
        return None, len(self.requests())

    def burst_log(self):
        return self.command("burst_log")

    def put_file(self, path, data):
        self.command("put_file", path=path, data=bytes(data).hex())

    def get_file(self, path):
        return bytes.fromhex(self.command("get_file", path=path))

    def set_bus(self, device, register, data):
        self.command("set_bus", device=device, register=bytes(register).hex(), data=bytes(data).hex())

    def get_bus(self, device, register, count):
        return bytes.fromhex(self.command("get_bus", device=device, register=bytes(register).hex(), count=count))

    def set_pacing(self, baud):
        """Returns the pacing it replaces."""
        return self.command("set_pacing", baud=baud)

    def flood(self, ms, fill=0):
        self.command("flood", ms=ms, fill=fill)

    def disconnect(self, **args):
        self.command("disconnect", **args)

    def quit(self):
        self.command("quit")


class HostPort:
    """The slave opened the way a host opens a serial port: raw; at the pty's speed unless one is given in bit/s.
    Reads wait for the bytes asked for; a timeout given is a window in which silence is expected."""

    def __init__(self, path, speed=None):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        if speed is not None:
            self.set_speed(speed)

    def set_speed(self, speed):
        attributes = termios.tcgetattr(self.fd)
        attributes[4] = attributes[5] = getattr(termios, f"B{speed}")
        termios.tcsetattr(self.fd, termios.TCSANOW, attributes)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None

    def write(self, data):
        return os.write(self.fd, bytes(data))

    def read(self, size, timeout=HANG_GUARD):
        """Up to size bytes, fewer when the timeout passes first."""
        out = bytearray()
        deadline = time.monotonic() + timeout
        while len(out) < size:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                break
            chunk = os.read(self.fd, size - len(out))
            if not chunk:
                break
            out += chunk
        return bytes(out)

    def read_quiet(self, quiet=0.15):
        """Everything that arrives until the line has been quiet for the given time."""
        out = bytearray()
        while select.select([self.fd], [], [], quiet)[0]:
            chunk = os.read(self.fd, 4096)
            if not chunk:
                break
            out += chunk
        return bytes(out)

    def exchange(self, request, answer_size, timeout=HANG_GUARD):
        self.write(request)
        return self.read(answer_size, timeout)
