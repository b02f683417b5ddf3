"""The contract of every registered function: its record (name, module, signature) and
CPython's own TypeError texts when the call does not fit the signature. The checks run over
whatever the module registers, so new functions are covered as they are added."""
import inspect

import pytest

import quorbel_plexanth._vko as vko


def registered_functions():
    out = []
    for module in (vko, vko.cgse):
        for name in module.__all__:
            obj = getattr(module, name)
            if callable(obj) and not isinstance(obj, type):
                out.append((module, name, obj))
    return out


FUNCTIONS = registered_functions()
IDS = [f"{m.__name__}.{n}" for m, n, _ in FUNCTIONS]


def reference_function(name, signature):
    """A Python function with the same name and signature."""
    namespace = {}
    exec(f"def {name}{signature}: pass", namespace)
    return namespace[name]


def type_error_text(call):
    try:
        call()
    except TypeError as e:
        return str(e)
    raise AssertionError("no TypeError")


@pytest.mark.parametrize("module,name,func", FUNCTIONS, ids=IDS)
def test_record(module, name, func):
    assert func.__name__ == name
    assert func.__self__ is module
    assert func.__module__ == module.__name__
    inspect.signature(func)  # the signature line parses


@pytest.mark.parametrize("module,name,func", FUNCTIONS, ids=IDS)
def test_binding_texts_match_a_python_function(module, name, func):
    sig = inspect.signature(func)
    params = list(sig.parameters.values())
    if not params:
        # no parameters: CPython's own checks for argument-less builtins
        with pytest.raises(TypeError):
            func(1)
        with pytest.raises(TypeError):
            func(zz_unknown=1)
        return
    ref = reference_function(name, str(sig))
    required = [p for p in params if p.default is inspect.Parameter.empty]
    surplus = [None] * (len(params) + 1)
    calls = [
        lambda f: f(zz_unknown=1),
        lambda f: f(*surplus),
        lambda f: f(*[None] * len(params), **{params[0].name: None}),
    ]
    if required:
        calls.append(lambda f: f())
    for call in calls:
        assert type_error_text(lambda: call(func)) == type_error_text(lambda: call(ref))
