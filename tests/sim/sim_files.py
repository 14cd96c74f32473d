"""The camera's file store: a tree of directories and files with one open file at a time."""

import sim_frames as f

MODE_READ = 0x1
MODE_REPLACE = 0x502
MODE_APPEND = 0x902
MODES_DIRECTORY = (0x0, 0x80000000)
ENTRY_FILE, ENTRY_DIRECTORY = 1, 2


class FileStoreError(Exception):
    def __init__(self, status, text):
        super().__init__(text)
        self.status = status


def _fail(text):
    raise FileStoreError(f.FILE_ERROR, text)


def split_path(path):
    """b"/a/b/" -> [b"a", b"b"]; refuses relative, dotted and NUL-carrying paths."""
    if not path.startswith(b"/"):
        _fail("path must be absolute")
    if b"\0" in path:
        _fail("path contains a NUL byte")
    parts = [p for p in path.split(b"/") if p]
    if any(p in (b".", b"..") for p in parts):
        _fail("path contains a relative element")
    return parts


class OpenFile:
    def __init__(self, node, data, readable, writable, position):
        self.node = node  # the file's bytearray, or None for a directory listing
        self.data = data
        self.readable = readable
        self.writable = writable
        self.position = position


class FileStore:
    def __init__(self, total_size):
        self.total_size = total_size
        self.root = {}  # name -> dict (directory) or bytearray (file)
        self.open_file = None

    def _lookup(self, parts):
        node = self.root
        for part in parts:
            if not isinstance(node, dict) or part not in node:
                return None
            node = node[part]
        return node

    def _parent(self, parts):
        if not parts:
            _fail("the root has no parent")
        parent = self._lookup(parts[:-1])
        if not isinstance(parent, dict):
            _fail("parent directory does not exist")
        return parent

    def used(self, node=None):
        node = self.root if node is None else node
        return sum(self.used(v) if isinstance(v, dict) else len(v) for v in node.values())

    @staticmethod
    def listing(directory):
        entries = sorted(directory.items())[:255]
        out = bytearray([len(entries)])
        for name, node in entries:
            kind, value = (ENTRY_DIRECTORY, 0) if isinstance(node, dict) else (ENTRY_FILE, len(node))
            out += bytes([kind, len(name)]) + name + value.to_bytes(4, "little")
        return bytes(out)

    # Wire operations; each raises FileStoreError with the status to answer.

    def open(self, mode, path):
        if self.open_file is not None:
            _fail("another file is open")
        parts = split_path(path)
        node = self._lookup(parts)
        if mode in MODES_DIRECTORY:
            if not isinstance(node, dict):
                _fail("no such directory")
            listing = self.listing(node)
            self.open_file = OpenFile(None, bytearray(listing), True, False, 0)
        elif mode == MODE_READ:
            if not isinstance(node, bytearray):
                _fail("no such file")
            self.open_file = OpenFile(node, node, True, False, 0)
        elif mode in (MODE_REPLACE, MODE_APPEND):
            if isinstance(node, dict):
                _fail("is a directory")
            if node is None:
                node = self._parent(parts)[parts[-1]] = bytearray()
            elif mode == MODE_REPLACE:
                node.clear()
            self.open_file = OpenFile(node, node, False, True, len(node))
        else:
            _fail(f"unknown open mode 0x{mode:X}")
        return len(self.open_file.data)

    def _current(self):
        if self.open_file is None:
            raise FileStoreError(f.FILE_NOT_OPEN, "no file is open")
        return self.open_file

    def close(self):
        self._current()
        self.open_file = None

    def read(self, count):
        handle = self._current()
        if not handle.readable:
            _fail("file is not open for reading")
        chunk = bytes(handle.data[handle.position : handle.position + count])
        handle.position += len(chunk)
        return chunk

    def write(self, data):
        handle = self._current()
        if not handle.writable:
            _fail("file is not open for writing")
        end = handle.position + len(data)
        if len(handle.data) < handle.position:
            handle.data += bytes(handle.position - len(handle.data))
        handle.data[handle.position : end] = data
        handle.position = end

    def seek(self, offset, whence):
        handle = self._current()
        if whence not in (0, 1, 2):
            _fail(f"unknown whence {whence}")
        base = (0, handle.position, len(handle.data))[whence]
        if base + offset < 0:
            _fail("position before the start of the file")
        handle.position = base + offset

    def tell(self):
        return self._current().position

    def remove(self, path):
        parts = split_path(path)
        node = self._lookup(parts)
        if node is None or not parts:
            _fail("no such file or directory")
        if isinstance(node, dict) and node:
            _fail("directory is not empty")
        if self.open_file is not None and self.open_file.node is node:
            _fail("file is open")
        del self._parent(parts)[parts[-1]]

    def mkdir(self, path):
        parts = split_path(path)
        parent = self._parent(parts)
        if parts[-1] in parent:
            _fail("name exists")
        parent[parts[-1]] = {}

    def fs_stat(self):
        return self.total_size, max(0, self.total_size - self.used())

    # Control operations

    def put(self, path, data):
        """Stores a file, making missing parent directories."""
        parts = split_path(path)
        if not parts:
            raise ValueError("the root is a directory")
        if any(len(p) > 255 for p in parts):
            raise ValueError("a name of more than 255 bytes does not fit a listing")
        node = self.root
        for part in parts[:-1]:
            node = node.setdefault(part, {})
            if not isinstance(node, dict):
                raise ValueError(f"{part.decode(errors='replace')} is a file")
        if isinstance(node.get(parts[-1]), dict):
            raise ValueError("is a directory")
        node[parts[-1]] = bytearray(data)

    def get(self, path):
        node = self._lookup(split_path(path))
        if not isinstance(node, bytearray):
            raise ValueError("no such file")
        return bytes(node)
