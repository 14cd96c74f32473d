"""TCSI frames as the camera sees them: reading requests from a byte stream, writing answers.

Frame: [0xA0 | packet id] [command or status] [address, 4 bytes little-endian] [length N]
       [N payload bytes] [8-bit sum of all bytes before it].
"""

SYNC = 0xA0
HEADER_SIZE = 7
QUIET_GAP = 0.05  # an incomplete frame older than this is dropped

READ, WRITE, BURST_START, BURST_END = 0x80, 0x81, 0x82, 0x83
FILE_OPEN, FILE_CLOSE, FILE_READ, FILE_WRITE, FILE_SEEK = 0x90, 0x91, 0x92, 0x93, 0x94
FILE_TELL, FILE_REMOVE, FILE_MKDIR, FILE_FS_STAT = 0x95, 0x96, 0x97, 0x98
BUS_WRITE, BUS_READ = 0xA0, 0xA1

REQUEST_COMMANDS = frozenset(
    [READ, WRITE, BURST_START, BURST_END]
    + list(range(FILE_OPEN, FILE_FS_STAT + 1))
    + [BUS_WRITE, BUS_READ]
)

OK = 0
CAMERA_NOT_READY = 1
UNKNOWN_COMMAND = 2
WRONG_CHECKSUM = 3
WRONG_ADDRESS = 4
WRONG_ARGUMENT_COUNT = 5
FLASH_BURST_ERROR = 6
OPERATION_UNAVAILABLE = 7
INCORRECT_VALUE = 8
BUS_ERROR = 9
FILE_ERROR = 10
FILE_NOT_OPEN = 11


def checksum(data):
    return sum(data) & 0xFF


def build_frame(packet_id, code, address, payload=b""):
    if len(payload) > 255:
        raise ValueError(f"payload of {len(payload)} bytes does not fit a frame")
    head = bytes([SYNC | (packet_id & 0x0F), code]) + (address & 0xFFFFFFFF).to_bytes(4, "little")
    body = head + bytes([len(payload)]) + bytes(payload)
    return body + bytes([checksum(body)])


def payload_length_allowed(command, payload):
    """The payload rules a well-formed request follows, by command."""
    n = len(payload)
    if command == READ or command in (FILE_READ, FILE_SEEK):
        return n == 1
    if command == BURST_START:
        return n == 4
    if command in (BURST_END, FILE_CLOSE, FILE_TELL, FILE_FS_STAT):
        return n == 0
    if command == BUS_WRITE:
        return n >= 1 and payload[0] < n
    if command == BUS_READ:
        return n >= 1 and n == payload[0] + 2
    return n >= 1  # memory write, file open, write, remove and mkdir


def to_hex(data):
    return data.hex(" ").upper()


class Frame:
    """One complete request as it arrived."""

    def __init__(self, raw, start_time):
        self.raw = bytes(raw)
        self.start_time = start_time

    @property
    def packet_id(self):
        return self.raw[0] & 0x0F

    @property
    def command(self):
        return self.raw[1]

    @property
    def address(self):
        return int.from_bytes(self.raw[2:6], "little")

    @property
    def payload(self):
        return self.raw[HEADER_SIZE:-1]

    @property
    def checksum_ok(self):
        return checksum(self.raw[:-1]) == self.raw[-1]

    def answer(self, status, payload=b""):
        return build_frame(self.packet_id, status, self.address, payload)


class Framer:
    """Cuts requests out of the received byte stream, whatever the split."""

    def __init__(self):
        self.buffer = bytearray()
        self.start_time = None  # arrival of the first byte of the frame in the buffer
        self.last_time = None  # arrival of the newest byte

    def feed(self, data, now):
        """Returns a list of events: ("frame", Frame) or ("skipped", bytes)."""
        if data and not self.buffer:
            self.start_time = now
        self.buffer += data
        if data:
            self.last_time = now
        events = []
        while self.buffer:
            if self.buffer[0] & 0xF0 != SYNC:
                skip = 1
                while skip < len(self.buffer) and self.buffer[skip] & 0xF0 != SYNC:
                    skip += 1
                events.append(("skipped", bytes(self.buffer[:skip])))
                del self.buffer[:skip]
                self.start_time = now
                continue
            if len(self.buffer) < HEADER_SIZE + 1:
                break
            size = self.buffer[6] + HEADER_SIZE + 1
            if len(self.buffer) < size:
                break
            events.append(("frame", Frame(self.buffer[:size], self.start_time)))
            del self.buffer[:size]
            self.start_time = now
        return events

    def deadline(self):
        """When the incomplete frame in the buffer expires, or None."""
        return self.last_time + QUIET_GAP if self.buffer else None

    def expire(self, now):
        """Drops an incomplete frame that has been quiet too long; returns its bytes or None."""
        if self.buffer and now >= self.last_time + QUIET_GAP:
            return self.clear()
        return None

    def clear(self):
        dropped = bytes(self.buffer)
        self.buffer.clear()
        return dropped
