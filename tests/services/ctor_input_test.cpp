// Constructor input: row normalisation and one-pass materialisation.
#include "python/lib/ctor_input.hpp"

#include "py_fixture.hpp"

namespace {

using vko_test::error_after;
using vko_test::eval;
using vko_test::Obj;

// The helpers are defined in SetUp because GoogleTest runs it after main has started and before
// the first test, whereas the tests' static objects are built too early to run Python.
class CtorEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    vko_test::ensure_exception_package();
    // ci_gen raises in place of yielding row fail_at, so fail_at=2 hands out rows 0 and 1 first.
    // ci_int_rows(8) gives the distinct pairs (0, 1) to (7, 8), each with its own dict, so no two
    // rows share attributes.
    vko_test::exec(R"(
def ci_gen(rows, fail_at=None):
    for i, r in enumerate(rows):
        if i == fail_at:
            raise ValueError('producer failed')
        yield r
def ci_int_rows(n, **attrs):
    return [(i, i + 1, dict(attrs)) for i in range(n)]
)");
  }
};
// GoogleTest takes ownership of the environment, so it must not be deleted here. The variable
// exists to make the registration run during static initialisation, before the tests start.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new CtorEnv);

struct NormCase {
  const char* row;
  bool is_multi;
  const char* want;  // Python expression of the normalised row, or an error prefix after "!"
};

// GoogleTest finds this by argument lookup and prints the row expression for a failing parameter
// instead of the struct's raw bytes.
std::ostream& operator<<(std::ostream& os, const NormCase& c) { return os << c.row; }

class NormalizeRows : public ::testing::TestWithParam<NormCase> {};

// The same row can mean different things under the two flags. Without is_multi the third item must
// convert to a dict, so [('w', 1)] becomes {'w': 1} and 3 is a TypeError. With is_multi a third
// item that is not a dict is a key: 7 is kept, while [1] fails because it cannot be hashed.
const NormCase kNormCases[] = {
    {"(1, 2)", false, "(1, 2)"},
    {"[1, 2]", false, "(1, 2)"},
    {"'ab'", false, "('a', 'b')"},
    {"(1, 2, {'w': 1})", false, "(1, 2, {'w': 1})"},
    {"(1, 2, [('w', 1)])", false, "(1, 2, {'w': 1})"},
    {"(1, 2, 3)", false, "!TypeError"},
    {"(1, 2, 3, {})", false, "!PlexanthError: invalid constructor edge row"},
    {"(1,)", false, "!PlexanthError: invalid constructor edge row"},
    {"(None, 1)", false, "!PlexanthError: invalid constructor edge endpoint"},
    {"(1, [2])", false, "!PlexanthError: invalid constructor edge endpoint"},
    {"5", false, "!TypeError"},
    {"(1, 2, {'w': 1})", true, "(1, 2, {'w': 1})"},
    {"(1, 2, 'k')", true, "(1, 2, 'k')"},
    {"(1, 2, 7)", true, "(1, 2, 7)"},
    {"(1, 2, [1])", true, "!TypeError: unhashable type: 'list'"},
    {"(1, 2, 'k', {'a': 1})", true, "(1, 2, 'k', {'a': 1})"},
    {"(1, 2, [1], {})", true, "!TypeError: unhashable type: 'list'"},
    {"(1, 2, 'k', 5)", true, "!TypeError"},
    {"(1, 2, 3, 4, 5)", true, "!PlexanthError: invalid constructor edge row"},
};

INSTANTIATE_TEST_SUITE_P(Table, NormalizeRows, ::testing::ValuesIn(kNormCases));

TEST_P(NormalizeRows, RowBecomesTupleOrFails) {
  const NormCase& c = GetParam();
  Obj row = eval(c.row);
  auto norm = _vko::normalize_ctor_edge_item(row.get(), c.is_multi);
  if (c.want[0] == '!') {
    ASSERT_FALSE(norm.ok()) << c.row;
    std::string err = error_after(std::move(norm).error());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // want + 1 skips the "!" marker. A bare "TypeError" therefore accepts any message of that
    // type.
    EXPECT_EQ(err.rfind(c.want + 1, 0), 0u) << err;
    return;
  }
  ASSERT_TRUE(norm.ok()) << vko_test::take_error();
  Obj want = eval(c.want);
  // This asks for the exact tuple type, so a tuple subclass or a list that compares well would
  // still fail.
  EXPECT_TRUE(Py_IS_TYPE(norm->get(), &PyTuple_Type));
  // The comparison returns -1 when it raises, so testing for 1 also catches errors.
  EXPECT_EQ(PyObject_RichCompareBool(norm->get(), want.get(), Py_EQ), 1) << c.row;
  // Attribute dicts are fresh copies, never the caller's object.
  Py_ssize_t n = PyTuple_Size(norm->get());
  PyObject* last = PyTuple_GetItem(norm->get(), n - 1);
  // The identity check needs a tuple on both sides, as PyTuple_GetItem raises an error on a list
  // or str row.
  if (PyDict_Check(last) && PyTuple_Check(row.get())) {
    EXPECT_NE(last, PyTuple_GetItem(row.get(), PyTuple_Size(row.get()) - 1));
  }
}

