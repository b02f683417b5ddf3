// The cgse submodule with witnesses filed the way instrumented kernels file
// them: a test builtin opens a sink on the calling thread and appends the
// finished witness.
#include "py_fixture.hpp"
#include "python/lib/registry.hpp"
#include "runtime/cgse/witness.hpp"

namespace {

using vko_test::eval;
using vko_test::Obj;

// file_witness(n, m): what a BFS kernel leaves when collection is on.
PyObject* file_witness(PyObject*, PyObject* args) {
  // The "K" format needs unsigned long long targets and does no overflow check. When parsing fails
  // the exception is already set, so returning nullptr is enough.
  unsigned long long n = 0, m = 0;
  if (!PyArg_ParseTuple(args, "KK", &n, &m)) return nullptr;
  // Empty unless the calling thread is collecting, so outside collect_witnesses the function does
  // nothing and returns None.
  auto sink = vko_cgse::WitnessSink::open_if_collecting(
      vko_cgse::TieBreakPolicy(vko_cgse::TieBreakPolicy::Kind::insertion_order));
  if (sink) {
    // Two fixed decisions, whatever n and m are: observed_count is therefore 2, and repeated runs
    // give the same hash.
    sink->record_decision("1", "0");
    sink->record_decision("2", "1");
    vko_cgse::append_witness(
        vko_cgse::finish_witness(*sink, vko_cgse::ReferenceAlgorithm::bfs, n, m));
  }
  Py_RETURN_NONE;
}

// PyCFunction_New keeps a pointer to this entry instead of copying it, so it has to outlive the
// function object; hence the namespace scope.
PyMethodDef kFileWitness = {"file_witness", &file_witness, METH_VARARGS, nullptr};

// Runs once before the first test and leaves cgse and file_witness in the shared globals, where
// the snippets find them.
class CgseEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    Obj parent(PyModule_New("cgse_parent"));
    // The module registers itself as the attribute "cgse" of the parent, so it is fetched from
    // there. The globals dict then holds its own reference, and parent may go.
    ASSERT_TRUE(_vko::cgse::register_module(parent.get()).ok());
    Obj sub(PyObject_GetAttrString(parent.get(), "cgse"));
    ASSERT_TRUE(sub);
    PyDict_SetItemString(vko_test::globals(), "cgse", sub.get());
    Obj fn(PyCFunction_New(&kFileWitness, nullptr));
    PyDict_SetItemString(vko_test::globals(), "file_witness", fn.get());
  }
};
// The variable exists so that the call runs during static initialization. GoogleTest takes
// ownership of the environment.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new CgseEnv);

// The hash is 64 lowercase hex digits, of which repr shows the first eight. Each read of policy
// builds a new object, so policies must be compared with == and not with "is".
TEST(CgseWitnesses, CollectedWitnessesCarryTheRun) {
  vko_test::exec(R"(
def run():
    file_witness(5, 4)
    return 'done'
result, ws = cgse.collect_witnesses(run)
assert result == 'done', result
assert len(ws) == 1, ws
w = ws[0]
assert (w.n, w.m, w.dominant_term, w.observed_count, w.seed) == (5, 4, 'n_plus_m', 2, None)
assert w.policy == cgse.TieBreakPolicy.insertion_order()
assert len(w.decision_path_hash) == 64 and int(w.decision_path_hash, 16) >= 0
assert w.decision_path_hash == w.decision_path_hash.lower()
assert repr(w) == ('ComplexityWitness(n=5, m=4, policy=insertion_order, observed_count=2, hash=%s...)'
                   % w.decision_path_hash[:8]), repr(w)
assert w.policy is not w.policy
try:
    w.n = 1
except AttributeError:
    pass
else:
    raise AssertionError('witness attributes are read-only')
# The same decisions give the same hash.
assert cgse.collect_witnesses(run)[1][0].decision_path_hash == w.decision_path_hash
)");
}

// The inner call returns its function's result but an empty list; the witness filed inside it goes
// to the outer call.
TEST(CgseWitnesses, NestedCallsLeaveWitnessesToTheOutermost) {
  vko_test::exec(R"(
def inner():
    return cgse.collect_witnesses(lambda: file_witness(1, 0))
(inner_result, inner_ws), outer_ws = cgse.collect_witnesses(inner)
assert inner_result is None and inner_ws == [], inner_ws
assert [(w.n, w.m) for w in outer_ws] == [(1, 0)], outer_ws
)");
}

// Each later call must return an empty list, whether the earlier witness was filed with no
// collection active or in a run that ended with an exception.
TEST(CgseWitnesses, NothingLeaksBetweenCalls) {
  vko_test::exec(R"(
file_witness(9, 9)          # not collecting: nothing is filed
assert cgse.collect_witnesses(lambda: None) == (None, [])
def failing():
    file_witness(2, 2)
    raise ZeroDivisionError('stop')
try:
    cgse.collect_witnesses(failing)
except ZeroDivisionError:
    pass
else:
    raise AssertionError('the exception must propagate')
assert cgse.collect_witnesses(lambda: None) == (None, [])
file_witness(9, 9)
assert cgse.collect_witnesses(lambda: None) == (None, [])
)");
}

// The second thread collects while the first one's collection is still open. If the state were
// shared, the inner call would count as nested and its witness (3, 3) would land in ws.
TEST(CgseWitnesses, CollectionIsPerThread) {
  vko_test::exec(R"(
import threading
seen = {}
def other():
    seen['other'] = cgse.collect_witnesses(lambda: file_witness(3, 3))[1]
def run():
    t = threading.Thread(target=other)
    t.start(); t.join()
    file_witness(1, 1)
result, ws = cgse.collect_witnesses(run)
assert [(w.n, w.m) for w in ws] == [(1, 1)], ws
assert [(w.n, w.m) for w in seen['other']] == [(3, 3)]
)");
}

}  // namespace
