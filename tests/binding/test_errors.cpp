// Error values, the imported exception classes, the panic exception and `__all__`.
#include <string>

#include "python/binding/binding.hpp"
#include "test_module.hpp"

namespace vko_test {
namespace {

using namespace _vko;

// The position in `order` is the number passed to `raise_imported`, so this list and the table
// behind it must keep the same order. The exact type is compared because `except cls` also accepts
// subclasses: `PlexanthNoPath` would pass a clause for `PlexanthUnfeasible`.
TEST(ImportedExceptions, RaisedAsTheReferenceClassesWithOneArgument) {
    // The count is sent as signed or unsigned because no single 64-bit type holds both -4 and
    // 2**64 - 1. Both must arrive as a plain int, with the text the class gives when built in
    // Python.
    EXPECT_TRUE(run_py(R"PY(
import _vko_binding_test as t
import plexanth.exception as pe
from plexanth.algorithms.community.quality import NotAPartition
from plexanth.algorithms.tree.coding import NotATree
order = [pe.PlexanthException, pe.PlexanthError, pe.PlexanthPointlessConcept,
         pe.PlexanthAlgorithmError, pe.PlexanthUnfeasible, pe.PlexanthNoPath, pe.PlexanthNoCycle,
         pe.PlexanthUnbounded, pe.PlexanthNotImplemented, NotAPartition, NotATree,
         pe.NodeNotFound, pe.HasACycle]
for i, cls in enumerate(order):
    try:
        t.raise_imported(i, "message \u00e9 %d" % i)
    except cls as e:
        assert type(e) is cls, (i, type(e))
        assert e.args == ("message \u00e9 %d" % i,) and str(e) == e.args[0]
    else:
        raise AssertionError("not raised")
try:
    t.raise_no_path("No path to 7.")
except pe.PlexanthUnfeasible as e:
    assert type(e) is pe.PlexanthNoPath and e.args == ("No path to 7.",)
for n, unsigned in ((30, False), (2**64 - 1, True), (-4, False)):
    try:
        t.raise_power(n, unsigned)
    except pe.PowerIterationFailedConvergence as e:
        assert e.num_iterations == n and type(e.num_iterations) is int
        assert str(e) == str(pe.PowerIterationFailedConvergence(n))
try:
    t.raise_from_kernel("x")
except pe.NodeNotFound as e:
    assert e.args == ("kernel: x",)
)PY"));
}

// Each position is a kind number, so a new kind needs its class at the same place. The last call
// passes 24, the length of the list, and expects "no such kind"; a kind appended to the table but
// not here would raise its own class instead and fail the test.
TEST(ErrorTable, EveryKindRaisesItsClassWithTheTextUnchanged) {
    EXPECT_TRUE(run_py(R"PY(
import _vko_binding_test as t
import plexanth.exception as pe
from plexanth.algorithms.community.quality import NotAPartition
from plexanth.algorithms.tree.coding import NotATree
# In the order of the error kinds; the count kind (PowerIterationFailedConvergence) is
# checked with its integer above.
by_kind = [pe.PlexanthException, pe.PlexanthError, pe.PlexanthPointlessConcept,
           pe.PlexanthAlgorithmError, pe.PlexanthUnfeasible, pe.PlexanthNoPath, pe.PlexanthNoCycle,
           pe.PlexanthUnbounded, pe.PlexanthNotImplemented, NotAPartition, NotATree,
           pe.NodeNotFound, pe.HasACycle, pe.PowerIterationFailedConvergence,
           ValueError, TypeError, KeyError, IndexError, OverflowError, RuntimeError,
           AttributeError, ZeroDivisionError, OSError, MemoryError]
for kind, cls in enumerate(by_kind):
    if cls is pe.PowerIterationFailedConvergence:
        continue
    try:
        t.raise_kind(kind, "text \u00e9 %d" % kind)
    except BaseException as e:
        assert type(e) is cls, (kind, type(e), cls)
        if cls is not MemoryError:
            assert e.args == ("text \u00e9 %d" % kind,), (kind, e.args)
    else:
        raise AssertionError(("not raised", kind))
try:
    t.raise_kind(len(by_kind), "past the last kind")
except IndexError as e:
    assert e.args == ("no such kind",)
else:
    raise AssertionError("a kind past the table was accepted")
)PY"));
}

// An error derived from Exception is turned into an AssertionError, which the outer clause returns
// like any other; the check of the bases then rejects it.
TEST(Panic, DerivesFromBaseExceptionOnly) {
    // `raise_cpp` must give the same class as `raise_panic`, with its text unchanged.
    // `raise_bad_alloc` is the exception to this and becomes MemoryError.
    EXPECT_TRUE(run_py(R"PY(
import _vko_binding_test as t

def panic_of(f, *args):
    try:
        try:
            f(*args)
        except Exception as e:
            raise AssertionError(f"caught by 'except Exception': {e!r}")
    except BaseException as e:
        return e
    raise AssertionError("nothing raised")

e = panic_of(t.raise_panic, "internal fault")
P = type(e)
assert P.__bases__ == (BaseException,) and P.__name__ == "PanicException"
assert e.args == ("internal fault",)
e = panic_of(t.raise_cpp, "escaped")
assert type(e) is P and e.args == ("escaped",)
try:
    t.raise_bad_alloc()
except MemoryError:
    pass
else:
    raise AssertionError("no MemoryError")
)PY"));
}

TEST(ImportedExceptions, ImportFailureBecomesThePanic) {
    // These records are separate from the table, so the failures tried here leave the entries used
    // by other tests alone.
    static py::ImportedException missing{"no_such_module_for_vko", "Thing"};
    static py::ImportedException not_a_class{"plexanth.exception", "__all__"};
    ASSERT_EQ(py::imported_class(missing), nullptr);
    // A null result comes with the error pending, and this check relies on that: matching needs an
    // exception to be set.
    ASSERT_TRUE(PyErr_ExceptionMatches(py::panic_type()));
    EXPECT_EQ(py::describe_pending_error(),
              "PanicException: failed to import exception no_such_module_for_vko.Thing: "
              "ModuleNotFoundError: No module named 'no_such_module_for_vko'");
    // Here the import and the lookup both succeed, since `__all__` exists, but it is a list; the
    // failure comes from the check that the object found is a class.
    ASSERT_EQ(py::imported_class(not_a_class), nullptr);
    EXPECT_EQ(py::describe_pending_error(),
              "PanicException: failed to import exception plexanth.exception.__all__: "
              "TypeError: 'list' object cannot be converted to 'PyType'");
    // The class is cached once found.
    py::ImportedException& no_path = *imported_exceptions()[5].record;
    // Ties index 5 to its name first, so a reordered table stops the test here and not with a
    // puzzling result below.
    ASSERT_STREQ(imported_exceptions()[5].python_name, "PlexanthNoPath");
    PyObject* first = py::imported_class(no_path);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(py::imported_class(no_path), first);
}

TEST(Registration, AllMustBeAList) {
    // A module made this way has no `__all__`; the first `add_name` has to create the list and the
    // second to extend it.
    py::Owned m = py::Owned::steal(PyModule_New("scratch"));
    ASSERT_TRUE(m);
    py::Owned one = py::Owned::steal(PyLong_FromLong(1));
    ASSERT_TRUE(py::add_name(m.get(), "a", one.get()));
    ASSERT_TRUE(py::add_name(m.get(), "b", one.get()));
    py::Owned all = py::Owned::steal(PyObject_GetAttrString(m.get(), "__all__"));
    ASSERT_TRUE(all && PyList_Check(all.get()));
    EXPECT_EQ(PyList_Size(all.get()), 2);
    py::Owned tuple = py::Owned::steal(PyTuple_New(0));
    // Replaces the list by a tuple, which cannot be appended to, so the next registration must be
    // refused.
    ASSERT_EQ(PyObject_SetAttrString(m.get(), "__all__", tuple.get()), 0);
    py::Status s = py::add_name(m.get(), "c", one.get());
    ASSERT_FALSE(s);
    // The failed status carries the error; restoring it consumes the value and makes it the
    // pending Python error, where `describe_pending_error` can read it.
    std::move(s).error().restore();
    EXPECT_EQ(py::describe_pending_error(), "TypeError: 'tuple' object cannot be converted to 'PyList'");
    // A refused name must not be left on the module as an attribute that `__all__` does not list.
    EXPECT_FALSE(PyObject_HasAttrString(m.get(), "c"));
}

TEST(Registration, MalformedSignatureLinesAreRefused) {
    // Among the refused forms are a missing or unclosed parameter list, a missing name, a
    // parameter without a default after one that has it, a repeated name, and a parameter after
    // `**kw`. The markers `*args` and `/` are refused too.
    for (const char* line : {"f", "f(a", "f(a=1, b)", "f(a, a)", "f(*args)", "f(a, /)", "(a)", "f(**kw, a)"}) {
        EXPECT_THROW(py::Signature::parse(line), std::invalid_argument) << line;
    }
    // Commas separate parameters only outside quotes and brackets: the default `"x,(y"` contains a
    // comma and an unmatched bracket, and `(1, 2)` has a comma of its own. `$self` is not counted
    // and `**kw` sets a flag, which leaves the three parameters a, b and c.
    py::Signature s = py::Signature::parse("f($self, a, b=\"x,(y\", c=(1, 2), **kw)", "C");
    ASSERT_EQ(s.params.size(), 3u);
    EXPECT_EQ(s.display, "C.f");
    EXPECT_TRUE(s.var_keywords);
    EXPECT_FALSE(s.params[0].has_default);
    EXPECT_TRUE(s.params[1].has_default && !s.params[1].default_is_none);
    EXPECT_TRUE(py::Signature::parse("g()").no_arguments);
    EXPECT_TRUE(py::Signature::parse("g(x=None)").params[0].default_is_none);
}

TEST(Registration, OneBodyServesOneRecord) {
    py::Owned m = py::Owned::steal(PyModule_New("scratch"));
    ASSERT_TRUE(m);
    // Two records with different names share one body, so the registration fails, and the message
    // quotes both signature lines to show which ones clash.
    py::Status s = register_same_body_twice(m.get());
    ASSERT_FALSE(s);
    std::move(s).error().restore();
    EXPECT_EQ(py::describe_pending_error(),
              "PanicException: one body registered as both 'twice_a(a)' and 'twice_b(a)'");
}

// The worker needs the interpreter's lock to call `t.unblock`. If it has not done so when
// `block_without_gil` starts to wait, the wait can end only because the body has let go of the
// lock.
TEST(Lock, OtherThreadsRunWhileABodyHasReleasedIt) {
    EXPECT_TRUE(run_py(R"PY(
import threading
import _vko_binding_test as t
other = threading.Thread(target=t.unblock)
other.start()
assert t.block_without_gil() is True
other.join()
)PY"));
}

// A reference count may not be changed without holding the lock, so such a drop has to be put off.
// All 100 must have been carried out by the time the count is read; a drop that was lost would
// leave it above `before`.
TEST(References, DroppedWithoutTheLockAreReleasedLater) {
    // `getrefcount` counts its own argument in both readings, so that extra reference cancels out.
    EXPECT_TRUE(run_py(R"PY(
import sys, weakref
import _vko_binding_test as t
class X: pass
x = X()
before = sys.getrefcount(x)
for _ in range(100):
    t.drop_without_gil(x)
assert sys.getrefcount(x) == before
)PY"));
}

}  // namespace
}  // namespace vko_test