// To stream, a row must be a tuple with usable endpoints and a hashable key in third place; a
// fourth item, if present, must be a dict. Two-item rows do not qualify.
TEST(StreamTest, FirstRowDecidesStreaming) {
  struct {
    const char* row;
    bool streams;
  } cases[] = {{"(1, 2, ('a', 'b'))", true}, {"(1, 2, 'k')", true},
               {"(1, 2, {'a': 1})", false},  {"(1, 2, [1])", false},
               {"(1, 2, 'k', {})", true},    {"(1, 2, 'k', [])", false},
               {"(None, 2, 'k')", false},    {"[1, 2, 'k']", false},
               {"(1, 2)", false}};
  for (auto& c : cases) {
    Obj row = eval(c.row);
    EXPECT_EQ(_vko::ctor_tuple_can_stream(row.get()), c.streams) << c.row;
    // A refusal has to come back with no Python exception pending, even for [1], whose hashing
    // raises.
    EXPECT_FALSE(PyErr_Occurred());
  }
}

// Three outcomes are kept apart: ok with a value, ok with out empty (the input was not an
// iterator), and not ok with the error text.
struct Materialized {
  bool ok = false;
  std::optional<_vko::MaterializedIteratorEdgeList> out;
  std::string error;
};

Materialized run(PyObject* data, bool is_multi, bool keyed, bool exact_int) {
  Materialized m;
  auto r = _vko::materialize_iterator_edge_list(data, is_multi, keyed, exact_int);
  if (!r.ok()) {
    m.error = error_after(std::move(r).error());
    return m;
  }
  m.ok = true;
  m.out = std::move(*r);
  return m;
}

// The -1 for a non-list keeps an iterator result distinct from an empty list, and calls no list
// function on the wrong type.
Py_ssize_t list_len(PyObject* rows) { return PyList_Check(rows) ? PyList_Size(rows) : -1; }

// These can all be iterated but are not iterators themselves, so reading them consumes nothing and
// no materialised copy is made.
TEST(Materialize, NonIteratorsAreLeftAlone) {
  for (const char* expr : {"[(1, 2)]", "{1: 2}", "'ab'"}) {
    Obj data = eval(expr);
    Materialized m = run(data.get(), false, false, true);
    ASSERT_TRUE(m.ok) << m.error;
    EXPECT_FALSE(m.out.has_value()) << expr;
  }
}

// Eight rows are enough for a stage and seven are not. Row 3 is (3, 4, {'w': 1.5, 'tag': 'x'}),
// hence the ends 3 and 4 and two attributes.
TEST(Materialize, ExactIntRowsAreStagedFromEightDistinctPairs) {
  Obj gen = eval("ci_gen(ci_int_rows(8, w=1.5, tag='x'))");
  Materialized m = run(gen.get(), false, false, true);
  ASSERT_TRUE(m.ok) << m.error;
  ASSERT_TRUE(m.out.has_value());
  EXPECT_EQ(list_len(m.out->rows.get()), 8);
  ASSERT_TRUE(m.out->exact_int_stage.has_value());
  const auto& rows = m.out->exact_int_stage->rows;
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[3].u, 3);
  EXPECT_EQ(rows[3].v, 4);
  EXPECT_EQ(rows[3].attrs.size(), 2u);
  EXPECT_TRUE(rows[3].mirror) << "dicts of two or more entries keep their mirror";

  Obj seven = eval("ci_gen(ci_int_rows(7))");
  Materialized few = run(seven.get(), false, false, true);
  ASSERT_TRUE(few.ok);
  EXPECT_FALSE(few.out->exact_int_stage.has_value());
  EXPECT_EQ(list_len(few.out->rows.get()), 7);
}

