"""The module frame: attributes, __all__, the bound exception classes, the exported symbols
and the import failure without the reference library."""
import importlib.util
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

import quorbel_plexanth
import quorbel_plexanth._vko as vko
import plexanth.exception as pe
from plexanth.algorithms.community.quality import NotAPartition
from plexanth.algorithms.tree.coding import NotATree

EXCEPTIONS = [
    ("PlexanthException", pe.PlexanthException),
    ("PlexanthError", pe.PlexanthError),
    ("PlexanthPointlessConcept", pe.PlexanthPointlessConcept),
    ("PlexanthAlgorithmError", pe.PlexanthAlgorithmError),
    ("PlexanthUnfeasible", pe.PlexanthUnfeasible),
    ("PlexanthNoPath", pe.PlexanthNoPath),
    ("PlexanthNoCycle", pe.PlexanthNoCycle),
    ("PlexanthUnbounded", pe.PlexanthUnbounded),
    ("PlexanthNotImplemented", pe.PlexanthNotImplemented),
    ("NotAPartition", NotAPartition),
    ("NotATree", NotATree),
    ("NodeNotFound", pe.NodeNotFound),
    ("HasACycle", pe.HasACycle),
    ("PowerIterationFailedConvergence", pe.PowerIterationFailedConvergence),
]


def test_version_and_doc():
    assert vko.__version__ == "0.2.1"
    assert vko.__doc__ == (
        "Module initialization \u2014 entry point when ``import quorbel_plexanth._vko`` runs."
    )


def test_module_functions_come_first_each_once():
    first = ["__version__", "validate_ctor_edge_list", "geometric_pairs_grid", "node_redundancy_overlaps",
             "network_simplex_int", "set_compatibility_mode", "get_compatibility_mode",
             "set_thread_compatibility_mode", "get_thread_compatibility_mode", "decision_records",
             "drain_decision_records", "Graph"]
    assert vko.__all__[:len(first)] == first
    for name in first:
        assert vko.__all__.count(name) == 1, name
    assert vko.network_simplex_int([-1, 1], [0], [1], [5], [2], 2**62) == (0, 2, [1])


def test_all_lists_every_added_name_in_order():
    names = vko.__all__
    assert type(names) is list
    assert names[0] == "__version__"
    assert names[-15:] == ["cgse"] + [name for name, _ in EXCEPTIONS]
    assert len(names) == len(set(names))
    for name in names:
        assert hasattr(vko, name), name


@pytest.mark.parametrize("name,cls", EXCEPTIONS, ids=[n for n, _ in EXCEPTIONS])
def test_exception_classes_are_the_reference_objects(name, cls):
    assert getattr(vko, name) is cls
    assert getattr(quorbel_plexanth, name) is cls


def test_reference_hierarchy():
    assert pe.PlexanthException.__bases__ == (Exception,)
    parents = {
        pe.PlexanthError: pe.PlexanthException,
        pe.PlexanthPointlessConcept: pe.PlexanthException,
        pe.PlexanthAlgorithmError: pe.PlexanthException,
        pe.PlexanthNotImplemented: pe.PlexanthException,
        pe.NodeNotFound: pe.PlexanthException,
        pe.HasACycle: pe.PlexanthException,
        pe.PlexanthUnfeasible: pe.PlexanthAlgorithmError,
        pe.PlexanthUnbounded: pe.PlexanthAlgorithmError,
        pe.PlexanthNoPath: pe.PlexanthUnfeasible,
        pe.PlexanthNoCycle: pe.PlexanthUnfeasible,
        NotAPartition: pe.PlexanthError,
        NotATree: pe.PlexanthException,
        pe.PowerIterationFailedConvergence: pe.PlexanthException,
    }
    for cls, parent in parents.items():
        assert cls.__bases__ == (parent,), cls
    e = pe.PowerIterationFailedConvergence(12)
    assert e.num_iterations == 12 and "12" in str(e)


def test_cgse_submodule():
    sub = vko.cgse
    assert type(sub) is type(vko)
    assert sub.__name__ == "cgse"
    assert "cgse" not in sys.modules and "quorbel_plexanth._vko.cgse" not in sys.modules


def test_package_reexports_the_module():
    assert quorbel_plexanth.__all__ == vko.__all__
    assert quorbel_plexanth.__version__ == "0.2.1"
    assert quorbel_plexanth.cgse is vko.cgse


def test_only_the_init_function_is_exported():
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm is not installed")
    out = subprocess.run([nm, "-D", "--defined-only", vko.__file__], capture_output=True,
                         text=True, check=True).stdout
    symbols = [line.split()[-1] for line in out.splitlines() if line.strip()]
    assert symbols == ["PyInit__vko"]


def run_isolated(tmp_path, code):
    """Runs code in a fresh interpreter that sees only a copy of the package, not the
    reference library."""
    package = os.path.dirname(importlib.util.find_spec("quorbel_plexanth").origin)
    shutil.copytree(package, tmp_path / "quorbel_plexanth")
    env = dict(os.environ, PYTHONPATH=str(tmp_path), PYTHONNOUSERSITE="1")
    reference = os.path.dirname(os.path.dirname(pe.__file__))
    script = f"REFERENCE = {reference!r}\n" + textwrap.dedent(code)
    # -S keeps site-packages (where the reference library may be installed) off the path.
    return subprocess.run([sys.executable, "-S", "-c", script], capture_output=True, text=True,
                          env=env, cwd=tmp_path)


def test_import_without_the_reference_library_fails_with_the_panic(tmp_path):
    result = run_isolated(tmp_path, """
        import importlib.util, sys
        assert importlib.util.find_spec("plexanth") is None

        def attempt():
            try:
                try:
                    import quorbel_plexanth._vko
                except Exception as e:
                    return "caught by 'except Exception': %r" % (e,)
            except BaseException as e:
                return e
            return "imported"

        first = attempt()
        assert type(first).__bases__ == (BaseException,), first
        print(str(first))
        assert "quorbel_plexanth._vko" not in sys.modules
        # The log bridge stays installed: a second attempt fails at its first step, even with
        # the reference library present.
        sys.path.append(REFERENCE)
        import plexanth.exception
        second = attempt()
        assert type(second) is type(first), second
        print(str(second))
    """)
    assert result.returncode == 0, result.stderr
    first, second = result.stdout.splitlines()
    assert first == (
        "failed to import exception plexanth.exception.PlexanthException: "
        "ModuleNotFoundError: No module named 'plexanth'"
    )
    assert second.startswith("Failed to initialize python logging")
