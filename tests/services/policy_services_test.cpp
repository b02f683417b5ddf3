// Services that read a graph's runtime policy: the graph class table, mode
// lookup, decision record dicts and the policy inside pickled state.
#include <cmath>
#include <limits>

#include "py_fixture.hpp"
#include "python/lib/decision_records.hpp"
#include "python/lib/graph_class_hooks.hpp"
#include "python/lib/graph_classes.hpp"
#include "python/lib/modes.hpp"
#include "python/lib/policy_state.hpp"
#include "runtime/policy_json.hpp"

namespace {

using vko_runtime::CompatibilityMode;
using vko_runtime::RuntimePolicy;
using vko_test::error_after;
using vko_test::eval;
using vko_test::Obj;

// A stand-in graph class: instances of a Python class share one policy, and a
// flag plays the part of the borrow state.
struct FakeGraphClass {
  // All instances share this policy and it outlives a test, so SetUp resets it together with the
  // borrow state.
  static inline RuntimePolicy policy{CompatibilityMode::hardened};
  static inline int borrow = 0;  // 0 free, 1 shared by someone, -1 exclusively

  // A shared borrow still allows reading. When the graph is held exclusively, the visitor is not
  // called and false tells the caller so.
  static bool read(PyObject*, _vko::FunctionRef<void(const RuntimePolicy&)> visit) {
    if (borrow < 0) return false;
    visit(policy);
    return true;
  }
  // Writing needs a graph nobody holds, so a shared borrow is refused here although read accepts
  // it.
  static bool write(PyObject*, _vko::FunctionRef<void(RuntimePolicy&)> visit) {
    if (borrow != 0) return false;
    visit(policy);
    return true;
  }
};

class FakeGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vko_test::exec(R"(
class PsGraph:
    pass
class PsGraphChild(PsGraph):
    pass
)");
    // Keeps a reference to the class while its raw type pointer sits in the hooks. TearDown
    // replaces the hooks before this member is destroyed.
    cls_ = eval("PsGraph");
    FakeGraphClass::policy = RuntimePolicy(CompatibilityMode::hardened);
    FakeGraphClass::borrow = 0;
    _vko::GraphClassHooks hooks;
    hooks.type = reinterpret_cast<PyTypeObject*>(cls_.get());
    hooks.read_policy = &FakeGraphClass::read;
    hooks.write_policy = &FakeGraphClass::write;
    _vko::register_graph_class(_vko::GraphClassKind::DiGraph, hooks);
  }
  void TearDown() override {
    // Empty hooks overwrite the fake ones, so later tests do not find this class in the
    // process-wide table.
    _vko::register_graph_class(_vko::GraphClassKind::DiGraph, _vko::GraphClassHooks{});
  }
  // Each record gets exactly one evidence term, so tests can read evidence item 0 without checking
  // the length.
  static void file_records(int n) {
    for (int i = 0; i < n; ++i) {
      FakeGraphClass::policy.record_decision(
          "add_edge", false, {vko_runtime::EvidenceTerm{"batch_node_count", "3", -1.0}}, 0.0);
    }
  }
  Obj cls_;
};

TEST_F(FakeGraphTest, InstanceModeFollowsTheStoreAndTheBorrow) {
  // A subclass instance is used on purpose: the table holds PsGraph itself, and the lookup has to
  // accept classes derived from it.
  Obj g = eval("PsGraphChild()");
  EXPECT_EQ(_vko::vko_graph_instance_mode(g.get()), CompatibilityMode::hardened);
  FakeGraphClass::borrow = 1;
  EXPECT_EQ(_vko::vko_graph_instance_mode(g.get()), CompatibilityMode::hardened);
  FakeGraphClass::borrow = -1;
  // An exclusively held graph gives the same empty answer as an object that is no graph at all, so
  // callers cannot tell the two apart.
  EXPECT_EQ(_vko::vko_graph_instance_mode(g.get()), std::nullopt);
  Obj other = eval("object()");
  EXPECT_EQ(_vko::vko_graph_instance_mode(other.get()), std::nullopt);
}