// Each input has at least eight rows, so a missing stage cannot be blamed on the count. (2, 1)
// repeats (1, 2) in reverse, and True is an int subclass rather than an exact int. Losing the
// stage is not an error.
TEST(Materialize, StageDropsOnRepeatsReservedNamesAndOtherRows) {
  const char* inputs[] = {
      "ci_gen(ci_int_rows(8) + [(2, 1, {})])",
      "ci_gen(ci_int_rows(8, __vko_incompatible_x=1))",
      "ci_gen(ci_int_rows(8) + [(True, 1, {})])",
      "ci_gen(ci_int_rows(8) + [(1, 2)])",
      "ci_gen(ci_int_rows(8, w=None))",
  };
  for (const char* expr : inputs) {
    Obj gen = eval(expr);
    Materialized m = run(gen.get(), false, false, true);
    ASSERT_TRUE(m.ok) << expr << ": " << m.error;
    EXPECT_FALSE(m.out->exact_int_stage.has_value()) << expr;
  }
  Obj gen = eval("ci_gen(ci_int_rows(8) + [(2, 1, {})])");
  Materialized m = run(gen.get(), false, false, true);
  EXPECT_EQ(list_len(m.out->rows.get()), 9) << "both orientations stay in the rows";
}

// The five-item row discards what was collected before it, here (1, 2), and is itself left out, so
// only (3, 4) remains. This allowance is spent once: in the second input (None, 1) is another bad
// row and the call fails.
TEST(Materialize, FirstBadRowRestartsSecondFails) {
  Obj gen = eval("ci_gen([(1, 2), (1, 2, 3, 4, 5), (3, 4)])");
  Materialized m = run(gen.get(), false, false, false);
  ASSERT_TRUE(m.ok) << m.error;
  Obj want = eval("[(3, 4)]");
  EXPECT_EQ(PyObject_RichCompareBool(m.out->rows.get(), want.get(), Py_EQ), 1);

  Obj twice = eval("ci_gen([(1, 2), (1, 2, 3, 4, 5), (3, 4), (None, 1)])");
  Materialized bad = run(twice.get(), false, false, false);
  ASSERT_FALSE(bad.ok);
  EXPECT_EQ(bad.error, "PlexanthError: Input is not a valid edge list");
}

// One producer fails before its first row and the other after two good ones. Neither counts as a
// bad row to restart from, and the original exception comes back instead of a partial list.
TEST(Materialize, ProducerErrorsPropagate) {
  for (const char* expr : {"ci_gen([(1, 2)], fail_at=0)", "ci_gen([(1, 2), (2, 3), (3, 4)], fail_at=2)"}) {
    for (bool exact : {false, true}) {
      Obj gen = eval(expr);
      Materialized m = run(gen.get(), false, false, exact);
      ASSERT_FALSE(m.ok) << expr;
      EXPECT_EQ(m.error, "ValueError: producer failed");
    }
  }
}

// An empty generator is still an iterator, so out holds a value with a zero-length list, unlike
// the non-iterator case.
TEST(Materialize, EmptyGeneratorGivesEmptyRows) {
  Obj gen = eval("ci_gen([])");
  Materialized m = run(gen.get(), false, false, true);
  ASSERT_TRUE(m.ok);
  EXPECT_EQ(list_len(m.out->rows.get()), 0);
  EXPECT_FALSE(m.out->exact_int_stage.has_value());
}

TEST(Materialize, KeyedInputStreamsOrIteratesItsList) {
  Obj gen = eval("ci_gen([(1, 2, ('a', 'b')), (2, 3, 'k'), (3, 4, 'j')])");
  Materialized m = run(gen.get(), true, true, false);
  ASSERT_TRUE(m.ok) << m.error;
  // Draining the generator before reading the result shows how far the call went: two rows are
  // left, and the result can then yield only the row already taken.
  Obj rest(PySequence_List(gen.get()));
  EXPECT_EQ(PyList_Size(rest.get()), 2) << "only the first row was read";
  Obj chained(PySequence_List(m.out->rows.get()));
  Obj want = eval("[(1, 2, ('a', 'b'))]");
  EXPECT_EQ(PyObject_RichCompareBool(chained.get(), want.get(), Py_EQ), 1);

  Obj accepted = eval("ci_gen([(1, 2, 'k'), (2, 3, 'k', {'a': 1})])");
  Materialized k = run(accepted.get(), true, true, false);
  ASSERT_TRUE(k.ok) << k.error;
  // Two acceptable rows are too few for a batch, so they come back through an iterator, with both
  // rows intact.
  EXPECT_FALSE(PyList_Check(k.out->rows.get()));
  Obj items(PySequence_List(k.out->rows.get()));
  Obj want2 = eval("[(1, 2, 'k'), (2, 3, 'k', {'a': 1})]");
  EXPECT_EQ(PyObject_RichCompareBool(items.get(), want2.get(), Py_EQ), 1);
}

}  // namespace

