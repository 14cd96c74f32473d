"""What a camera model brings to the simulator: memory maps, registers, served commands, hooks.

A model is one module under profiles/ that defines PROFILE, an instance of a Profile subclass.
"""

import importlib
import pkgutil
import re

import profiles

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


def available():
    return sorted(m.name for m in pkgutil.iter_modules(profiles.__path__) if not m.name.startswith("_"))


def load(name):
    if not re.fullmatch(r"[a-z][a-z0-9_]*", name) or name not in available():
        raise ValueError(f"unknown profile: {name} (available: {', '.join(available())})")
    return importlib.import_module(f"profiles.{name}").PROFILE
