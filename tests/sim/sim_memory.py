"""Sparse camera memory (pages made on first write) and the staging of flash bursts."""

PAGE = 0x1000
ADDRESS_END = 0x100000000


class SparseMemory:
    def __init__(self, erased_ranges):
        """erased_ranges: (first, last) stretches that read 0xFF until written (flash)."""
        self.erased_ranges = list(erased_ranges)
        self.pages = {}

    def _blank_page(self, base):
        page = bytearray(PAGE)
        for first, last in self.erased_ranges:
            lo, hi = max(first, base), min(last + 1, base + PAGE)
            if lo < hi:
                page[lo - base : hi - base] = b"\xff" * (hi - lo)
        return page

    def _chunks(self, address, size):
        while size > 0:
            base = address - address % PAGE
            offset = address - base
            n = min(size, PAGE - offset)
            yield base, offset, n
            address += n
            size -= n

    def read(self, address, size):
        if address < 0 or size < 0 or address + size > ADDRESS_END:
            raise ValueError("memory access past the 32-bit address space")
        out = bytearray()
        for base, offset, n in self._chunks(address, size):
            page = self.pages.get(base) or self._blank_page(base)
            out += page[offset : offset + n]
        return bytes(out)

    def write(self, address, data):
        if address < 0 or address + len(data) > ADDRESS_END:
            raise ValueError("memory access past the 32-bit address space")
        pos = 0
        for base, offset, n in self._chunks(address, len(data)):
            page = self.pages.get(base)
            if page is None:
                page = self.pages[base] = self._blank_page(base)
            page[offset : offset + n] = data[pos : pos + n]
            pos += n


class FlashBurst:
    """One announced stretch of flash; data frames are staged until the burst end commits them."""

    def __init__(self, address, count, granularity):
        self.address = address
        self.count = count
        self.size = count * granularity
        self.staged = {}  # page base offset -> (data, mask)
        self.staged_bytes = 0
        self.log = {"address": address, "count": count, "size": self.size, "staged": 0, "outcome": "open"}

    def holds(self, address, size):
        return self.address <= address and address + size <= self.address + self.size

    def stage(self, address, data):
        pos = 0
        offset = address - self.address
        while pos < len(data):
            base = offset - offset % PAGE
            lo = offset - base
            n = min(len(data) - pos, PAGE - lo)
            page, mask = self.staged.setdefault(base, (bytearray(PAGE), bytearray(PAGE)))
            page[lo : lo + n] = data[pos : pos + n]
            before = mask.count(1, lo, lo + n)
            mask[lo : lo + n] = b"\x01" * n
            self.staged_bytes += n - before
            pos += n
            offset += n
        self.log["staged"] = self.staged_bytes

    def complete(self):
        return self.staged_bytes == self.size

    def commit(self, memory):
        for base, (page, _) in sorted(self.staged.items()):
            n = min(PAGE, self.size - base)
            memory.write(self.address + base, page[:n])

    def close(self, outcome):
        self.log["outcome"] = outcome