namespace {

TEST(MaterializeKeyed, EightAcceptedRowsBecomeABatch) {
  // (1,2,'a') twice and once more with data share one internal key and one
  // live dict; (1,2,'b') takes the next key; (2,1,'a') is another pair.
  Obj gen = eval(
      "ci_gen([(1, 2, 'a'), (1, 2, 'b'), (1, 2, 'a', {'w': 1}), (2, 1, 'a'), (3, 1, 'x'),"
      " (3, 4, 'y', {'c': 's'}), (1, 2, 'a'), (5, 3, 'z')])");
  Materialized m = run(gen.get(), true, true, false);
  ASSERT_TRUE(m.ok) << m.error;
  ASSERT_TRUE(m.out->keyed_batch.has_value());
  EXPECT_TRUE(PyList_Check(m.out->rows.get()));
  EXPECT_EQ(PyList_Size(m.out->rows.get()), 8);
  const auto& b = *m.out->keyed_batch;
  // Node texts are in order of first appearance, and edges refer to them by index.
  EXPECT_EQ(b.node_texts, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  ASSERT_EQ(b.edges.size(), 8u);
  std::vector<std::uint64_t> keys;
  for (const auto& e : b.edges) keys.push_back(e.internal_key);
  // Internal keys count from 0 for each ordered pair, so only (1, 2, 'b') gets 1.
  EXPECT_EQ(keys, (std::vector<std::uint64_t>{0, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(b.edges[2].attrs.size(), 1u);
  // Eight rows give six mirrors, since the three (1, 2, 'a') rows share one. That mirror holds
  // {'w': 1} although its first row had no data. Mirror 2 is (2, 1, 'a'), whose ends are indices 1
  // and 0.
  ASSERT_EQ(b.mirrors.size(), 6u);
  Obj want = eval("{'w': 1}");
  EXPECT_EQ(PyObject_RichCompareBool(b.mirrors[0].attrs.get(), want.get(), Py_EQ), 1);
  EXPECT_EQ(b.mirrors[1].internal_key, 1u);
  EXPECT_EQ(b.mirrors[2].source, 1u);
  EXPECT_EQ(b.mirrors[2].target, 0u);
  // A 3-tuple row stays the caller's own tuple; a 4-tuple gets a copied dict.
  Obj rows(PySequence_List(m.out->rows.get()));
  Obj want_rows = eval(
      "[(1, 2, 'a'), (1, 2, 'b'), (1, 2, 'a', {'w': 1}), (2, 1, 'a'), (3, 1, 'x'),"
      " (3, 4, 'y', {'c': 's'}), (1, 2, 'a'), (5, 3, 'z')]");
  EXPECT_EQ(PyObject_RichCompareBool(rows.get(), want_rows.get(), Py_EQ), 1);
}

// The first input is one row short of eight. The others have eight good rows followed by one that
// rules out a batch: a tuple key, a None attribute value or an integer beyond 64 bits.
TEST(MaterializeKeyed, ShortOrBrokenKeyedInputGivesAnIteratorOverItsRows) {
  const char* inputs[] = {
      "ci_gen([(i, i + 1, 'k') for i in range(7)])",
      "ci_gen([(i, i + 1, 'k') for i in range(8)] + [(1, 2, ('t',))])",
      "ci_gen([(i, i + 1, 'k') for i in range(8)] + [(1, 2, 'k', {'a': None})])",
      "ci_gen([(i, i + 1, 'k') for i in range(8)] + [(2**70, 2, 'k')])",
  };
  for (const char* expr : inputs) {
    Obj gen = eval(expr);
    Materialized m = run(gen.get(), true, true, false);
    ASSERT_TRUE(m.ok) << expr << ": " << m.error;
    EXPECT_FALSE(m.out->keyed_batch.has_value()) << expr;
    EXPECT_FALSE(PyList_Check(m.out->rows.get())) << expr;
    Obj items(PySequence_List(m.out->rows.get()));
    // The inputs have seven or nine rows, so 7 is a lower bound that fits them all.
    EXPECT_GE(PyList_Size(items.get()), 7) << expr;
  }
}

// Nine good rows would pass the count, so the false third argument is what prevents the batch and
// leaves a plain list.
TEST(MaterializeKeyed, UndirectedMultigraphsNeverStage) {
  Obj gen = eval("ci_gen([(i, i + 1, 'k') for i in range(9)])");
  Materialized m = run(gen.get(), true, false, false);
  ASSERT_TRUE(m.ok) << m.error;
  EXPECT_FALSE(m.out->keyed_batch.has_value());
  EXPECT_TRUE(PyList_Check(m.out->rows.get()));
}

}  // namespace
