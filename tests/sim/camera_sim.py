#!/usr/bin/python3
"""Camera core simulator: answers TCSI requests on a pseudo-terminal, steered over stdin and stdout."""

import sys

sys.dont_write_bytecode = True

import argparse  # noqa: E402
import collections  # noqa: E402
import errno  # noqa: E402
import fcntl  # noqa: E402
import json  # noqa: E402
import logging  # noqa: E402
import os  # noqa: E402
import select  # noqa: E402
import termios  # noqa: E402
import time  # noqa: E402
import tty  # noqa: E402

import sim_frames  # noqa: E402
import sim_profile  # noqa: E402
from sim_device import FAULT_KINDS, Device, Fault  # noqa: E402

HOST_POLL = 0.01  # while no host holds the slave
MAX_CONTROL_READ = 0x1000000
FLOOD_CHUNK = 0x10000
MAX_FLOOD_MS = 60000
SPEEDS = {getattr(termios, f"B{n}"): n for n in (9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600,
                                                  2000000, 3000000) if hasattr(termios, f"B{n}")}

log = logging.getLogger("camera_sim")

COMMANDS = [
    ("help", "", "this text"),
    ("reset", "", "back to the profile's initial state (memory, files, bus, faults, transcript, pacing)"),
    ("read_memory", "address, size", "the stored bytes as hex, regardless of the memory map"),
    ("write_memory", "address, data", "store hex bytes, regardless of the memory map"),
    ("camera_write", "address, data", "store hex bytes as the camera itself would (a model may flag the change)"),
    ("set_identifier", "data", "the identifier bytes (hex)"),
    ("set_status", "value", "the status word"),
    ("add_fault", "kind, [count], [command], [address], [after], [status|bytes|fill|ms|data]",
     "a fault for the next count (1) requests matching the filters, once after (0) of them have passed; kinds below"),
    ("clear_faults", "", "drop every fault"),
    ("transcript", "", "requests, skipped and dropped input, bytes sent: {time, kind, hex}; "
     "a request's time is the arrival of its first byte"),
    ("clear_transcript", "", "empty the transcript"),
    ("burst_log", "", "every flash burst: {address, count, size, staged, outcome}"),
    ("keep_flash", "address, size", "flash words of the stretch keep their old bytes when a burst commits"),
    ("put_file", "path, data", "store a file (hex data), making missing directories"),
    ("get_file", "path", "a file's contents as hex"),
    ("set_bus", "device, register, data", "bus register contents (register and data hex)"),
    ("get_bus", "device, register, count", "count bytes of a bus register as hex"),
    ("set_line_rate", "rate", "the camera's own line rate (a model's rate item): it hears only a host at that speed"),
    ("ignore_rate_change", "", "the camera keeps its rate at the next rate change the host writes"),
    ("load_preset_table", "entries, presets, [addresses], [identities], [contents]",
     "a preset table (a model's): entry count N, preset count P, per preset the flash address of entries 1-15 "
     "(null: missing, answered INCORRECT VALUE) and its identity word; contents (default true) places the items"),
    ("set_pacing", "baud", "answer no sooner than the line at baud bit/s allows; 0 or null: off; gives the pacing "
     "it replaces"),
    ("flood", "ms, [fill]", "send fill bytes (default 0x00) without a pause for ms milliseconds, "
     "while no answer waits; not in the transcript"),
    ("disconnect", "[next, command, address, after]",
     "close the master now, or at the next matching request once after (0) of them have passed"),
    ("quit", "", "end the program"),
]


def help_text():
    lines = [
        "Control: one JSON object per line on stdin, {\"cmd\": NAME, ...arguments}; each answered by one",
        "line {\"ok\": true, \"result\": ...} or {\"ok\": false, \"error\": TEXT} on stdout. Commands:",
    ]
    lines += [f"  {name}({args}): {text}" for name, args, text in COMMANDS]
    lines.append("Commands of the profiles (profile: name(arguments): text):")
    for name in sim_profile.available():
        profile = sim_profile.load(name)
        lines += [f"  {name}: {cmd}({args}): {text}" for cmd, args, text in profile.commands]
    lines.append("Fault kinds:")
    lines += [f"  {kind}: {text}" for kind, text in FAULT_KINDS.items()]
    lines.append("Profiles: " + ", ".join(sim_profile.available()))
    return "\n".join(lines)


def _hex(text):
    if not isinstance(text, str):
        raise ValueError("data must be a hex string")
    return bytes.fromhex(text)


def _path(text):
    if not isinstance(text, str):
        raise ValueError("path must be a string")
    return text.encode()


def _number(value, name, limit=0xFFFFFFFF):
    if not isinstance(value, int) or isinstance(value, bool) or not 0 <= value <= limit:
        raise ValueError(f"{name} must be a number from 0 to {limit}")
    return value


