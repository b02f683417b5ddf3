// Argument binding and the typed binders, checked from Python against the interpreter's own
// texts.
#include "test_module.hpp"

namespace vko_test {
namespace {

// Each argument list is evaluated twice, against the plain function defined in the script and
// against its namesake in `t`, and the two TypeError texts must be equal. The expected wording
// thus comes from the running interpreter and may differ between its versions. Every list has to
// be one that fails to bind, because `message` raises AssertionError when a call goes through.
TEST(ArgumentBinding, TextsMatchCPythonFunctions) {
    // Some lists break two rules at once, which fixes the one that is reported. `(1, a=2)` for
    // `sig_abc` gives `a` twice and leaves out `b`; `(1, 2, 3, 4, x=1)` has a positional argument
    // too many and an unknown keyword.
    EXPECT_TRUE(run_py(R"PY(
import _vko_binding_test as t

def sig_abc(a, b, c=1): pass
def sig_one(a): pass
def sig_kw(a, **attr): pass
def sig_none(x, y=None): pass

def message(f):
    try:
        f()
    except TypeError as e:
        return str(e)
    raise AssertionError("no TypeError")

calls = {
    "sig_abc": ["()", "(1)", "(1, 2, 3, 4)", "(1, 2, x=3)", "(1, a=2)", "(1, 2, 3, 4, a=1)",
                "(b=1, c=2)", "(x=1, a=2)", "(1, 2, 3, 4, x=1)", "(c=3)"],
    "sig_one": ["()", "(1, 2)", "(1, 2, 3)", "(b=2)", "(1, a=1)"],
    "sig_kw": ["()", "(1, 2)", "(1, a=2)", "(x=1)"],
    "sig_none": ["()", "(1, 2, 3)", "(y=1)"],
}
for name, arglists in calls.items():
    for args in arglists:
        expected = message(lambda: eval(name + args))
        got = message(lambda: eval("t." + name + args))
        assert got == expected, (name + args, got, expected)
)PY"));
}

// The bodies return what was bound, with None for an absent optional. `sig_abc(1, 2)` gives None
// for `c` although its signature says `c=1`: the default is part of the text, while the body sees
// that nothing was passed.
TEST(ArgumentBinding, PositionalKeywordsAndDefaults) {
    // Keywords that match no parameter are gathered into a dict, which is None and not empty when
    // there are none. `sig_kw(a=1, x=2)` binds `a` to its parameter and leaves `{"x": 2}`.
    EXPECT_TRUE(run_py(R"PY(
import _vko_binding_test as t
assert t.sig_abc(1, 2) == (1, 2, None)
assert t.sig_abc(1, b=2, c=3) == (1, 2, 3)
assert t.sig_abc(c=3, b=2, a=1) == (1, 2, 3)
# None where the default is None counts as absent
assert t.sig_none(None, None) == (None, None)
assert t.sig_kw(1) == (1, None)
assert t.sig_kw(1, x=2, y=3) == (1, {"x": 2, "y": 3})
assert t.sig_kw(a=1, x=2) == (1, {"x": 2})
assert t.noargs() == 42
for bad in (lambda: t.noargs(1), lambda: t.noargs(x=1)):
    try:
        bad()
    except TypeError:
        pass
    else:
        raise AssertionError("accepted an argument")
)PY"));
}

// `inspect.signature` must be able to read the records, so the texts are compared in the form it
// prints: a method shows `self, /`, and a class shows the parameters of its constructor. A record
// without a doc text has None as `__doc__`, not an empty string.
TEST(ArgumentBinding, RecordsCarrySignatureAndModule) {
    // The slices fix the first five and the last six names of `__all__`. Entries registered
    // between them need no change here, but one added at either end does. Comparing the length
    // with that of the set catches a name listed twice.
    EXPECT_TRUE(run_py(R"PY(
import inspect
import _vko_binding_test as t
assert str(inspect.signature(t.sig_abc)) == "(a, b, c=1)"
assert str(inspect.signature(t.sig_kw)) == "(a, **attr)"
assert str(inspect.signature(t.noargs)) == "()"
assert str(inspect.signature(t.Counter)) == "(start=0)"
assert str(inspect.signature(t.Counter.add)) == "(self, /, n=1)"
assert t.sig_abc.__doc__ == "Three parameters."
assert t.sig_none.__doc__ is None
assert t.Counter.__doc__ == "A counter."
assert t.sig_abc.__self__ is t and t.sig_abc.__module__ == "_vko_binding_test"
assert t.sig_abc.__name__ == "sig_abc"
# functions and classes in table order
assert t.__all__[:5] == ["sig_abc", "sig_none", "sig_kw", "sig_one", "noargs"]
assert t.__all__[-6:] == ["Counter", "hold_counter", "Pinned", "Exclusive", "Sealed", "make_sealed"]
assert len(t.__all__) == len(set(t.__all__))
assert t.Counter.__module__ == "_vko_binding_test" and t.Counter.__name__ == "Counter"
)PY"));
}

// Equality alone would let a wrong type through, since `True == 1` and `3 == 3.0`. The type is
// compared as well, so `conv_int(True)` must give the int 1 and `conv_float(3)` the float 3.0.
TEST(Binders, Conversions) {
    // The largest values tried, 2**63 - 1 and 2**64 - 1, are the upper ends of the signed and
    // unsigned 64-bit ranges. `opt_u64` answers -1 for None or no argument, a number that no
    // unsigned argument can equal. `conv_dict` is checked by identity: the same object has to come
    // back, also for a subclass of dict, and not a copy.
    EXPECT_TRUE(run_py(R"PY(
import _vko_binding_test as t
cases = [
    (t.conv_bool, True, True), (t.conv_bool, False, False),
    (t.conv_int, -5, -5), (t.conv_int, True, 1), (t.conv_int, 2**63 - 1, 2**63 - 1),
    (t.conv_u64, 0, 0), (t.conv_u64, 2**64 - 1, 2**64 - 1), (t.conv_u64, True, 1),
    (t.conv_float, 1.5, 1.5), (t.conv_float, 3, 3.0), (t.conv_float, True, 1.0),
    (t.conv_str, "h\u00e9llo", "h\u00e9llo"), (t.conv_str, "", ""),
    (t.conv_seq, [1, 2], [1, 2]), (t.conv_seq, (1, 2), [1, 2]), (t.conv_seq, range(3), [0, 1, 2]),
    (t.conv_seq_u64, [1, 2, 3], 6), (t.conv_seq_u64, (), 0),
    (t.opt_u64, None, -1), (t.opt_u64, 7, 7),
    (t.flag, True, True),
]
for f, arg, expected in cases:
    got = f(arg)
    assert got == expected and type(got) is type(expected), (f.__name__, arg, got)

class Idx:
    def __index__(self): return 9
assert t.conv_u64(Idx()) == 9 and t.conv_int(Idx()) == 9
d = {"a": 1}
assert t.conv_dict(d) is d
class D(dict): pass
sub = D()
assert t.conv_dict(sub) is sub
assert t.opt_u64() == -1 and t.flag() is False
)PY"));
}

// `numpy.bool_` does not derive from `bool`, so a plain check for a `bool` instance would refuse
// it. Checking with `is` requires a real Python bool as the result.
TEST(Binders, NumpyBoolIsABool) {
    // Numpy is optional here: where it cannot be imported, the script ends without making these
    // assertions.
    EXPECT_TRUE(run_py(R"PY(
import _vko_binding_test as t
try:
    import numpy
except ImportError:
    numpy = None
if numpy is not None:
    assert t.conv_bool(numpy.bool_(True)) is True
    assert t.conv_bool(numpy.bool_(False)) is False
)PY"));
}

// A TypeError from a conversion is replaced by a new one that puts the argument's name before the
// text and keeps the original as `__cause__`. `conv_bool(1)` gives "argument 'x': 'int' object
// cannot be converted to 'PyBool'", and the cause has the part after the prefix. Other classes,
// such as OverflowError, UnicodeEncodeError or a KeyError raised by the sequence itself, come
// through without the prefix.
TEST(Binders, ConversionErrorsNameTheArgument) {
    // Where the inner text is the interpreter's own, the script provokes the same error through
    // `operator.index` or `math.fsum` and compares with that. `Liar` claims 2**62 items but raises
    // IndexError after one, so the result `[5]` shows that the reported length neither sizes the
    // storage nor ends the loop.
    EXPECT_TRUE(run_py(R"PY(
import _vko_binding_test as t

def raised(f, arg):
    try:
        f(arg)
    except BaseException as e:
        return e
    raise AssertionError(f"{f.__name__}({arg!r}) did not raise")

def interpreter_message(f):
    try:
        f()
    except TypeError as e:
        return str(e)

type_errors = [
    (t.conv_bool, 1, "'int' object cannot be converted to 'PyBool'"),
    (t.conv_bool, None, "'NoneType' object cannot be converted to 'PyBool'"),
    (t.flag, None, "'NoneType' object cannot be converted to 'PyBool'"),
    (t.conv_str, 5, "'int' object is not an instance of 'str'"),
    (t.conv_str, None, "'None' is not an instance of 'str'"),
    (t.conv_seq, "ab", "Can't extract `str` to `Vec`"),
    (t.conv_seq, {1, 2}, "'set' object is not an instance of 'Sequence'"),
    (t.conv_seq, {1: 2}, "'dict' object is not an instance of 'Sequence'"),
    (t.conv_seq, iter([1]), "'list_iterator' object is not an instance of 'Sequence'"),
    (t.conv_seq, (i for i in []), "'generator' object is not an instance of 'Sequence'"),
    (t.conv_seq, None, "'None' is not an instance of 'Sequence'"),
    (t.conv_dict, [], "'list' object cannot be converted to 'PyDict'"),
    (t.conv_u64, 1.5, interpreter_message(lambda: __import__("operator").index(1.5))),
    (t.conv_int, "3", interpreter_message(lambda: __import__("operator").index("3"))),
    (t.conv_u64, None, interpreter_message(lambda: __import__("operator").index(None))),
    (t.conv_float, "x", interpreter_message(lambda: __import__("math").fsum(["x"]))),
    (t.conv_seq_u64, [1, 2.5], interpreter_message(lambda: __import__("operator").index(2.5))),
    (t.opt_u64, "x", interpreter_message(lambda: __import__("operator").index("x"))),
]
for f, arg, inner in type_errors:
    e = raised(f, arg)
    assert type(e) is TypeError, (f.__name__, arg, e)
    assert str(e) == f"argument 'x': {inner}", (f.__name__, arg, str(e))
    assert e.args == (str(e),)
    assert type(e.__cause__) is TypeError and str(e.__cause__) == inner, (f.__name__, e.__cause__)

# the length of a sequence is only a hint
class Liar:
    def __len__(self): return 2**62
    def __getitem__(self, i): return [5][i]
assert t.conv_seq(Liar()) == [5]

# other errors pass unchanged and do not name the argument
for f, arg in [(t.conv_u64, -1), (t.conv_u64, 2**64), (t.conv_int, 2**63), (t.opt_u64, -3),
               (t.conv_seq_u64, [1, -1])]:
    e = raised(f, arg)
    assert type(e) is OverflowError and "argument" not in str(e), (f.__name__, arg, e)
try:
    (-1).to_bytes(8, "little", signed=False)
except OverflowError as expected:
    assert str(raised(t.conv_u64, -1)) == str(expected)
e = raised(t.conv_str, "\ud800")
assert isinstance(e, UnicodeEncodeError)

# conversions run in signature order: the first bad argument is reported
e = raised(lambda a: t.two("no", 5), None)
assert str(e) == "argument 'a': " + interpreter_message(lambda: __import__("operator").index("no"))
e = raised(lambda a: t.two(1, 5), None)
assert str(e) == "argument 'b': 'int' object is not an instance of 'str'"

# a sequence whose iteration raises propagates that error
class Bad:
    def __len__(self): return 1
    def __getitem__(self, i): raise KeyError("inner")
e = raised(t.conv_seq, Bad())
assert type(e) is KeyError
)PY"));
}

}  // namespace
}  // namespace vko_test
