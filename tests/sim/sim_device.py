"""The simulated camera core: memory, flash bursts, files and bus registers, faults and transcript."""

import time

import sim_frames as f
from sim_files import FileStore, FileStoreError
from sim_memory import FlashBurst, SparseMemory
from sim_profile import BUS, FILES, FLASH, MEMORY

GROUPS = {
    f.READ: MEMORY,
    f.WRITE: MEMORY,
    f.BURST_START: FLASH,
    f.BURST_END: FLASH,
    f.BUS_WRITE: BUS,
    f.BUS_READ: BUS,
}
GROUPS.update({c: FILES for c in range(f.FILE_OPEN, f.FILE_FS_STAT + 1)})

# A camera that refuses a file write with one of these closes the file.
WRITE_REFUSALS = (f.OPERATION_UNAVAILABLE, f.BUS_ERROR, f.FILE_ERROR, f.FILE_NOT_OPEN)

FAULT_KINDS = {
    "status": "answer status S (1-11, empty payload) in place of the normal answer",
    "silence": "no answer",
    "bad_checksum": "a wrong checksum in the answer",
    "wrong_address": "the answer carries the request's address + 1",
    "stale": "the previous answer, with its own packet id and address, just before the real one",
    "truncate": "only the first k bytes of the answer (bytes=k)",
    "garbage": "k bytes (bytes=k, fill=byte, default 0x00) before the answer",
    "delay": "the answer t ms later (ms=t)",
    "disconnect": "close the master instead of answering",
    "payload": "run the request, then answer OK with the given payload (data=hex, may be empty) in place of its own",
}


_from_hex = bytes.fromhex  # the fault's parameter "bytes" hides the type


class Fault:
    def __init__(self, kind, count=1, command=None, address=None, status=None, bytes=None, ms=None, fill=0, data=None,
                 after=0):
        if kind not in FAULT_KINDS:
            raise ValueError(f"unknown fault kind: {kind}")
        if not isinstance(count, int) or count < 1:
            raise ValueError("count must be a positive number")
        if kind == "status" and (not isinstance(status, int) or not 1 <= status <= 11):
            raise ValueError("a status fault needs status 1 to 11")
        if kind in ("truncate", "garbage") and (not isinstance(bytes, int) or bytes < (kind == "garbage")):
            raise ValueError(f"a {kind} fault needs a byte count")
        if kind == "delay" and (not isinstance(ms, (int, float)) or ms < 0):
            raise ValueError("a delay fault needs ms >= 0")
        if kind == "payload":
            if not isinstance(data, str):
                raise ValueError("a payload fault needs its data as hex")
            data = _from_hex(data)
            if len(data) > 255:
                raise ValueError("a payload holds at most 255 bytes")
        if not isinstance(fill, int) or not 0 <= fill <= 255:
            raise ValueError("fill must be a byte value")
        for name, value in (("command", command), ("address", address)):
            if value is not None and not isinstance(value, int):
                raise ValueError(f"the {name} filter must be a number")
        if not isinstance(after, int) or isinstance(after, bool) or after < 0:
            raise ValueError("after must be a number >= 0")
        self.kind = kind
        self.count = 1 if kind == "disconnect" else count
        self.command = command
        self.address = address
        self.status = status
        self.bytes = bytes
        self.ms = ms
        self.fill = fill
        self.data = data
        self.after = after

    def take(self, frame):
        """Counts the request when it matches; tells whether the fault applies to it."""
        if self.count <= 0:
            return False
        if self.command is not None and frame.command != self.command:
            return False
        if self.address is not None and frame.address != self.address:
            return False
        if self.after > 0:
            self.after -= 1
            return False
        self.count -= 1
        return True


class Reply:
    def __init__(self, data=None, delay=0.0, disconnect=False):
        self.data = data
        self.delay = delay
        self.disconnect = disconnect


def _u32(value):
    return value.to_bytes(4, "little")