TEST_F(FakeGraphTest, RecordDictsHaveTheirKeysInOrder) {
  file_records(2);
  // 2**70 + 5 does not fit in 64 bits, so a conversion that dropped the upper half of the
  // timestamp would yield 5 and fail the comparison below.
  FakeGraphClass::policy.decision_log.records[1].ts_unix_ms =
      (static_cast<vko_runtime::u128>(1) << 70) + 5;
  Obj g = eval("PsGraph()");
  auto list = _vko::decision_records_of(g.get());
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(PyList_Size(list->get()), 2);
  // The list keeps ownership of its items, so this pointer is good only while the list is alive.
  PyObject* first = PyList_GetItem(list->get(), 0);
  // Listing a dict gives its keys in insertion order, so the comparison checks the order as well
  // as the names.
  Obj keys(PySequence_List(first));
  Obj want_keys = eval(
      "['ts_unix_ms', 'operation', 'mode', 'action', 'incompatibility_probability', "
      "'rationale', 'evidence']");
  EXPECT_EQ(PyObject_RichCompareBool(keys.get(), want_keys.get(), Py_EQ), 1);
  PyObject* evidence = PyDict_GetItemString(first, "evidence");
  ASSERT_TRUE(evidence && PyList_Check(evidence));
  Obj ev_keys(PySequence_List(PyList_GetItem(evidence, 0)));
  Obj want_ev = eval("['signal', 'observed_value', 'log_likelihood_ratio']");
  EXPECT_EQ(PyObject_RichCompareBool(ev_keys.get(), want_ev.get(), Py_EQ), 1);
  PyObject* mode = PyDict_GetItemString(first, "mode");
  EXPECT_EQ(vko_test::text_of(mode), "hardened");
  EXPECT_EQ(vko_test::text_of(PyDict_GetItemString(first, "operation")), "add_edge");
  Obj big = eval("2**70 + 5");
  EXPECT_EQ(PyObject_RichCompareBool(PyDict_GetItemString(PyList_GetItem(list->get(), 1), "ts_unix_ms"),
                                     big.get(), Py_EQ),
            1);
  EXPECT_EQ(FakeGraphClass::policy.decision_log.records.size(), 2u) << "reading changes nothing";
}

TEST_F(FakeGraphTest, DrainEmptiesTheLedgerAndSkipsBorrowedGraphs) {
  file_records(3);
  // Set to a nonzero count so that the test can tell removing records from resetting the whole
  // ledger: 4 must still be there after the drain.
  FakeGraphClass::policy.decision_log.retired_records = 4;
  Obj g = eval("PsGraph()");
  // A shared borrow permits reads but not the write a drain needs. The drain returns an empty list
  // without an error and all three records stay.
  FakeGraphClass::borrow = 1;
  auto skipped = _vko::drain_decision_records_of(g.get());
  ASSERT_TRUE(skipped.ok());
  EXPECT_EQ(PyList_Size(skipped->get()), 0) << "a borrowed graph falls back to its attribute";
  EXPECT_EQ(FakeGraphClass::policy.decision_log.records.size(), 3u);

  FakeGraphClass::borrow = 0;
  // Taken before the drain, since the records are gone afterwards. The drain must hand back the
  // same content that a plain read shows.
  auto before = _vko::decision_records_of(g.get());
  auto drained = _vko::drain_decision_records_of(g.get());
  ASSERT_TRUE(before.ok() && drained.ok());
  EXPECT_EQ(PyObject_RichCompareBool(before->get(), drained->get(), Py_EQ), 1);
  EXPECT_TRUE(FakeGraphClass::policy.decision_log.records.empty());
  EXPECT_EQ(FakeGraphClass::policy.decision_log.retired_records, 4u);
  auto again = _vko::decision_records_of(g.get());
  EXPECT_EQ(PyList_Size(again->get()), 0);
}

// Takes the policy through its JSON text, stored as a Python string under the runtime_policy key
// of a state dict, and back.
TEST(PolicyState, WrittenPolicyRestores) {
  RuntimePolicy p(CompatibilityMode::hardened);
  p.record_decision("add_node", false, {}, 0.25);
  auto text = _vko::runtime_policy_json(p);
  ASSERT_TRUE(text.ok());
  Obj state(PyDict_New());
  Obj value(PyUnicode_FromStringAndSize(text->data(), static_cast<Py_ssize_t>(text->size())));
  PyDict_SetItemString(state.get(), "runtime_policy", value.get());
  auto back = _vko::runtime_policy_from_state(state.get(), CompatibilityMode::hardened);
  ASSERT_TRUE(back.ok()) << error_after(std::move(back).error());
  EXPECT_EQ(back->mode, CompatibilityMode::hardened);
  ASSERT_EQ(back->decision_log.records.size(), 1u);
  EXPECT_EQ(back->decision_log.records[0].operation.view(), "add_node");

  // The stored mode has to agree with the graph's mode. A disagreement is an error, and neither
  // side silently wins.
  auto mismatch = _vko::runtime_policy_from_state(state.get(), CompatibilityMode::strict);
  ASSERT_FALSE(mismatch.ok());
  EXPECT_EQ(error_after(std::move(mismatch).error()),
            "ValueError: runtime policy mode `hardened` does not match graph mode `strict`");
}

