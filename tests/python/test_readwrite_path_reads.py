"""Readers given a path read the file themselves when the path is a str or a
path of pathlib's own class: they see the text pathlib's read_text("utf-8")
gives (newlines translated, a byte-order mark kept) and fail as it fails. A
path object of the caller's own class still goes through pathlib, so it is the
measure here."""

import io
import os
import pathlib
import tempfile
import threading

import pytest

import quorbel_plexanth._vko as vko
from path_helpers import READ_FLAGS, CallerPath, in_child


def outcome(call):
    try:
        g = call()
        return ("returned", list(g.nodes), sorted(map(sorted, g.edges)))
    except Exception as e:  # noqa: BLE001 - the exception is the outcome
        got = (type(e), str(e), e.args, getattr(e, "filename", None))
        if isinstance(e, UnicodeDecodeError):
            got += (e.encoding, e.object, e.start, e.end, e.reason)
        return got


def roads(fn, path):
    """The outcomes of the str, pathlib and caller's path: the last is pathlib's own road."""
    return [outcome(lambda: fn(src)) for src in (str(path), pathlib.Path(path), CallerPath(path))]


CONTENTS = {
    "empty": b"",
    "lf": b"a b\n",
    "crlf": b"a b\r\nc d\r\n",
    "lone cr": b"a b\rc d\re f",
    "cr before crlf, cr at the end": b"a b\r\r\nc d\n\r",
    "cr alone at the end": b"a b\r",
    "bom and multi-byte text": "\ufeffa b\r\nx \u00e9\u20ac\U0001F600\n".encode(),
    "bom alone": b"\xef\xbb\xbf",
    "invalid byte": b"a b\n\xff c",
    "overlong": b"a b\n\xc0\x80",
    "surrogate": b"a b\r\n\xed\xa0\x80",
    "past U+10FFFF": b"a \xf4\x90\x80\x80",
    "cut off at the end": b"a b\n\xe2\x82",
    "cut off inside": b"a \xe2\x82 b\r\n",
    "a fault far from the start": b"a b\r\n" * 5000 + b"c \xff\r\n",
    # in memory of their own (past 2 MiB)
    "large, a fault at the end": b"a b\r\n" * 700_000 + b"c \xff\r\n",
    "large, crlf and lone cr": b"a b\r\nc d\r" * 300_000 + "\u00e9 f".encode(),
}


@pytest.mark.parametrize("data", CONTENTS.values(), ids=CONTENTS.keys())
@pytest.mark.parametrize("fn", [vko.read_edgelist, vko.read_adjlist])
def test_a_file_reads_as_pathlib_reads_it(tmp_path, data, fn):
    p = tmp_path / "g.txt"
    p.write_bytes(data)
    got = roads(fn, p)
    assert got[0] == got[1] == got[2]
    try:
        text = p.read_text("utf-8")
    except UnicodeDecodeError:
        return
    assert "\r" not in text
    assert got[0] == outcome(lambda: fn(io.StringIO(text)))


def test_gml_and_xml_readers_see_translated_newlines(tmp_path):
    gml = b'graph [\r\n  node [ id 0 label "a" ]\r  node [ id 1 label "b\xc3\xa9" ]\r\n  edge [ source 0 target 1 ]\r\n]\r\n'
    p = tmp_path / "g.gml"
    p.write_bytes(gml)
    got = roads(vko.read_gml, p)
    assert got[0] == got[1] == got[2] and got[0][0] == "returned"


def test_paths_that_are_no_readable_file_fail_as_pathlib_fails(tmp_path):
    (tmp_path / "f").write_bytes(b"a b\n")
    missing = tmp_path / "missing" / "g.txt"
    for path in (tmp_path, missing, tmp_path / "f" / "under"):
        got = roads(vko.read_edgelist, path)
        assert got[0] == got[1] == got[2] and got[0][0] != "returned"
    assert roads(vko.read_edgelist, tmp_path)[0][0] is IsADirectoryError
    assert roads(vko.read_edgelist, missing)[0][0] is FileNotFoundError
    # pathlib's reading of the name: a final "/" dropped, "" the current directory
    assert outcome(lambda: vko.read_edgelist(str(tmp_path / "f") + "/"))[0] == "returned"
    assert outcome(lambda: vko.read_edgelist(""))[:2] == (IsADirectoryError, "[Errno 21] Is a directory: '.'")
    assert outcome(lambda: vko.read_edgelist("a\0b"))[:2] == (ValueError, "embedded null byte")


# Root reads any file: the child drops to an unprivileged user (it exits 77
# when it cannot), or, given "audit", records the opens below the folder.
CHILD = r"""
import json, os, pathlib, sys
import quorbel_plexanth._vko as vko
from path_helpers import CallerPath, record_opens

tmp, audit, names = sys.argv[1], sys.argv[2] == "audit", sys.argv[3:]
events = record_opens(tmp) if audit else []
if not audit and os.geteuid() == 0:
    try:
        os.setuid(65534)
    except OSError:
        sys.exit(77)

def outcome(src):
    events.clear()
    try:
        vko.read_edgelist(src)
        got = ["returned"]
    except Exception as e:
        got = [type(e).__name__, str(e), getattr(e, "filename", None)]
    return [got, list(events)]

print(json.dumps({name: [outcome(src) for src in (path, pathlib.Path(path), CallerPath(path))]
                  for name in names for path in [os.path.join(tmp, name)]}))
"""


def test_an_unreadable_file():
    # Root reads any file: the child drops to an unprivileged user, in a
    # directory that user may enter (a readable file beside shows it can).
    with tempfile.TemporaryDirectory() as d:
        os.chmod(d, 0o755)
        pathlib.Path(d, "readable.txt").write_bytes(b"a b\n")
        p = pathlib.Path(d, "g.txt")
        p.write_bytes(b"a b\n")
        p.chmod(0)
        got = in_child(CHILD, d, "plain", "g.txt", "readable.txt")
    denied = ["PermissionError", f"[Errno 13] Permission denied: '{p}'", str(p)]
    assert got["g.txt"] == [[denied, []]] * 3
    assert got["readable.txt"] == [[["returned"], []]] * 3


def test_the_open_is_audited_as_pathlibs(tmp_path):
    # The event pathlib's road raises (through the file object), raised before
    # the open: a hook that refuses ends the read with its exception before
    # a FIFO's open could wait for a writer.
    (tmp_path / "g.txt").write_bytes(b"a b\n")
    os.mkfifo(tmp_path / "refused.fifo")
    names = {"g.txt": "returned", "missing/g.txt": "FileNotFoundError", "refused.fifo": "Refused"}
    got = in_child(CHILD, tmp_path, "audit", *names)
    for name, want in names.items():
        path = str(tmp_path / name)
        assert got[name][0] == got[name][1] == got[name][2]
        result, events = got[name][0]
        assert result[0] == want
        assert events == [[path, "r", READ_FLAGS]]


def test_a_pipe_is_read_to_its_end_while_its_writer_runs(tmp_path):
    # A FIFO shows no size: the text grows past the first room, from the
    # allocator's memory into memory of its own. Opening it waits for the
    # writer thread, which needs the interpreter lock.
    p = tmp_path / "fifo"
    os.mkfifo(p)
    lines = "".join(f"{i} {i + 1}\r\n" for i in range(300_000)).encode()
    assert len(lines) > 4 << 20

    def write():
        with open(p, "wb") as f:
            f.write(lines)

    t = threading.Thread(target=write)
    t.start()
    try:
        g = vko.read_edgelist(str(p))
    finally:
        t.join()
    assert g.number_of_nodes() == 300_001 and g.number_of_edges() == 300_000