class Device:
    def __init__(self, profile):
        self.profile = profile
        erased = []
        for mode in profile.modes():
            erased += [(r.first, r.last) for r in profile.memory_map(mode) if r.flash]
        self.erased_ranges = erased
        self.reset()

    def reset(self):
        p = self.profile
        self.load_initial_contents()
        self.bus = {}
        self.burst = None
        self.burst_log = []
        self.kept_flash = []
        self.faults = []
        self.transcript = []
        self.pacing = None
        self.last_answer = None
        # While the camera restarts it hears nothing: requests before this time go unanswered.
        self.silent_until = None
        # (command, address) of the request answered last.
        self.previous_request = None
        self.mode = p.mode(self.status_word)
        p.after_reset(self)

    def load_initial_contents(self):
        """Memory and file store as the profile starts them; faults, transcript and settings stay."""
        p = self.profile
        self.memory = SparseMemory(self.erased_ranges)
        self.memory.write(p.identifier_address, p.identifier)
        self.memory.write(p.status_address, _u32(p.status_default))
        for address, data in p.initial_memory():
            self.memory.write(address, data)
        self.files = FileStore(p.filesystem_size)
        for path, data in p.initial_files():
            self.files.put(path.encode(), data)

    @property
    def status_word(self):
        return int.from_bytes(self.memory.read(self.profile.status_address, 4), "little")

    def memory_map(self):
        return self.profile.memory_map(self.mode)

    def update_mode(self):
        new = self.profile.mode(self.status_word)
        if new != self.mode:
            old, self.mode = self.mode, new
            self.profile.mode_changed(self, old, new)

    def record(self, kind, data, when=None):
        self.transcript.append({"time": time.monotonic() if when is None else when, "kind": kind, "hex": f.to_hex(data)})

    # One request, faults included

    def respond(self, frame):
        if self.silent_until is not None:
            if time.monotonic() < self.silent_until:
                return Reply()
            self.silent_until = None
        applied = [fault for fault in self.faults if fault.take(frame)]
        self.faults = [fault for fault in self.faults if fault.count > 0]
        kinds = {fault.kind: fault for fault in applied}
        if "disconnect" in kinds:
            return Reply(disconnect=True)
        if "silence" in kinds:
            return Reply()
        if "status" in kinds:
            answer = frame.answer(kinds["status"].status)
        else:
            answer = self.execute(frame)
            if "payload" in kinds:
                answer = frame.answer(f.OK, kinds["payload"].data)
        self.previous_request = (frame.command, frame.address)
        if frame.command == f.FILE_WRITE and answer[1] in WRITE_REFUSALS:
            self.files.open_file = None
        clean, previous = answer, self.last_answer
        self.last_answer = clean
        if "wrong_address" in kinds:
            answer = f.build_frame(answer[0], answer[1], (frame.address + 1) & 0xFFFFFFFF, answer[7:-1])
        if "bad_checksum" in kinds:
            answer = answer[:-1] + bytes([(answer[-1] + 1) & 0xFF])
        if "truncate" in kinds:
            answer = answer[: kinds["truncate"].bytes]
        if "garbage" in kinds:
            answer = bytes([kinds["garbage"].fill]) * kinds["garbage"].bytes + answer
        if "stale" in kinds and previous is not None:
            answer = previous + answer
        self.profile.after_answer(self)
        delay = kinds["delay"].ms / 1000.0 if "delay" in kinds else 0.0
        return Reply(answer, delay)

    def execute(self, frame):
        if not frame.checksum_ok:
            return frame.answer(f.WRONG_CHECKSUM)
        command = frame.command
        if command not in f.REQUEST_COMMANDS or GROUPS[command] not in self.profile.groups:
            return frame.answer(f.UNKNOWN_COMMAND)
        if not f.payload_length_allowed(command, frame.payload):
            return frame.answer(f.WRONG_ARGUMENT_COUNT)
        if GROUPS[command] == FILES:
            try:
                return frame.answer(f.OK, self._file_command(frame))
            except FileStoreError as error:
                return frame.answer(error.status)
        handler = {
            f.READ: self._read,
            f.WRITE: self._write,
            f.BURST_START: self._burst_start,
            f.BURST_END: self._burst_end,
            f.BUS_WRITE: self._bus_write,
            f.BUS_READ: self._bus_read,
        }[command]
        status, payload = handler(frame)
        return frame.answer(status, payload)

    # Memory and flash

    def region_for(self, address, size):
        """(region, status): the region that holds the whole access, or the refusal."""
        if size == 0:
            return None, f.WRONG_ARGUMENT_COUNT
        last = address + size - 1
        region = next((r for r in self.memory_map() if r.holds(address, last)), None)
        if region is None:
            return None, f.WRONG_ADDRESS
        if address % region.granularity or size % region.granularity or size > region.largest:
            return None, f.WRONG_ARGUMENT_COUNT
        return region, f.OK

    def _touches_status(self, address, size):
        first = self.profile.status_address
        return address <= first + 3 and first <= address + size - 1

    def _read(self, frame):
        size = frame.payload[0]
        region, status = self.region_for(frame.address, size)
        if region is None:
            return status, b""
        refused = self.profile.before_read(self, frame.address, size)
        if refused is not None:
            return refused, b""
        touches_status = self._touches_status(frame.address, size)
        if touches_status:
            self.profile.before_status_read(self)
        data = self.profile.read(self, frame.address, size)
        if touches_status:
            self.profile.after_status_read(self)
        return f.OK, data

    def _write(self, frame):
        data = frame.payload
        region, status = self.region_for(frame.address, len(data))
        if region is None:
            return status, b""
        if region.flash:
            if self.burst is None or not self.burst.holds(frame.address, len(data)):
                return f.FLASH_BURST_ERROR, b""
            self.burst.stage(frame.address, data)
            return f.OK, b""
        self.store(frame.address, data)
        return f.OK, b""

    def store(self, address, data):
        self.memory.write(address, data)
        self.profile.after_write(self, address, data)
        self.update_mode()

    def camera_write(self, address, data):
        """A change the camera makes on its own, as opposed to a host or control write."""
        self.memory.write(address, data)
        self.profile.camera_changed(self, address, data)
        self.update_mode()

    def _burst_start(self, frame):
        address = frame.address
        count = int.from_bytes(frame.payload, "big")
        region = next((r for r in self.memory_map() if r.holds(address, address)), None)
        if region is None or not region.flash:
            return f.WRONG_ADDRESS, b""
        if address % region.granularity or count == 0:
            return f.WRONG_ARGUMENT_COUNT, b""
        if address + count * region.granularity - 1 > region.last:
            return f.WRONG_ADDRESS, b""
        if self.burst is not None:
            self.burst.close("replaced")
        self.burst = FlashBurst(address, count, region.granularity)
        self.burst_log.append(self.burst.log)
        return f.OK, b""

    def _kept_in(self, address, size):
        """The parts of the kept flash stretches inside [address, address + size)."""
        for first, n in self.kept_flash:
            lo, hi = max(first, address), min(first + n, address + size)
            if lo < hi:
                yield lo, hi - lo

    def _burst_end(self, frame):
        burst = self.burst
        if burst is None or frame.address != burst.address:
            return f.FLASH_BURST_ERROR, b""
        self.burst = None
        if not burst.complete():
            burst.close("incomplete")
            return f.FLASH_BURST_ERROR, b""
        kept = [(a, self.memory.read(a, n)) for a, n in self._kept_in(burst.address, burst.size)]
        burst.commit(self.memory)
        for address, old in kept:
            self.memory.write(address, old)
        burst.close("committed")
        self.profile.after_write(self, burst.address, self.memory.read(burst.address, burst.size))
        self.update_mode()
        return f.OK, b""

    # Bus

    @staticmethod
    def _bus_key(frame):
        k = frame.payload[0]
        return (frame.address, bytes(frame.payload[1 : 1 + k])), frame.payload[1 + k :]

    def _bus_write(self, frame):
        key, data = self._bus_key(frame)
        self.bus[key] = bytes(data)
        return f.OK, b""

    def _bus_read(self, frame):
        key, rest = self._bus_key(frame)
        count = rest[0]
        return f.OK, (self.bus.get(key, b"") + bytes(count))[:count]

    # Files

    def _file_command(self, frame):
        c, files, payload = frame.command, self.files, frame.payload
        if c == f.FILE_OPEN:
            return _u32(files.open(frame.address, payload))
        if c == f.FILE_CLOSE:
            files.close()
        elif c == f.FILE_READ:
            return files.read(payload[0])
        elif c == f.FILE_WRITE:
            files.write(payload)
        elif c == f.FILE_SEEK:
            offset = frame.address - (1 << 32) if frame.address & 0x80000000 else frame.address
            files.seek(offset, payload[0])
        elif c == f.FILE_TELL:
            return _u32(files.tell() & 0xFFFFFFFF)
        elif c == f.FILE_REMOVE:
            files.remove(payload)
        elif c == f.FILE_MKDIR:
            files.mkdir(payload)
        elif c == f.FILE_FS_STAT:
            total, free = files.fs_stat()
            return _u32(total) + _u32(free)
        return b""
