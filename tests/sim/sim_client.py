"""Starting the camera simulator in its own process and steering it; a raw host port on its slave."""

import json
import os
import pathlib
import select
import subprocess
import sys
import termios
import time
import tty

SCRIPT = pathlib.Path(__file__).resolve().parent / "camera_sim.py"
START_TIMEOUT = 10.0
REPLY_TIMEOUT = 10.0


class SimError(RuntimeError):
    pass


class _LineReader:
    def __init__(self, fd):
        self.fd = fd
        self.buffer = bytearray()

    def line(self, timeout, what):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                raise SimError(f"camera simulator: no {what} within {timeout:g} s")
            data = os.read(self.fd, 65536)
            if not data:
                raise SimError(f"camera simulator: ended before its {what}")
            self.buffer += data
        line, _, rest = bytes(self.buffer).partition(b"\n")
        self.buffer = bytearray(rest)
        return line.decode()


class CameraSim:
    """The simulator as a child process: `path` is its slave, the methods are its control commands."""

    def __init__(self, profile="generic", python=sys.executable, options=()):
        self.profile = profile
        arguments = [python, str(SCRIPT), profile] + [a for name in options for a in ("--option", name)]
        self.process = subprocess.Popen(arguments, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self._reader = _LineReader(self.process.stdout.fileno())
        try:
            self.path = self._reader.line(START_TIMEOUT, "slave path")
        except SimError:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self, grace=1.0):
        """Ends the simulator by closing its stdin; kills it when it has not ended after the grace."""
        try:
            self.process.stdin.close()
        except OSError:
            pass
        try:
            self.process.wait(grace)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()

    def send_line(self, line):
        """Sends one control line as it is; returns the decoded reply."""
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()
        return json.loads(self._reader.line(REPLY_TIMEOUT, "reply"))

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

    def clear_transcript(self):
        self.command("clear_transcript")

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
        self.command("set_pacing", baud=baud)

    def flood(self, ms, fill=0):
        self.command("flood", ms=ms, fill=fill)

    def disconnect(self, **args):
        self.command("disconnect", **args)

    def quit(self):
        self.command("quit")


class HostPort:
    """The slave opened the way a host opens a serial port: raw, read with timeouts; at the pty's speed
    unless one is given in bit/s."""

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

    def read(self, size, timeout=2.0):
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

    def exchange(self, request, answer_size, timeout=2.0):
        self.write(request)
        return self.read(answer_size, timeout)