// JSON has no number for infinity or NaN, so these need special handling to get through. The
// confidence must return as NaN, while the ratio is only required to be non-finite, so the sign of
// the infinity is not checked.
TEST(PolicyState, NonFiniteValuesStillRestore) {
  RuntimePolicy p(CompatibilityMode::strict);
  p.record_decision("add_edge", false,
                    {vko_runtime::EvidenceTerm{"x", "1", -std::numeric_limits<double>::infinity()}},
                    0.0);
  p.posterior.confidence = std::numeric_limits<double>::quiet_NaN();
  auto text = _vko::runtime_policy_json(p);
  ASSERT_TRUE(text.ok());
  Obj state(PyDict_New());
  Obj value(PyUnicode_FromStringAndSize(text->data(), static_cast<Py_ssize_t>(text->size())));
  PyDict_SetItemString(state.get(), "runtime_policy", value.get());
  auto back = _vko::runtime_policy_from_state(state.get(), CompatibilityMode::strict);
  ASSERT_TRUE(back.ok()) << error_after(std::move(back).error());
  EXPECT_TRUE(std::isnan(back->posterior.confidence));
  EXPECT_FALSE(std::isfinite(back->decision_log.records[0].evidence[0].log_likelihood_ratio));
}

// The cases go one step further each time: no entry, an entry that is not text, valid JSON without
// the fields, and text that is not JSON. Only stable prefixes are compared, which leaves the
// parser free to add details.
TEST(PolicyState, ReaderErrors) {
  struct {
    const char* state;
    const char* error_prefix;
  } cases[] = {
      {"{}", "ValueError: missing runtime_policy in graph state"},
      {"{'runtime_policy': 1}", "TypeError"},
      {"{'runtime_policy': '{}'}", "ValueError: failed to deserialize runtime policy: missing field `"},
      {"{'runtime_policy': '[}'}", "ValueError: failed to deserialize runtime policy: "},
  };
  for (auto& c : cases) {
    Obj state = eval(c.state);
    auto r = _vko::runtime_policy_from_state(state.get(), CompatibilityMode::strict);
    ASSERT_FALSE(r.ok()) << c.state;
    std::string err = error_after(std::move(r).error());
    EXPECT_EQ(err.rfind(c.error_prefix, 0), 0u) << err;
  }
  RuntimePolicy fresh(CompatibilityMode::strict);
  std::string doc = vko_runtime::runtime_policy_to_json(fresh);
  // Cutting before the comma and adding a closing brace keeps the document well formed but removes
  // loss_matrix and whatever follows it. The error must name loss_matrix, so it has to be the
  // first absent field reported.
  auto cut = doc.find(",\"loss_matrix\"");
  ASSERT_NE(cut, std::string::npos);
  std::string without_loss = doc.substr(0, cut) + "}";
  Obj state(PyDict_New());
  Obj value(PyUnicode_FromString(without_loss.c_str()));
  PyDict_SetItemString(state.get(), "runtime_policy", value.get());
  auto r = _vko::runtime_policy_from_state(state.get(), CompatibilityMode::strict);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(error_after(std::move(r).error())
                .rfind("ValueError: failed to deserialize runtime policy: missing field `loss_matrix`", 0),
            0u);
}

TEST(ModeResolution, TextsAndStateEntries) {
  EXPECT_EQ(*_vko::resolve_compatibility_mode("hardened"), CompatibilityMode::hardened);
  EXPECT_EQ(*_vko::resolve_compatibility_mode("strict"), CompatibilityMode::strict);
  // Without a text the answer is the process-wide resolved mode, so the test compares the two
  // calls instead of assuming strict or hardened.
  EXPECT_EQ(*_vko::resolve_compatibility_mode(std::nullopt), _vko::resolved_compatibility_mode());
  auto bad = _vko::resolve_compatibility_mode("x");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(error_after(std::move(bad).error()),
            "ValueError: invalid compatibility mode `x`, expected 'strict' or 'hardened'");

  // A null pointer stands for a missing state entry and means strict, unlike the missing text
  // above, which takes the resolved mode.
  EXPECT_EQ(*_vko::compatibility_mode_from_py(nullptr), CompatibilityMode::strict);
  Obj hardened = eval("'hardened'");
  EXPECT_EQ(*_vko::compatibility_mode_from_py(hardened.get()), CompatibilityMode::hardened);
  // An unknown word is a ValueError that mentions graph state, while a value that is not a string,
  // such as 1 below, is a TypeError.
  Obj fast = eval("'fast'");
  auto r = _vko::compatibility_mode_from_py(fast.get());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(error_after(std::move(r).error()),
            "ValueError: unknown compatibility mode `fast` in graph state");
  Obj one = eval("1");
  auto t = _vko::compatibility_mode_from_py(one.get());
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(error_after(std::move(t).error()).rfind("TypeError", 0), 0u);
}

}  // namespace

