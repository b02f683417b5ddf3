// Classes: borrow flags, subclassing, instance dicts, weak references, the collector and
// thread-bound instances.
#include "test_module.hpp"

namespace vko_test {
namespace {

// Borrows overlap by nesting: the outer method keeps its borrow while it runs the callback, and
// the callback asks for another on the same object. The text depends on what is asked for, not on
// what is held. A refused exclusive borrow says "Already borrowed", even when the holder is
// exclusive too, as with `call_exclusive` inside `call_exclusive`; a refused shared borrow says
// "Already mutably borrowed".
TEST(Borrows, ConflictsAreRefusedWithTheExactTexts) {
    // The counter's value doubles as a check that refused calls change nothing and that no borrow
    // is left behind. It starts at 5, the refused `add` and assignment leave it there, `add(2)`
    // gives 7, and `add(1)` after three rounds of `drop_borrow_without_gil` gives 8. A borrow that
    // was not given back would make the next `add` fail. The failed `assert_exclusive` is caught
    // in two clauses because its exception must slip past `except Exception`.
    EXPECT_TRUE(run_py(R"PY(
import _vko_binding_test as t

def runtime_error(f):
    try:
        f()
    except RuntimeError as e:
        assert type(e) is RuntimeError
        return str(e)
    raise AssertionError("no RuntimeError")

c = t.Counter(5)
# an exclusive borrow refused while a shared one is held
assert runtime_error(lambda: c.call_shared(lambda: c.add())) == "Already borrowed"
assert runtime_error(lambda: t.hold_counter(c, lambda: c.add(1))) == "Already borrowed"
def write():
    c.value = 3
assert runtime_error(lambda: c.call_shared(write)) == "Already borrowed"
assert c.get() == 5
# shared borrows coexist
assert c.call_shared(lambda: t.hold_counter(c, lambda: c.get())) == 5
# a shared borrow refused while an exclusive one is held
e = t.Exclusive()
assert runtime_error(lambda: e.call_exclusive(lambda: e.read())) == "Already mutably borrowed"
assert runtime_error(lambda: e.call_exclusive(lambda: e.call_exclusive(lambda: 0))) == "Already borrowed"
# borrows are given back on every path
assert runtime_error(lambda: c.call_shared(lambda: c.add())) == "Already borrowed"
assert c.add(2) == 7 and e.read() is None
# the binder checks the argument type of a borrowed argument
try:
    t.hold_counter(e, lambda: 0)
except TypeError as err:
    assert str(err) == "argument 'counter': 'Exclusive' object is not an instance of 'Counter'"
# a borrow asserted inside a body fails with the panic exception
try:
    t.hold_counter(c, lambda: c.assert_exclusive(lambda: 0))
except Exception:
    raise AssertionError("caught as Exception")
except BaseException as err:
    assert type(err).__name__ == "PanicException"
    assert str(err).startswith("Already borrowed")
assert c.assert_exclusive(lambda: 1) == 1
# a borrow given back while the lock is released is given back for good
for _ in range(3):
    t.drop_borrow_without_gil(c)
assert c.add(1) == 8 and c.call_shared(lambda: t.hold_counter(c, lambda: c.get())) == 8
)PY"));
}

TEST(Classes, ConstructorMethodsAndProperties) {
    // The value is read again after the bad assignment and the attempted deletion: it must still
    // be 10, so a refused write leaves the old value in place.
    EXPECT_TRUE(run_py(R"PY(
import _vko_binding_test as t
c = t.Counter()
assert c.value == 0 and repr(c) == "Counter(0)"
assert c.add() == 1 and c.add(n=4) == 5 and c.get() == 5
c.value = 10
assert c.value == 10
try:
    c.value = "x"
except TypeError:
    pass
try:
    del c.value
except AttributeError:
    pass
assert c.value == 10
z = t.Counter.zero()
assert type(z) is t.Counter and z.value == 0

class Ref:
    def __new__(cls, start=0): pass
    def add(self, n=1): pass
def message(f):
    try:
        f()
    except TypeError as e:
        return str(e)
assert message(lambda: t.Counter(1, 2)) == message(lambda: Ref(1, 2)).replace("Ref", "Counter")
assert message(lambda: t.Counter(x=1)) == message(lambda: Ref(x=1)).replace("Ref", "Counter")
assert message(lambda: c.add(1, 2)) == message(lambda: Ref.add(None, 1, 2)).replace("Ref", "Counter")
assert message(lambda: t.Counter("a")) == "argument 'start': " + message(lambda: __import__("operator").index("a"))
for cls in (t.Counter, t.Exclusive):
    assert not hasattr(cls, "__weakref__") or cls is t.Counter
)PY"));
}

// The reference class is also called `Counter`, so qualified names in the messages agree without
// any replacing. `outcome` reduces a call that binds to "ok", because the two classes return
// different values. The second item returned by `pair` tells whether `b` was present, which is how
// `pair(1, None)` and `pair(1, 2)` are told apart. The count goes 1, 3, 6 through the three ways
// of calling `add`, and is still 6 after the four refused calls, so a refusal neither alters the
// value nor leaves a borrow behind.
TEST(Classes, MethodCallsBindByPositionOrKeywordWithTheTextsOfPythonMethods) {
    // A call with positional arguments only binds in place; any other goes through the
    // general binder. Both give what a Python method gives: results and every text.
    EXPECT_TRUE(run_py(R"PY(
import _vko_binding_test as t

class Counter:
    def add(self, n=1): return "ok"
    def call_shared(self, f): return "ok"
    def pair(self, a, b=None): return "ok"

def outcome(f):
    try:
        f()
    except TypeError as e:
        return str(e)
    return "ok"

ours, ref = t.Counter(), Counter()
calls = {
    "add": ["()", "(1)", "(1, 2)", "(n=1)", "(x=1)", "(1, n=2)", "(1, 2, x=3)"],
    "call_shared": ["()", "(list)", "(list, 1)", "(f=list)", "(g=list)", "(list, f=list)"],
    "pair": ["()", "(1)", "(1, 2)", "(1, 2, 3)", "(b=2)", "(1, b=2)", "(a=1, b=2)", "(1, c=2)",
             "(1, 2, b=3)"],
}
for name, arglists in calls.items():
    for args in arglists:
        got = outcome(lambda: eval("ours." + name + args, {"ours": ours}))
        expected = outcome(lambda: eval("ref." + name + args, {"ref": ref}))
        assert got == expected, (name + args, got, expected)

# A member without parameters is METH_NOARGS: CPython checks its calls itself.
assert outcome(lambda: ours.get()) == "ok"
assert outcome(lambda: ours.get(1)) == "Counter.get() takes no arguments (1 given)"
assert outcome(lambda: ours.get(x=1)) == "Counter.get() takes no keyword arguments"

# The bound values: None where the default is None is absent, by position and by keyword.
c = t.Counter()
assert c.pair(1) == (1, False) and c.pair(1, None) == (1, False) and c.pair(1, 2) == (1, True)
assert c.pair(a=1, b=None) == (1, False) and c.pair(1, b=2) == (1, True)
assert c.add() == 1 and c.add(2) == 3 and c.add(n=3) == 6
# A refused borrow gives its text on either road, and leaves the flag as it was.
for call in (lambda: c.pair(1), lambda: c.pair(1, b=2), lambda: c.add(), lambda: c.add(n=1)):
    try:
        c.call_shared(call)
    except RuntimeError as e:
        assert str(e) == "Already borrowed"
    else:
        raise AssertionError("exclusive borrow granted under a shared one")
assert c.pair(5) == (5, False) and c.get() == 6
)PY"));
}

// The road taken is seen from `t.general_calls()`, read before and after each call. With the
// counter at 5, `peek(2)` gives 7 with a difference of 0, so the quick body answered; `peek(-1)`
// gives 4 with a difference of 1, so the quick body left it to the general one. Under
// `assert_exclusive` the difference is 0 although the call fails, since the borrow is refused
// before the general body is entered. The closing line changes the value to 6 and reads it again,
// which shows that both roads use the current value and have given back their borrows.
TEST(Classes, QuickBodiesServeOnlyPositionalCallsTheyCanAnswer) {
    // A quick body answers a positional call with one argument per parameter; a call it
    // leaves, and every other call, takes the general body with its results and texts.
    EXPECT_TRUE(run_py(R"PY(
import _vko_binding_test as t

class Counter:
    def peek(self, n): return "ok"

def outcome(f):
    try:
        return f()
    except (TypeError, RuntimeError) as e:
        return type(e).__name__ + ": " + str(e)

c, ref = t.Counter(5), Counter()
def general(f):
    before = t.general_calls()
    result = outcome(f)
    return result, t.general_calls() - before

# (call, result, whether the general body ran)
cases = [
    (lambda: c.peek(2), 7, 0),
    (lambda: 3 in c, True, 0),
    (lambda: 9 in c, False, 0),
    (lambda: c.peek(n=2), 7, 1),
    (lambda: c.peek(-1), 4, 1),
    (lambda: -1 in c, False, 1),
    (lambda: c.peek(True), 6, 1),
    (lambda: c.peek("x"), "TypeError: argument 'n': 'str' object cannot be interpreted as an integer", 1),
    (lambda: "x" in c, "TypeError: 'str' object cannot be interpreted as an integer", 1),
    # the borrow refused: the general road gives the text before its body runs
    (lambda: c.assert_exclusive(lambda: c.peek(1)), "RuntimeError: Already mutably borrowed", 0),
    (lambda: c.assert_exclusive(lambda: 1 in c), "RuntimeError: Already mutably borrowed", 0),
]
for i, (call, result, ran) in enumerate(cases):
    assert general(call) == (result, ran), (i, general(call))
for args in ["()", "(1, 2)", "(m=1)", "(1, n=2)"]:
    got = outcome(lambda: eval("c.peek" + args, {"c": c}))
    expected = outcome(lambda: eval("ref.peek" + args, {"ref": ref}))
    assert got == expected, (args, got, expected)
assert c.add(1) == 6 and c.peek(0) == 6 and (6 in c) is True
)PY"));
}

// Weak references show whether an object is gone once its names are deleted. `a` refers to itself
// through `payload`, and `b` through both its instance dict and a list in `payload`. Reference
// counts cannot free these, so they disappear only if the collector is shown the references held
// in the C++ value as well as those in the dict. Missing either kind would leave `ra` or `rb`
// alive.
TEST(Classes, SubclassDictWeakrefsAndCollection) {
    // `Sub` overrides `__init__` without calling the base, yet `Sub(3)` holds 3, so the value is
    // set during `__new__`. `double` then computes 3 + 3 = 6: the borrow taken by `get` has ended
    // before `add` asks for its own. Running `gc.collect` as the callback makes the collector
    // visit `e` while its value is being changed exclusively.
    EXPECT_TRUE(run_py(R"PY(
import gc, weakref
import _vko_binding_test as t

c = t.Counter(1)
c.extra = "x"
assert c.__dict__ == {"extra": "x"}
r = weakref.ref(c)
assert r() is c

class Sub(t.Counter):
    def __init__(self, start=0):
        self.label = "s"
    def double(self):
        return self.add(self.get())
s = Sub(3)
assert s.double() == 6 and s.label == "s" and isinstance(s, t.Counter)
rs = weakref.ref(s)

# cycles through the C++ value and through the instance dict are collected
a = t.Counter()
a.payload = a
b = Sub()
b.me = b
b.payload = [b]
ra, rb = weakref.ref(a), weakref.ref(b)
del a, b, s, c
gc.collect()
assert ra() is None and rb() is None and rs() is None and r() is None

# the collector leaves the value alone while it is exclusively borrowed
e = t.Exclusive()
e.call_exclusive(gc.collect)
try:
    t.Exclusive.__dict__
    t.Exclusive().x = 1
except AttributeError:
    pass
else:
    raise AssertionError("Exclusive has no instance dict")
try:
    class NoSub(t.Exclusive): pass
except TypeError:
    pass
else:
    raise AssertionError("Exclusive is not subclassable")
)PY"));
}

// Calling the type is refused with TypeError, while C++ code can still make an instance of exactly
// this type.
TEST(Classes, WithoutConstructorInstancesComeFromCpp) {
    // The message has the name qualified by its module, so it changes if the module is renamed.
    EXPECT_TRUE(run_py(R"PY(
import _vko_binding_test as t
try:
    t.Sealed()
except TypeError as e:
    assert str(e) == "cannot create '_vko_binding_test.Sealed' instances", str(e)
else:
    raise AssertionError("instantiated")
assert type(t.make_sealed()) is t.Sealed
)PY"));
}

// An instance holds a reference to its type, so taking one from the kept ones must add that
// reference and freeing must drop it; the count of `T` has to end where it began. The second batch
// uses other numbers and no list, so a value left from an earlier life would show in `get()`. In
// the last part `box` and `r` hold each other, and `Mark` is dropped only when the collector
// breaks that cycle. One drop per round gives 3, and an instance that came back untracked would
// leave the count short.
TEST(Classes, ReusedInstancesAreWholeObjects) {
    // Freed instances of a class that keeps them come back through `create`: each must
    // be a fresh object again (its own value, a reference to the type, tracked by the
    // collector), however many are freed and made.
    EXPECT_TRUE(run_py(R"PY(
import gc, sys
import _vko_binding_test as t

T = t.Recycled
refs = sys.getrefcount(T)
for n in (1, 3, 40):  # fewer and more than are kept
    made = [t.make_recycled(i, [i]) for i in range(n)]
    assert [m.get() for m in made] == [(i, [i]) for i in range(n)]
    del made
    again = [t.make_recycled(-i) for i in range(n)]
    assert [m.get() for m in again] == [(-i, None) for i in range(n)]
    assert all(type(m) is T and gc.is_tracked(m) for m in again)
    del again
assert sys.getrefcount(T) == refs

# a cycle through a reused instance is found by the collector
class Mark:
    dropped = 0
    def __del__(self):
        Mark.dropped += 1
for _ in range(3):
    box = [Mark()]
    r = t.make_recycled(7, box)
    box.append(r)
    del box, r
    gc.collect()
assert Mark.dropped == 3
)PY"));
}

// The same object is used from two threads: the one that created it may call `touch`, and the
// other gets a RuntimeError naming the class.
TEST(Classes, ThreadBoundInstancesRefuseOtherThreads) {
    // An exception in a thread does not reach the code that joins it, so the text is carried over
    // in `errors`. The join comes before the check so that the list is complete; if the call were
    // allowed, the list would stay empty and the comparison would fail.
    EXPECT_TRUE(run_py(R"PY(
import threading
import _vko_binding_test as t
p = t.Pinned()
p.touch()
errors = []
def other():
    try:
        p.touch()
    except RuntimeError as e:
        errors.append(str(e))
th = threading.Thread(target=other)
th.start(); th.join()
assert errors == ["'Pinned' object is bound to the thread that created it"], errors
)PY"));
}

}  // namespace
}  // namespace vko_test
