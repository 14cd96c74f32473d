"""What a camera model brings to the simulator: memory maps, registers, served commands, hooks.

A model is one module under profiles/ that defines PROFILE, an instance of a Profile subclass.
"""

import importlib
import pkgutil
import re
import time

import profiles
from sim_frames import READ

MEMORY, FLASH, FILES, BUS = "memory", "flash", "file", "bus"


class Region:
    def __init__(self, name, first, last, granularity, largest, flash=False):
        self.name = name
        self.first = first
        self.last = last
        self.granularity = granularity
        self.largest = largest
        self.flash = flash

    def holds(self, first, last):
        return self.first <= first and last <= self.last

    def describe(self):
        return {
            "name": self.name,
            "first": self.first,
            "last": self.last,
            "granularity": self.granularity,
            "largest": self.largest,
            "flash": self.flash,
        }


class Profile:
    name = "base"
    identifier_address = 0x0
    identifier = b"\x00\x00\x00\x00"
    status_address = 0xC
    status_default = 0
    groups = frozenset([MEMORY, FLASH])
    filesystem_size = 0x100000
    # Control commands of the model: (name, arguments, text); each is the method cmd_NAME(device, **arguments).
    commands = []
    # Start-up options a model understands: name -> what it changes.
    options = {}
    chosen = frozenset()

    def configure(self, names):
        """Takes the options given at start; an unknown one is refused."""
        unknown = sorted(set(names) - set(self.options))
        if unknown:
            known = ", ".join(sorted(self.options)) or "none"
            raise ValueError(f"the {self.name} profile has no option {', '.join(unknown)} (options: {known})")
        self.chosen = frozenset(names)

    def option(self, name):
        return name in self.chosen

    def mode(self, status_word):
        """The key of the memory map the camera serves with this status word."""
        return None

    def memory_map(self, mode):
        raise NotImplementedError

    def modes(self):
        """Every mode key, so that erased flash can be told from zeroed memory."""
        return [None]

    def initial_memory(self):
        """(address, bytes) pairs written after the identifier and the status word at reset."""
        return []

    def initial_files(self):
        """(path, bytes) pairs stored in the file store at reset, missing directories made."""
        return []

    def line_speed(self, device):
        """The host line speed in bit/s at which the camera hears requests; None: any."""
        return None

    def set_line_rate(self, device, rate):
        raise ValueError(f"the {self.name} profile has no line rate")

    def ignore_rate_change(self, device):
        raise ValueError(f"the {self.name} profile has no line rate")

    def load_preset_table(self, device, **args):
        raise ValueError(f"the {self.name} profile has no preset table")

    # Hooks for model behaviour; the device is the simulator's state (sim_device.Device).

    def read(self, device, address, size):
        """The bytes a host read gets; by default the stored ones."""
        return device.memory.read(address, size)

    def after_reset(self, device):
        pass

    def after_write(self, device, address, data):
        pass

    def before_read(self, device, address, size):
        """A status to answer in place of the read (memory unchanged), or None to read memory."""
        return None

    def before_status_read(self, device):
        pass

    def after_status_read(self, device):
        pass

    def camera_changed(self, device, address, data):
        """The camera itself changed memory (the camera_write command)."""
        pass

    def after_answer(self, device):
        """A request has been answered (not one the camera did not hear or left silent)."""
        pass

    def mode_changed(self, device, old_mode, new_mode):
        pass


class RegisterLineRate(Profile):
    """A camera that hears the host only at the speed of the rate item in its rate register."""

    rate_register = None
    line_speeds = {}
    default_rate = None

    def after_reset(self, device):
        device.line_rate = self.default_rate
        device.keep_rate_once = False

    def line_speed(self, device):
        return self.line_speeds[device.line_rate]

    def set_line_rate(self, device, rate):
        if rate not in self.line_speeds:
            raise ValueError(f"rate must be one of {sorted(self.line_speeds)}")
        device.line_rate = rate
        device.memory.write(self.rate_register, rate.to_bytes(4, "little"))

    def ignore_rate_change(self, device):
        device.keep_rate_once = True

    def after_write(self, device, address, data):
        if not address <= self.rate_register < address + len(data):
            return
        # Answered at the old rate; an unknown rate, or a change ignored on request, leaves it as it was.
        rate = int.from_bytes(device.memory.read(self.rate_register, 4), "little")
        if rate in self.line_speeds and not device.keep_rate_once:
            device.line_rate = rate
        else:
            device.memory.write(self.rate_register, device.line_rate.to_bytes(4, "little"))
        device.keep_rate_once = False


