"""Writers that write a path themselves (a str or a pathlib path) hand the file
their text piece by piece as they make it. The file gets the bytes a file
object gets, over any older content, and a failure raises what the whole-text
road raises (a path object of the caller's own class still takes that road):
a native write. write_graphml hands its whole text to pathlib's write_text
for every path, and is checked here against the same outcomes."""

import errno
import io
import os
import pathlib
import sys
import types

import pytest

import quorbel_plexanth as qp
import quorbel_plexanth._vko as vko
from path_helpers import READ_FLAGS, WRITE_FLAGS, CallerPath, in_child

WRITERS = [vko.write_gml, vko.write_edgelist, vko.write_gml_pz_int_noattr, vko.write_gml_pz_int_edge_attrs,
           vko.write_graphml]
PIECE = 1 << 20


def outcome(call):
    try:
        return ("returned", call())
    except Exception as e:  # noqa: BLE001 - the exception is the outcome
        return (type(e), str(e))


def whole_text(fn, g):
    out = io.BytesIO()
    got = outcome(lambda: fn(g, out))
    return got, out.getvalue()


def int_path(n, **attrs):
    g = qp.Graph()
    g.add_node(0)
    g.add_edge(0, 0, **attrs)
    g.add_edges_from(((i, i + 1) for i in range(n - 1)), **attrs)
    return g


def escapes():
    g = qp.Graph(name='quote " amp & back \\ end')
    g.add_node('a "b"', tag="x&y\\z", nested={"k": [1, 2], "m": {"deep": "é"}})
    g.add_edge('a "b"', "ünï\ncode", w=-0.0, big=2**62, f=1e300, t=True, s="\t")
    return g


def directed():
    g = qp.DiGraph()
    g.add_edge("b", "a", weight=1.5)
    g.add_edge("a", "b", weight=float("inf"))
    g.add_edge(3, 3, label="self")
    return g


def large_weighted():
    g = qp.Graph()
    g.add_weighted_edges_from((i, (i * 7919) % 40_000, i / 7) for i in range(60_000))
    return g


GRAPHS = {
    "empty": qp.Graph,
    "empty directed": qp.DiGraph,
    "int path with a self-loop": lambda: int_path(50),
    "int path, int/str/bool edge values": lambda: int_path(50, w=2**40, s='q"', b=False),
    "int path, float edge values": lambda: int_path(50, w=0.1),
    "escapes and nested maps": escapes,
    "directed, mixed names": directed,
    "several pieces, weighted": large_weighted,
    "several pieces, plain": lambda: int_path(120_000),
    "multigraph": lambda: qp.MultiGraph([(1, 2), (1, 2)]),
}


@pytest.mark.parametrize("make", GRAPHS.values(), ids=GRAPHS.keys())
@pytest.mark.parametrize("fn", WRITERS, ids=lambda f: f.__name__)
def test_a_path_gets_the_bytes_a_file_object_gets(tmp_path, fn, make):
    g = make()
    want, text = whole_text(fn, g)
    for target in (str(tmp_path / "s"), tmp_path / "p", CallerPath(tmp_path / "c")):
        p = pathlib.Path(os.fspath(target))
        old = b"older and longer content\n" * (len(text) // 16 + 2)
        p.write_bytes(old)
        assert outcome(lambda: fn(g, target)) == want
        written = want[0] == "returned" and want[1] is not False
        assert p.read_bytes() == (text if written else old)


def first_block_end(fn, text):
    if fn is vko.write_gml:
        return text.index(b"\n  ]\n") + 5
    if fn is vko.write_graphml:
        return text.index(b'"/>') + 3
    return text.index(b"\n") + 1


def sized_graph(fn, blocks, measure, size):
    """A graph of `blocks` node blocks (write_gml) or edge lines
    (write_edgelist), the first with a long name, sized so that
    `measure(text)` is `size`."""
    def make(width):
        names = ["x" * width] + [f"n{i}" for i in range(1, blocks + 1)]
        g = qp.Graph()
        if fn is vko.write_edgelist:
            g.add_edges_from(zip(names, names[1:blocks + 1]))
        else:
            g.add_nodes_from(names[:blocks])
        return g

    # The name's length shows in its key's text too: a few steps settle it.
    width = 0
    for _ in range(5):
        got = measure(whole_text(fn, make(width))[1])
        if got == size:
            break
        width += size - got
    return make(width)


@pytest.mark.parametrize("measure, size, blocks", [
    (len, PIECE - 1, 1), (len, PIECE, 1), (len, PIECE + 1, 1), (len, 2 * PIECE + 3, 3),
    # the first block ends on the size exactly, more follows
    ("first", PIECE, 2), ("first", PIECE - 1, 2), ("first", PIECE + 1, 2),
])
@pytest.mark.parametrize("fn", [vko.write_gml, vko.write_edgelist, vko.write_graphml], ids=lambda f: f.__name__)
def test_texts_at_the_piece_size(tmp_path, fn, measure, size, blocks):
    if measure == "first":
        measure = lambda text: first_block_end(fn, text)  # noqa: E731
    g = sized_graph(fn, blocks, measure, size)
    text = whole_text(fn, g)[1]
    assert measure(text) == size
    p = tmp_path / "t"
    fn(g, str(p))
    assert p.read_bytes() == text


def test_a_refused_graph_leaves_the_file_untouched(tmp_path):
    # The float sits on the last edge, several pieces into the text (the
    # weights live in the store, so the graph reaches the writer).
    g = qp.Graph()
    g.add_weighted_edges_from([(i, i + 1, 1) for i in range(100_000)] + [(100_000, 100_001, 0.5)])
    p = tmp_path / "kept"
    p.write_bytes(b"kept")
    assert vko.write_gml_pz_int_edge_attrs(g, str(p)) is False
    assert p.read_bytes() == b"kept"
    # refused before the path is looked at
    assert vko.write_gml_pz_int_edge_attrs(g, str(tmp_path / "missing" / "x")) is False


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="needs /dev/full")
@pytest.mark.parametrize("fn", WRITERS, ids=lambda f: f.__name__)
@pytest.mark.parametrize("make", [qp.Graph, lambda: int_path(60_000)], ids=["empty", "several pieces"])
def test_failures_raise_what_the_whole_text_road_raises(tmp_path, fn, make):
    g = make()
    for target in ("/dev/full", str(tmp_path), str(tmp_path / "missing" / "x")):
        got = outcome(lambda: fn(g, target))
        assert got == outcome(lambda: fn(g, CallerPath(target)))
    with pytest.raises(OSError) as e:
        fn(int_path(60_000), "/dev/full")
    # write_text's failed writes name no file
    named = None if fn is vko.write_graphml else "/dev/full"
    assert (e.value.errno, e.value.filename) == (errno.ENOSPC, named)
    g.add_edge(7, 8)  # no borrow is left behind