class Simulator:
    def __init__(self, profile):
        self.device = Device(profile)
        self.master, slave = os.openpty()
        tty.setraw(slave)
        self.path = os.ttyname(slave)
        os.close(slave)  # a held slave would hide a host's close and keep its exclusive-use flag
        os.set_blocking(self.master, False)
        fcntl.fcntl(self.master, fcntl.F_SETFD, fcntl.FD_CLOEXEC)
        self.host_present = False
        self.framer = sim_frames.Framer()
        self.outgoing = collections.deque()  # [due time, bytes] in request order
        self.write_blocked = False
        self.flood_until = None
        self.flood_chunk = b""
        self.control_buffer = bytearray()
        self.running = True

    # Control

    def cmd_help(self):
        return help_text()

    def cmd_reset(self):
        self.device.reset()

    def cmd_read_memory(self, address, size):
        _number(address, "address")
        _number(size, "size", MAX_CONTROL_READ)
        return sim_frames.to_hex(self.device.memory.read(address, size))

    def cmd_write_memory(self, address, data):
        self.device.memory.write(_number(address, "address"), _hex(data))
        self.device.update_mode()

    def cmd_camera_write(self, address, data):
        self.device.camera_write(_number(address, "address"), _hex(data))

    def cmd_set_identifier(self, data):
        self.cmd_write_memory(self.device.profile.identifier_address, data)

    def cmd_set_status(self, value):
        self.device.memory.write(self.device.profile.status_address, _number(value, "value").to_bytes(4, "little"))
        self.device.update_mode()

    def cmd_add_fault(self, kind, **args):
        self.device.faults.append(Fault(kind, **args))
        return len(self.device.faults)

    def cmd_clear_faults(self):
        self.device.faults.clear()

    def cmd_transcript(self):
        return self.device.transcript

    def cmd_clear_transcript(self):
        self.device.transcript = []

    def cmd_burst_log(self):
        return self.device.burst_log

    def cmd_keep_flash(self, address, size):
        self.device.kept_flash.append((_number(address, "address"), _number(size, "size", MAX_CONTROL_READ)))

    def cmd_put_file(self, path, data):
        self.device.files.put(_path(path), _hex(data))

    def cmd_get_file(self, path):
        return sim_frames.to_hex(self.device.files.get(_path(path)))

    def cmd_set_bus(self, device, register, data):
        self.device.bus[(_number(device, "device"), _hex(register))] = _hex(data)

    def cmd_get_bus(self, device, register, count):
        stored = self.device.bus.get((_number(device, "device"), _hex(register)), b"")
        count = _number(count, "count", 255)
        return sim_frames.to_hex((stored + bytes(count))[:count])

    def cmd_set_line_rate(self, rate):
        self.device.profile.set_line_rate(self.device, _number(rate, "rate"))

    def cmd_ignore_rate_change(self):
        self.device.profile.ignore_rate_change(self.device)

    def cmd_load_preset_table(self, **args):
        self.device.profile.load_preset_table(self.device, **args)

    def cmd_set_pacing(self, baud):
        previous, self.device.pacing = self.device.pacing, _number(baud, "baud") if baud else None
        return previous

    def cmd_flood(self, ms, fill=0):
        _number(ms, "ms", MAX_FLOOD_MS)
        self.flood_chunk = bytes([_number(fill, "fill", 0xFF)]) * FLOOD_CHUNK
        self.flood_until = time.monotonic() + ms / 1000.0

    def cmd_disconnect(self, next=False, command=None, address=None, after=0):
        if next:
            self.device.faults.append(Fault("disconnect", command=command, address=address, after=after))
        else:
            self.disconnect()

    def cmd_quit(self):
        self.running = False

    def control(self, line):
        try:
            request = json.loads(line)
            if not isinstance(request, dict) or not isinstance(request.get("cmd"), str):
                raise ValueError('a command is a JSON object with a "cmd" text')
            name = request.pop("cmd")
            handler = getattr(self, "cmd_" + name, None)
            if handler is None and name in (cmd for cmd, _, _ in self.device.profile.commands):
                profile_handler = getattr(self.device.profile, "cmd_" + name)
                device = self.device

                def handler(**args):
                    return profile_handler(device, **args)

            if handler is None:
                raise ValueError(f"unknown command: {name}")
            reply = {"ok": True, "result": handler(**request)}
        except Exception as error:  # a bad command never ends the program
            reply = {"ok": False, "error": f"{type(error).__name__}: {error}"}
        sys.stdout.write(json.dumps(reply) + "\n")
        sys.stdout.flush()

    def read_control(self):
        data = os.read(0, 65536)
        if not data:
            self.running = False
            return
        self.control_buffer += data
        while self.running and b"\n" in self.control_buffer:
            line, _, rest = bytes(self.control_buffer).partition(b"\n")
            self.control_buffer = bytearray(rest)
            if line.strip():
                self.control(line)

    # Line

    def disconnect(self):
        if self.master is not None:
            log.info("disconnecting")
            os.close(self.master)
            self.master = None
        self.host_gone()

    def host_gone(self):
        if self.host_present:
            log.info("host closed the slave")
        self.host_present = False
        self.outgoing.clear()
        self.write_blocked = False
        self.flood_until = None
        self.framer.clear()

    def read_line(self):
        try:
            data = os.read(self.master, 4096)
        except BlockingIOError:
            data = None
        except OSError as error:
            if error.errno != errno.EIO:
                raise
            self.host_gone()
            return
        if data == b"":
            self.host_gone()
            return
        if not self.host_present:
            log.info("host opened the slave")
            self.host_present = True
        if data and not self.heard(data):
            return
        if data:
            self.received(data, time.monotonic())

    def heard(self, data):
        """Whether the host talks at the camera's speed; what arrives at another is dropped."""
        wanted = self.device.profile.line_speed(self.device)
        if wanted is None:
            return True
        try:
            # On the master this shows the slave's settings, which the host set.
            speed = SPEEDS.get(termios.tcgetattr(self.master)[5])
        except termios.error:
            speed = None
        if speed == wanted:
            return True
        self.device.record("dropped", data)
        return False

    def received(self, data, now):
        device = self.device
        for kind, item in self.framer.feed(data, now):
            if kind == "skipped":
                device.record("skipped", item, now)
                continue
            device.record("request", item.raw, item.start_time)
            reply = device.respond(item)
            if reply.disconnect:
                self.disconnect()
                return
            if reply.data:
                due = now
                if device.pacing:
                    due = max(due, item.start_time + (len(item.raw) + len(reply.data)) * 10 / device.pacing)
                self.outgoing.append([due + reply.delay, reply.data])

    def send_due(self, now):
        while self.outgoing and self.outgoing[0][0] <= now and self.master is not None:
            data = self.outgoing[0][1]
            written = self.write_master(data)
            if written is None:
                return
            self.device.record("sent", data[:written])
            if written < len(data):
                self.outgoing[0][1] = data[written:]
                return
            self.outgoing.popleft()
        self.send_flood(now)

    def flooding(self, now):
        if self.flood_until is not None and now >= self.flood_until:
            self.flood_until = None
            if not self.outgoing:
                self.write_blocked = False
        return self.flood_until is not None and self.master is not None and self.host_present

    def send_flood(self, now):
        while not self.outgoing and self.flooding(now):
            if self.write_master(self.flood_chunk) is None:
                return

    def write_master(self, data):
        """The number of bytes written, or None when the line is full or the host has gone."""
        try:
            written = os.write(self.master, data)
        except BlockingIOError:
            self.write_blocked = True
            return None
        except OSError as error:
            if error.errno != errno.EIO:
                raise
            self.host_gone()
            return None
        self.write_blocked = False
        return written

    def timeout(self, now):
        deadlines = []
        if self.outgoing and not self.write_blocked:
            deadlines.append(self.outgoing[0][0])
        if self.framer.deadline() is not None:
            deadlines.append(self.framer.deadline())
        if self.flood_until is not None:
            deadlines.append(self.flood_until)
        if self.master is not None and not self.host_present:
            deadlines.append(now + HOST_POLL)
        return max(0.0, min(deadlines) - now) if deadlines else None

    def run(self):
        sys.stdout.write(self.path + "\n")
        sys.stdout.flush()
        while self.running:
            now = time.monotonic()
            dropped = self.framer.expire(now)
            if dropped:
                self.device.record("dropped", dropped)
            self.send_due(now)
            readers = [0]
            writers = []
            if self.master is not None and self.host_present:
                readers.append(self.master)
                if self.write_blocked:
                    writers.append(self.master)
            ready, _, _ = select.select(readers, writers, [], self.timeout(now))
            if 0 in ready:
                self.read_control()
            if self.master is not None and (self.master in ready or not self.host_present):
                self.read_line()


def main():
    parser = argparse.ArgumentParser(
        description=__doc__ + " Prints the slave path as its first line, then serves until stdin ends.",
        epilog=help_text(),
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    parser.add_argument("profile", nargs="?", default="generic", help="camera model (default: generic)")
    parser.add_argument("--option", action="append", default=[], metavar="NAME",
                        help="a start-up option of the profile (repeatable)")
    parser.add_argument("--verbose", action="store_true", help="log line events to stderr")
    args = parser.parse_args()
    logging.basicConfig(stream=sys.stderr, level=logging.INFO if args.verbose else logging.WARNING,
                        format="camera_sim: %(message)s")
    try:
        profile = sim_profile.load(args.profile)
        profile.configure(args.option)
    except ValueError as error:
        parser.error(str(error))
    Simulator(profile).run()


if __name__ == "__main__":
    main()