class TriggersAndRestarts:
    """A camera that takes one-shot commands in a trigger register, mixed in before the profile's base class.

    A command is answered before it acts. A command that runs keeps the status word's trigger-active bit (and the
    profile's extra bits) for the configured number of status reads; a restart may wait for the configured number of
    further answers, then leaves the camera silent for the configured boot time, and the next identifications (an
    identifier read, then a status read) may report it not ready. The profile names its bits and calls
    mark_trigger_busy, restart_later, start_restart and the status hooks."""

    trigger_active_bit = 0
    not_ready_bit = 0

    trigger_commands = [
        ("set_trigger_busy", "reads", "the trigger-active bit stays set for the next reads status reads after a "
         "trigger; null: for ever"),
        ("set_boot", "ms, [not_ready], [lag]", "a restart stays silent for ms; the next not_ready identifications "
         "(an identifier read, then a status read) report the camera not ready; the camera answers lag more "
         "requests, as it was, before a restart takes effect"),
    ]

    def reset_triggers(self, device):
        device.trigger_busy_reads = 0
        device.trigger_busy_left = 0
        device.trigger_active = False
        device.trigger_extra_bits = 0
        device.boot_ms = 0
        device.not_ready_identifications = 0
        device.not_ready_reported = False
        device.restart_lag = 0
        device.pending_restart = None  # [the restart, answers left before it]
        device.restarting_late = False

    def cmd_set_trigger_busy(self, device, reads):
        if reads is not None and (not isinstance(reads, int) or reads < 0):
            raise ValueError("reads must be a count or null")
        device.trigger_busy_reads = reads

    def cmd_set_boot(self, device, ms, not_ready=0, lag=0):
        if not isinstance(ms, (int, float)) or ms < 0 or any(not isinstance(n, int) or n < 0 for n in (not_ready, lag)):
            raise ValueError("ms, not_ready and lag must not be negative")
        device.boot_ms = ms
        device.not_ready_identifications = not_ready
        device.restart_lag = lag

    def status(self, device):
        return int.from_bytes(device.memory.read(self.status_address, 4), "little")

    def set_status(self, device, value):
        device.memory.write(self.status_address, value.to_bytes(4, "little"))

    def mark_trigger_busy(self, device, extra_bits=0):
        """The trigger-active bit, and extra_bits with it, for the configured reads; none with 0 reads."""
        device.trigger_busy_left = device.trigger_busy_reads
        if device.trigger_busy_reads != 0:
            device.trigger_active = True
            device.trigger_extra_bits = extra_bits
            self.set_status(device, self.status(device) | self.trigger_active_bit | extra_bits)

    def restart_later(self, device, restart):
        """True when the restart (a function) waits for the configured answers; it then runs from after_answer."""
        if device.restart_lag == 0 or device.restarting_late:
            return False
        device.pending_restart = [restart, device.restart_lag + 1]  # the answer of the firing request counts first
        return True

    def after_answer(self, device):
        pending = device.pending_restart
        if pending is None:
            return
        pending[1] -= 1
        if pending[1] == 0:
            device.pending_restart = None
            device.restarting_late = True
            try:
                pending[0]()
            finally:
                device.restarting_late = False

    def start_restart(self, device):
        """No trigger runs any more; silent for the boot time from now."""
        device.trigger_busy_left = 0
        device.trigger_active = False
        device.trigger_extra_bits = 0
        if device.boot_ms:
            device.silent_until = time.monotonic() + device.boot_ms / 1000.0

    def report_not_ready(self, device):
        """Before a status read: the not-ready bit when it follows an identifier read and one is pending."""
        identifying = device.previous_request == (READ, device.profile.identifier_address)
        if identifying and device.not_ready_identifications > 0:
            device.not_ready_identifications -= 1
            device.not_ready_reported = True
            self.set_status(device, self.status(device) | self.not_ready_bit)

    def trigger_bits_read(self, device):
        """After a status read: the bits to clear now that the read reported them."""
        bits = self.not_ready_bit if device.not_ready_reported else 0
        device.not_ready_reported = False
        # The bits as a trigger set them; a status word set by control keeps them.
        if device.trigger_active:
            if device.trigger_busy_left is not None and device.trigger_busy_left > 0:
                device.trigger_busy_left -= 1
            if device.trigger_busy_left == 0:
                device.trigger_active = False
                bits |= self.trigger_active_bit | device.trigger_extra_bits
                device.trigger_extra_bits = 0
        return bits


def available():
    return sorted(m.name for m in pkgutil.iter_modules(profiles.__path__) if not m.name.startswith("_"))


def load(name):
    if not re.fullmatch(r"[a-z][a-z0-9_]*", name) or name not in available():
        raise ValueError(f"unknown profile: {name} (available: {', '.join(available())})")
    return importlib.import_module(f"profiles.{name}").PROFILE
