"""Watching folders for files that appear, through the kernel's inotify (ctypes, no package):
what a program under test writes, even for a moment, is seen as it is created."""

import ctypes
import ctypes.util
import os
import select
import struct
import threading

from duskell_e2e import HarnessError

IN_CREATE = 0x100
IN_MOVED_TO = 0x80
IN_ISDIR = 0x40000000
IN_Q_OVERFLOW = 0x4000
IN_NONBLOCK = 0o4000
IN_CLOEXEC = 0o2000000
_EVENT = struct.Struct("iIII")

_libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)


class FileWatch:
    """Every file created or moved into `recursive` folders (and the folders made in them,
    watched in turn) and into the `flat` folders themselves, while it runs. A file in a flat
    folder counts only when `owner` (a uid) owns it, looked at the moment it is reported: the
    machine's /tmp is shared with other programs."""

    def __init__(self, recursive=(), flat=(), owner=None):
        self.owner = owner
        self.seen = []  # (path, uid or None where it was gone at once)
        self._fd = _libc.inotify_init1(IN_NONBLOCK | IN_CLOEXEC)
        if self._fd < 0:
            raise HarnessError(f"inotify: {os.strerror(ctypes.get_errno())}")
        self._folders = {}
        self._flat = set()
        for folder in flat:
            self._watch(folder, flat=True)
        for folder in recursive:
            for root, _, _ in os.walk(folder):
                self._watch(root)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._follow, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join(10)
        os.close(self._fd)

    def _watch(self, folder, flat=False):
        wd = _libc.inotify_add_watch(self._fd, os.fsencode(folder), IN_CREATE | IN_MOVED_TO)
        if wd < 0:
            raise HarnessError(f"inotify on {folder}: {os.strerror(ctypes.get_errno())}")
        self._folders[wd] = folder
        if flat:
            self._flat.add(wd)

    def _follow(self):
        while not self._stop.is_set():
            ready, _, _ = select.select([self._fd], [], [], 0.05)
            if not ready:
                continue
            try:
                data = os.read(self._fd, 65536)
            except BlockingIOError:
                continue
            offset = 0
            while offset < len(data):
                wd, mask, _, length = _EVENT.unpack_from(data, offset)
                name = data[offset + _EVENT.size:offset + _EVENT.size + length].rstrip(b"\0")
                offset += _EVENT.size + length
                if mask & IN_Q_OVERFLOW:
                    self.seen.append(("(inotify lost events)", None))
                    continue
                path = os.path.join(self._folders.get(wd, "?"), os.fsdecode(name))
                try:
                    uid = os.lstat(path).st_uid
                except OSError:
                    uid = None
                if wd in self._flat:
                    if uid is not None and uid == self.owner and not mask & IN_ISDIR:
                        self.seen.append((path, uid))
                    continue
                if mask & IN_ISDIR:
                    try:
                        self._watch(path)
                    except HarnessError:
                        pass  # gone already
                self.seen.append((path, uid))
