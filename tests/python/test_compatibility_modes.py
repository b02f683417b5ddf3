import os
import subprocess
import sys
import threading

import pytest

import quorbel_plexanth._vko as vko


@pytest.fixture(autouse=True)
def restore_modes():
    yield
    vko.set_thread_compatibility_mode(None)
    vko.set_compatibility_mode("strict")


def on_thread(fn):
    out = {}

    def run():
        out["value"] = fn()

    t = threading.Thread(target=run)
    t.start()
    t.join()
    return out["value"]


def test_fresh_interpreter_starts_strict_without_override():
    code = (
        "import quorbel_plexanth._vko as v;"
        "print(v.get_compatibility_mode(), v.get_thread_compatibility_mode())"
    )
    out = subprocess.run(
        [sys.executable, "-c", code], capture_output=True, text=True, env=dict(os.environ), check=True
    )
    assert out.stdout.split() == ["strict", "None"]


def test_process_mode_is_seen_by_every_thread_without_override():
    assert vko.set_compatibility_mode("hardened") is None
    assert vko.get_compatibility_mode() == "hardened"
    assert on_thread(vko.get_compatibility_mode) == "hardened"
    assert on_thread(vko.get_thread_compatibility_mode) is None
    vko.set_compatibility_mode(mode="strict")
    assert on_thread(vko.get_compatibility_mode) == "strict"


def test_thread_override_wins_and_stays_on_its_thread():
    assert vko.set_thread_compatibility_mode("strict") is None
    vko.set_compatibility_mode("hardened")
    assert vko.get_compatibility_mode() == "strict"
    assert vko.get_thread_compatibility_mode() == "strict"
    # Another thread sees the process mode and no override.
    assert on_thread(vko.get_compatibility_mode) == "hardened"
    assert on_thread(vko.get_thread_compatibility_mode) is None
    vko.set_thread_compatibility_mode(None)
    assert vko.get_compatibility_mode() == "hardened"
    assert vko.get_thread_compatibility_mode() is None


def test_override_set_on_another_thread_is_not_seen_here():
    def set_and_read():
        vko.set_thread_compatibility_mode(mode="hardened")
        return vko.get_compatibility_mode(), vko.get_thread_compatibility_mode()

    assert on_thread(set_and_read) == ("hardened", "hardened")
    assert vko.get_compatibility_mode() == "strict"
    assert vko.get_thread_compatibility_mode() is None


@pytest.mark.parametrize("text", ["HARDENED", "Strict", " strict", "hardened\n", "", "strict\x00", "fast"])
@pytest.mark.parametrize("setter", ["set_compatibility_mode", "set_thread_compatibility_mode"])
def test_invalid_mode_text_changes_nothing(setter, text):
    vko.set_thread_compatibility_mode("hardened")
    vko.set_compatibility_mode("hardened")
    with pytest.raises(ValueError) as info:
        getattr(vko, setter)(text)
    assert str(info.value) == f"invalid compatibility mode `{text}`, expected 'strict' or 'hardened'"
    assert vko.get_thread_compatibility_mode() == "hardened"
    vko.set_thread_compatibility_mode(None)
    assert vko.get_compatibility_mode() == "hardened"


@pytest.mark.parametrize("value", [None, 1, b"strict", ["strict"]])
def test_process_mode_needs_a_str(value):
    with pytest.raises(TypeError) as info:
        vko.set_compatibility_mode(value)
    assert str(info.value).startswith("argument 'mode': ")
    assert vko.get_compatibility_mode() == "strict"


@pytest.mark.parametrize("value", [1, b"hardened"])
def test_thread_mode_needs_a_str_or_none(value):
    with pytest.raises(TypeError) as info:
        vko.set_thread_compatibility_mode(value)
    assert str(info.value).startswith("argument 'mode': ")
    assert vko.get_thread_compatibility_mode() is None


@pytest.mark.parametrize(
    "call",
    [
        lambda: vko.set_compatibility_mode(),
        lambda: vko.set_compatibility_mode("strict", "strict"),
        lambda: vko.set_compatibility_mode(mood="strict"),
        lambda: vko.set_thread_compatibility_mode(),
        lambda: vko.get_compatibility_mode("strict"),
        lambda: vko.get_thread_compatibility_mode(None),
    ],
)
def test_argument_binding_errors(call):
    with pytest.raises(TypeError):
        call()


def test_signatures():
    import inspect

    assert str(inspect.signature(vko.set_compatibility_mode)) == "(mode)"
    assert str(inspect.signature(vko.set_thread_compatibility_mode)) == "(mode)"
    assert str(inspect.signature(vko.get_compatibility_mode)) == "()"
    assert vko.get_compatibility_mode.__self__ is vko


def test_service_functions_are_registered_in_exec_step_order():
    names = [
        "validate_ctor_edge_list",
        "set_compatibility_mode",
        "get_compatibility_mode",
        "set_thread_compatibility_mode",
        "get_thread_compatibility_mode",
        "decision_records",
        "drain_decision_records",
    ]
    positions = [vko.__all__.index(n) for n in names]
    assert positions == sorted(positions)
    assert vko.__all__[:2] == ["__version__", "validate_ctor_edge_list"]
    for n in names:
        assert getattr(vko, n).__module__ == "quorbel_plexanth._vko"
