"""Writers that write a path themselves must not hold the interpreter lock while
the file blocks: a FIFO read by another thread of the same process, or a writer
waiting for a reader, interrupted by a signal handler that raises."""

import os
import subprocess
import sys
import textwrap

import pytest

pytestmark = pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="needs FIFOs")

WRITERS = ["write_edgelist", "write_gml", "write_gml_pz_int_noattr", "write_graphml"]


# What every child script starts with: the module, the folder to write in
# (d) and a graph whose text is several MB, far past what a pipe holds.
# Stop: what a signal handler (`stop`) raises to end a blocked write.
PRELUDE = """\
import os, signal, sys, threading, time
import quorbel_plexanth as qp, quorbel_plexanth._vko as vko
d = sys.argv[1]
def long_path():
    g = qp.Graph()
    g.add_edges_from((i, i + 1) for i in range(300_000))
    return g
class Stop(Exception):
    pass
def stop(*_):
    raise Stop
"""


def run_child(code, tmp_path):
    # A regression would hang the child, not the suite.
    done = subprocess.run([sys.executable, "-c", PRELUDE + textwrap.dedent(code), str(tmp_path)],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return done.stdout


@pytest.mark.parametrize("writer", WRITERS)
def test_a_fifo_read_by_another_thread(tmp_path, writer):
    # 300,000 edges make several MB, far past what a pipe holds.
    out = run_child(f"""
        g = long_path()
        vko.{writer}(g, os.path.join(d, "plain"))
        fifo = os.path.join(d, "fifo")
        os.mkfifo(fifo)
        got = []
        reader = threading.Thread(target=lambda: got.append(open(fifo, "rb").read()), daemon=True)
        reader.start()
        vko.{writer}(g, fifo)
        reader.join(60)
        with open(os.path.join(d, "plain"), "rb") as f:
            print(got == [f.read()], len(got[0]) > 1 << 20)
        """, tmp_path)
    assert out.split() == ["True", "True"]


@pytest.mark.parametrize("writer", WRITERS)
def test_a_signal_handler_ends_a_blocked_write(tmp_path, writer):
    # Nobody opens the FIFO for reading: opening it blocks until the alarm's
    # handler raises, and the graph can be written again afterwards.
    out = run_child(f"""
        g = qp.Graph([(0, 1), (1, 2)])
        fifo = os.path.join(d, "fifo")
        os.mkfifo(fifo)
        signal.signal(signal.SIGALRM, stop)
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        try:
            vko.{writer}(g, fifo)
            print("returned")
        except Stop:
            print("stopped")
        vko.{writer}(g, os.path.join(d, "after"))
        g.add_edge(2, 3)
        print(os.path.getsize(os.path.join(d, "after")) > 0, g.number_of_edges())
        """, tmp_path)
    assert out.split() == ["stopped", "True", "3"]


@pytest.mark.parametrize("writer", WRITERS)
def test_a_reader_that_closes_early_ends_the_write(tmp_path, writer):
    # The reader takes 100 bytes and closes: the write fails with EPIPE, as
    # the same write from the whole text does, and leaves no borrow behind.
    out = run_child(f"""
        g = long_path()
        class CallerPath:
            def __init__(self, p): self.p = p
            def __fspath__(self): return self.p
        results = []
        for i, target in enumerate([lambda p: p, CallerPath]):
            fifo = os.path.join(d, f"fifo{{i}}")
            os.mkfifo(fifo)
            def read_a_little():
                with open(fifo, "rb") as f:
                    f.read(100)
            reader = threading.Thread(target=read_a_little, daemon=True)
            reader.start()
            try:
                vko.{writer}(g, target(fifo))
                results.append("returned")
            except OSError as e:
                results.append((type(e).__name__, e.errno, e.filename == fifo))
            reader.join(60)
        g.add_edge(0, -1)
        print(results[0] == results[1], results[0])
        """, tmp_path)
    # write_graphml's whole-text road, pathlib's write_text, names no file
    # when a write fails
    named = writer != "write_graphml"
    assert out.split(" ", 1) == ["True", f"('BrokenPipeError', 32, {named})\n"]


@pytest.mark.parametrize("writer, during", [
    # The GML writers stream their text as they make it, the graph borrowed
    # throughout; the edge list and GraphML are made whole first, so the
    # borrow has ended before the file is written and nothing else ever
    # meets it.
    ("write_gml", "['Already borrowed'] 300000"),
    ("write_gml_pz_int_noattr", "['Already borrowed'] 300000"),
    ("write_graphml", "[] 300001"),
    ("write_edgelist", "[] 300001"),
])
def test_an_edit_while_the_text_goes_out(tmp_path, writer, during):
    # The file gets the text of the graph as it was when the call began.
    out = run_child(f"""
        g = long_path()
        vko.{writer}(g, os.path.join(d, "plain"))
        fifo = os.path.join(d, "fifo")
        os.mkfifo(fifo)
        got, refused = [], []
        def read_and_edit():
            with open(fifo, "rb") as f:
                head = f.read(1 << 16)
                try:
                    g.add_edge(-1, -2)
                except RuntimeError as e:
                    refused.append(str(e))
                got.append(head + f.read())
        reader = threading.Thread(target=read_and_edit, daemon=True)
        reader.start()
        vko.{writer}(g, fifo)
        reader.join(60)
        with open(os.path.join(d, "plain"), "rb") as f:
            print(got == [f.read()], refused, g.number_of_edges())
        """, tmp_path)
    assert out.split(" ", 1) == ["True", during + "\n"]


@pytest.mark.parametrize("writer", WRITERS)
def test_a_signal_handler_ends_a_write_blocked_midway(tmp_path, writer):
    # The reader opens the FIFO and reads nothing: the write blocks once the
    # pipe is full, part of the text made, until the handler raises.
    out = run_child(f"""
        g = long_path()
        fifo = os.path.join(d, "fifo")
        os.mkfifo(fifo)
        signal.signal(signal.SIGALRM, stop)
        main = threading.get_ident()
        done = threading.Event()
        def hold_open():
            with open(fifo, "rb"):
                time.sleep(0.3)
                signal.pthread_kill(main, signal.SIGALRM)
                done.wait(60)
        reader = threading.Thread(target=hold_open, daemon=True)
        reader.start()
        try:
            vko.{writer}(g, fifo)
            print("returned")
        except Stop:
            print("stopped")
        done.set()
        reader.join(60)
        g.add_edge(-1, -2)
        print(g.number_of_edges())
        """, tmp_path)
    assert out.split() == ["stopped", "300001"]