namespace {

// A minimal class over a policy, registered as the Graph class of the table.
struct PyPolicyHolder {
  // Starts as strict, in contrast to the hardened policy of the fake class, and the mode test
  // below relies on that.
  vko_runtime::RuntimePolicy policy{vko_runtime::CompatibilityMode::strict};

  const vko_runtime::RuntimePolicy& runtime_policy() const { return policy; }
  vko_runtime::RuntimePolicy& runtime_policy_mut() { return policy; }

  static py::Result<PyPolicyHolder> create(py::Args&) { return PyPolicyHolder{}; }
  static void describe(py::ClassBuilder<PyPolicyHolder>& c) {
    c.name("services_test.PolicyHolder")
        .flags(py::Subclassable)
        .constructor<&PyPolicyHolder::create>("PolicyHolder()");
  }
};

// Repeats the borrow checks with a real extension object and its own borrow flag, where the
// earlier fixture imitates the flag with an integer.
class HolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _vko::register_graph_class(_vko::GraphClassKind::Graph,
                               _vko::graph_class_hooks_for<PyPolicyHolder>());
    auto made = py::Class<PyPolicyHolder>::create(PyPolicyHolder{});
    // A fatal failure here skips the test body but TearDown still runs, so obj_ may be empty
    // there.
    ASSERT_TRUE(made.ok());
    obj_ = std::move(*made);
    auto& p = py::value_of<PyPolicyHolder>(obj_.get()).policy;
    p.record_decision("add_node", false, {}, 0.0);
  }
  void TearDown() override {
    obj_.reset();
    _vko::register_graph_class(_vko::GraphClassKind::Graph, _vko::GraphClassHooks{});
  }
  // Refers into the object's header, so it can be used only while obj_ holds the object.
  py::BorrowFlag& flag() { return py::header_of(obj_.get()).borrow; }
  py::Owned obj_;
};

TEST_F(HolderTest, SharedBorrowedGraphsStillAnswer) {
  ASSERT_TRUE(flag().try_shared());
  auto read = _vko::decision_records_of(obj_.get());
  EXPECT_EQ(_vko::vko_graph_instance_mode(obj_.get()), CompatibilityMode::strict);
  auto drained = _vko::drain_decision_records_of(obj_.get());
  // The borrow is released before the assertions, because a failing ASSERT returns at once and
  // would leave the object borrowed during TearDown.
  flag().release_shared();
  ASSERT_TRUE(read.ok() && drained.ok());
  EXPECT_EQ(PyList_Size(read->get()), 1);
  EXPECT_EQ(PyList_Size(drained->get()), 0) << "a drain skips a graph in use";
  EXPECT_EQ(py::value_of<PyPolicyHolder>(obj_.get()).policy.decision_log.records.size(), 1u);
  EXPECT_FALSE(flag().held());
}

TEST_F(HolderTest, ExclusivelyBorrowedGraphsAreNotGraphs) {
  ASSERT_TRUE(flag().try_exclusive());
  auto read = _vko::decision_records_of(obj_.get());
  auto mode = _vko::vko_graph_instance_mode(obj_.get());
  flag().release_exclusive();
  ASSERT_TRUE(read.ok());
  // The read reports success with an empty list, not an error, because a graph that is held
  // exclusively is treated as no graph.
  EXPECT_EQ(PyList_Size(read->get()), 0);
  EXPECT_EQ(mode, std::nullopt);

  // With the flag released the same object yields its one record, which shows that the empty list
  // above came from the borrow and not from a lost record.
  auto drained = _vko::drain_decision_records_of(obj_.get());
  ASSERT_TRUE(drained.ok());
  EXPECT_EQ(PyList_Size(drained->get()), 1);
  EXPECT_TRUE(py::value_of<PyPolicyHolder>(obj_.get()).policy.decision_log.records.empty());
  EXPECT_FALSE(flag().held());
}

}  // namespace