@pytest.mark.parametrize("name", ["", ".", "f/", "f//", "d//f", "d/./f", "./f", "d/../f", "f/.", "missing/f"])
@pytest.mark.parametrize("fn", [vko.write_graphml], ids=lambda f: f.__name__)
def test_a_path_is_read_as_the_whole_text_road_reads_it(tmp_path, monkeypatch, fn, name):
    # pathlib reads "" as ".", drops a final "/" and folds "//" and "/./",
    # but keeps "..": the streamed file is the one the whole-text road
    # writes, or the failure the same.
    monkeypatch.chdir(tmp_path)
    g = int_path(60_000, w=0.5)
    text = whole_text(fn, g)[1]
    got = {}
    for road, target in (("streamed", name), ("whole", CallerPath(name))):
        (tmp_path / "d").mkdir(exist_ok=True)
        for f in ("f", "d/f"):
            (tmp_path / f).unlink(missing_ok=True)
        result = outcome(lambda: fn(g, target))
        files = {str(p.relative_to(tmp_path)): p.read_bytes() == text
                 for p in sorted(tmp_path.rglob("*")) if p.is_file()}
        got[road] = (result, files)
    assert got["streamed"] == got["whole"]


def test_a_path_class_made_afresh_on_each_lookup_is_kept_while_it_is_called(tmp_path, monkeypatch):
    # A pathlib whose PosixPath is a new object on every lookup (a lazy
    # module): the writer holds the one it looked up while calling it.
    class Maker:
        def __call__(self, *args):
            return pathlib.PosixPath(*args)

    lazy = types.ModuleType("pathlib")
    lazy.__getattr__ = lambda name: Maker() if name == "PosixPath" else getattr(pathlib, name)
    g = int_path(50, w=0.5)
    text = whole_text(vko.write_graphml, g)[1]
    monkeypatch.setitem(sys.modules, "pathlib", lazy)
    for i in range(3):
        vko.write_graphml(g, str(tmp_path / f"{i}.graphml"))
    monkeypatch.undo()
    assert all((tmp_path / f"{i}.graphml").read_bytes() == text for i in range(3))


def test_a_callers_path_object_is_asked_after_the_text_is_made(tmp_path):
    g = int_path(3)

    class Editing(CallerPath):
        def __fspath__(self):
            g.add_edge(100, 101)
            return self.path

    for fn in (vko.write_gml, vko.write_edgelist):
        before = whole_text(fn, g)[1]
        fn(g, Editing(tmp_path / "e"))
        assert (tmp_path / "e").read_bytes() == before


