"""Paths for the reader and writer tests: a path class of the caller's own, and
checks run in a fresh interpreter.

Audit hooks stay for the life of the process, a dropped user cannot be taken
back and a deleted sys.audit is gone for good, so such checks run in a child
that can import this module and prints its outcomes as JSON.
"""
import json
import os
import subprocess
import sys
import textwrap

_HERE = os.path.dirname(os.path.abspath(__file__))

# The flags of the "open" event of a file object opened with "r" and with "w".
READ_FLAGS = os.O_RDONLY | os.O_CLOEXEC
WRITE_FLAGS = os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_CLOEXEC


class CallerPath:
    """An os.PathLike of the caller's own class: readers and writers take
    pathlib's road for it, so it is the measure of their native one."""

    def __init__(self, path):
        self.path = str(path)

    def __fspath__(self):
        return self.path


class Refused(Exception):
    """What the hook of `record_opens` raises for a name holding "refused"."""


def record_opens(tmp):
    """Adds an audit hook for the rest of the process and returns the list it
    fills: the arguments of each "open" event of a path below `tmp` (a str,
    or a path object given as its str), in order. Opening a path whose part
    below `tmp` holds "refused" raises `Refused` instead."""
    events = []

    def hook(event, args):
        if event != "open":
            return
        path = os.fspath(args[0]) if isinstance(args[0], os.PathLike) else args[0]
        if isinstance(path, str) and path.startswith(tmp):
            events.append([path, *args[1:]])
            if "refused" in path[len(tmp):]:
                raise Refused(path)

    sys.addaudithook(hook)
    return events


def in_child(body, *args):
    """Runs the script `body` in a fresh interpreter with `args` as its
    sys.argv[1:] and returns what it prints, read as JSON. A child that exits
    with 77 could not drop to an unprivileged user: the test is skipped."""
    import pytest  # here, not above: the child imports this module

    code = f"import sys\nsys.path.insert(0, {_HERE!r})\n" + textwrap.dedent(body)
    out = subprocess.run([sys.executable, "-c", code, *map(str, args)],
                         capture_output=True, text=True, timeout=120)
    if out.returncode == 77:
        pytest.skip("cannot drop to an unprivileged user")
    assert out.returncode == 0, out.stderr[-2000:]
    return json.loads(out.stdout)