@pytest.mark.parametrize("seed", range(6))
def test_seeded_graphs_reach_a_path_as_a_file_object_gets_them(tmp_path, seed):
    # int names and weights of mixed kinds in the store: every writer, the
    # integer paths' refusals among them, over an older file.
    import random
    rng = random.Random(seed)
    g = qp.Graph()
    g.add_nodes_from(rng.sample(range(-50, 20_000), rng.randrange(1, 12_000)))
    nodes = list(g)
    kinds = rng.sample([7, 2**33, 'a"b', True, 0.5], rng.randrange(0, 3))
    pairs = [(rng.choice(nodes), rng.choice(nodes)) for _ in range(rng.randrange(0, 30_000))]
    if kinds:
        g.add_weighted_edges_from((u, v, rng.choice(kinds)) for u, v in pairs)
    else:
        g.add_edges_from(pairs)
    p = tmp_path / "r"
    for fn in WRITERS:
        want, text = whole_text(fn, g)
        p.write_bytes(b"old")
        assert outcome(lambda: fn(g, str(p))) == want
        assert p.read_bytes() == (b"old" if want[1] is False else text)


def test_an_interrupt_while_asking_for_the_path_is_raised(tmp_path, monkeypatch):
    # A KeyboardInterrupt (a signal handler's, say) raised by pathlib's own
    # __fspath__ ends the call; an Exception there is met again on the
    # whole-text road.
    import pathlib
    orig = pathlib.PosixPath.__fspath__
    for fn in WRITERS:
        g = int_path(3)
        calls = []

        def once(self):
            calls.append(1)
            if len(calls) == 1:
                raise KeyboardInterrupt
            return orig(self)

        p = tmp_path / fn.__name__
        # write_graphml reads a str through pathlib too, as write_text does
        for target in [p, str(p)] if fn is vko.write_graphml else [p]:
            calls.clear()
            monkeypatch.setattr(pathlib.PosixPath, "__fspath__", once)
            with pytest.raises(KeyboardInterrupt):
                fn(g, target)
            assert not p.exists()
            monkeypatch.setattr(pathlib.PosixPath, "__fspath__", orig)


AUDITED_WRITES = r"""
import json, os, pathlib, sys
import quorbel_plexanth as qp
import quorbel_plexanth._vko as vko
from path_helpers import CallerPath, record_opens

tmp, writers = sys.argv[1], sys.argv[2:]
events = record_opens(tmp)
long_path = qp.Graph()
long_path.add_edges_from((i, i + 1) for i in range(60_000))
got = {}
for writer in writers:
    for graph, g in (("empty", qp.Graph()), ("several pieces", long_path)):
        for road, make in (("str", str), ("pathlib", pathlib.Path), ("caller", CallerPath)):
            for name in ("written", "refused"):
                path = os.path.join(tmp, f"{name} {writer} {graph} {road}")
                events.clear()
                try:
                    getattr(vko, writer)(g, make(path))
                    result = "returned"
                except Exception as e:
                    result = type(e).__name__
                got[path] = [result, list(events), os.path.exists(path)]
print(json.dumps(got))
"""


def test_the_open_is_audited_as_a_file_objects(tmp_path):
    # The event a file object raises (as pathlib's write_text does), raised
    # just before the open, also when the graph is written as it is made: a
    # hook that refuses ends the write with its exception, no file made.
    got = in_child(AUDITED_WRITES, tmp_path, *(f.__name__ for f in WRITERS))
    assert len(got) == len(WRITERS) * 12
    for path, (result, events, made) in got.items():
        written = path.startswith(str(tmp_path / "written"))
        assert (result, events, made) == ("returned" if written else "Refused", [[path, "w", WRITE_FLAGS]], written), path


WITHOUT_SYS_AUDIT = r"""
import json, os, pathlib, sys
import quorbel_plexanth as qp
import quorbel_plexanth._vko as vko
from path_helpers import record_opens

tmp, writers = sys.argv[1], sys.argv[2:]
events = record_opens(tmp)
del sys.audit
g = qp.Graph()
g.add_edges_from([(1, 2), (2, 3)])
got = {}
for road, make in (("str", str), ("pathlib", pathlib.Path)):
    for writer in writers:
        path = os.path.join(tmp, f"{writer} {road}")
        events.clear()
        getattr(vko, writer)(g, make(path))
        got[path] = [list(events), os.path.getsize(path) > 0]
    path = os.path.join(tmp, "plain.txt")
    events.clear()
    read = vko.read_edgelist(make(path))
    got[f"read {road}"] = [list(events), read.number_of_edges()]
print(json.dumps(got))
"""


def test_without_sys_audit_paths_go_through_pathlib(tmp_path):
    # With audit taken out of sys the event cannot be raised here: every path
    # is read and written through pathlib, whose file objects raise it.
    (tmp_path / "plain.txt").write_bytes(b"1 2\n2 3\n")
    got = in_child(WITHOUT_SYS_AUDIT, tmp_path, *(f.__name__ for f in WRITERS))
    for road in ("str", "pathlib"):
        assert got.pop(f"read {road}") == [[[str(tmp_path / "plain.txt"), "r", READ_FLAGS]], 2]
    assert len(got) == 2 * len(WRITERS)
    for path, written in got.items():
        assert written == [[[path, "w", WRITE_FLAGS]], True], path
