// Attribute values between Python and the store, both ways.
#include "python/lib/conversions.hpp"

#include "py_fixture.hpp"
#include "python/binding/error.hpp"
#include "python/lib/graph_classes.hpp"

namespace {

using vko_test::eval;
using vko_test::Obj;

// Defines the Python helpers once for all tests in the shared globals. Their Cv and cv_ prefixes
// keep them apart from names other tests put there.
class ConversionEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    // cv_same is stricter than ==: types must match exactly, dicts must agree in key order, and
    // nan equals nan. CvGrower adds a key while its own key is being turned into text, changing
    // the dict's size; CvSwapper deletes itself and adds another, so the size stays the same and
    // only the keys differ.
    vko_test::exec(R"(
import copy, decimal, enum, fractions, math
class CvStr(str): pass
class CvFloat(float): pass
class CvColor(enum.IntEnum):
    RED = 1
class CvBadStr:
    def __str__(self): raise LookupError('no text')
def cv_same(a, b):
    if type(a) is not type(b):
        return False
    if isinstance(a, dict):
        return list(a) == list(b) and all(cv_same(a[k], b[k]) for k in a)
    if isinstance(a, float) and math.isnan(a):
        return math.isnan(b)
    return a == b
def cv_self_dict():
    d = {}
    d['self'] = d
    return d
def cv_deep_dict(depth):
    d = {}
    for _ in range(depth):
        d = {'x': d}
    return d
class CvGrower:
    def __init__(self, target): self.target = target
    def __str__(self):
        self.target['added'] = 1
        return 'grower'
    __hash__ = object.__hash__
class CvSwapper:
    def __init__(self, target): self.target = target
    def __str__(self):
        del self.target[self]
        self.target['late'] = 1
        return 'swapper'
    __hash__ = object.__hash__
def cv_growing_dict():
    d = {}
    d[CvGrower(d)] = 1
    d['b'] = 2
    return d
def cv_swapping_dict():
    d = {}
    d[CvSwapper(d)] = 1
    d['b'] = 2
    return d
)");
  }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new ConversionEnv);

// Both members are Python source, evaluated when the test runs, so they may use the helpers the
// environment defines.
struct RoundTrip {
  const char* value;
  const char* back;  // what the store gives back, as a Python expression
};

// GoogleTest finds this by argument lookup and prints the expression as the parameter's name in
// failures, instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const RoundTrip& c) { return os << c.value; }

class ValueRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Integers outside the signed 64-bit range become floats, so 2**63 reads back as
// 9.223372036854776e+18; 10**400 is beyond a double as well and is kept as its digits. Values
// without a variant of their own become their str() text. Dict keys become text too, so 1 and '1'
// collide and the later entry wins, and they read back sorted. A lone surrogate in a key or a str
// subclass takes three bytes and turns into three replacement characters.
const RoundTrip kRoundTrips[] = {
    {"True", "True"},
    {"False", "False"},
    {"7", "7"},
    {"-(2**63)", "-(2**63)"},
    {"2**63 - 1", "2**63 - 1"},
    {"2**63", "9.223372036854776e+18"},
    {"-(2**63) - 1", "float(-(2**63) - 1)"},
    {"10**400", "'1' + '0' * 400"},
    {"1.5", "1.5"},
    {"float('nan')", "float('nan')"},
    {"float('-inf')", "float('-inf')"},
    {"'x'", "'x'"},
    {"''", "''"},
    {"None", "'None'"},
    {"[1, 2]", "'[1, 2]'"},
    {"(1, 2)", "'(1, 2)'"},
    {"b'ab'", "str(b'ab')"},
    {"{'b': 1, 'a': None}", "{'a': 'None', 'b': 1}"},
    {"{'d': {'x': [1]}}", "{'d': {'x': '[1]'}}"},
    {"{1: 'x', '1': 'y'}", "{'1': 'y'}"},
    {"{None: 1, True: 2, (1, 2): 3}", "{'(1, 2)': 3, 'None': 1, 'True': 2}"},
    {"{'\\ud800': 1}", "{'\\ufffd\\ufffd\\ufffd': 1}"},
    {"CvStr('s')", "'s'"},
    {"CvStr('a\\ud800')", "'a\\ufffd\\ufffd\\ufffd'"},
    {"CvFloat(2.5)", "2.5"},
    {"CvColor.RED", "1"},
    {"decimal.Decimal('2.5')", "2.5"},
    {"fractions.Fraction(1, 2)", "0.5"},
};

INSTANTIATE_TEST_SUITE_P(Table, ValueRoundTrip, ::testing::ValuesIn(kRoundTrips));

// Goes through the store's value type and back, then lets cv_same judge, since plain == would
// accept True for 1 or 1 for 1.0.
TEST_P(ValueRoundTrip, StoredValueReadsBack) {
  Obj value = eval(GetParam().value);
  Obj want = eval(GetParam().back);
  ASSERT_TRUE(value && want);
  auto stored = _vko::py_value_to_cgse(value.get());
  ASSERT_TRUE(stored.ok()) << vko_test::take_error();
  auto back = _vko::cgse_value_to_py(*stored);
  ASSERT_TRUE(back.ok());
  Obj same = eval("cv_same");
  // The argument list ends at the null pointer, so it must stay last.
  Obj verdict(PyObject_CallFunctionObjArgs(same.get(), back->get(), want.get(), nullptr));
  ASSERT_TRUE(verdict);
  Obj shown(PyObject_Repr(back->get()));
  EXPECT_EQ(verdict.get(), Py_True) << vko_test::text_of(shown.get());
}

// Looks at the stored kind itself, which the round trip shows only indirectly. True must come out
// as Bool although bool is a subclass of int, and an IntEnum member as Int.
TEST(ValueKinds, ExactTypesPickTheirVariant) {
  struct {
    const char* value;
    vko_runtime::RoveVazir::Kind kind;
  } cases[] = {
      {"True", vko_runtime::RoveVazir::Kind::Bool},     {"1", vko_runtime::RoveVazir::Kind::Int},
      {"2**63", vko_runtime::RoveVazir::Kind::Float},   {"10**400", vko_runtime::RoveVazir::Kind::String},
      {"{}", vko_runtime::RoveVazir::Kind::Map},        {"CvColor.RED", vko_runtime::RoveVazir::Kind::Int},
      {"None", vko_runtime::RoveVazir::Kind::String},
  };
  for (auto& c : cases) {
    Obj value = eval(c.value);
    auto stored = _vko::py_value_to_cgse(value.get());
    ASSERT_TRUE(stored.ok()) << c.value;
    EXPECT_EQ(stored->kind(), c.kind) << c.value;
  }
}

// numpy scalars are not plain Python numbers, yet each must come back as the built-in type.
TEST(ValueKinds, NumpyScalarsConvertThroughTheirProtocols) {
  vko_test::exec("import numpy");
  struct {
    const char* value;
    const char* back;
  } cases[] = {{"numpy.bool_(True)", "True"}, {"numpy.int64(5)", "5"}, {"numpy.float64(1.5)", "1.5"}};
  for (auto& c : cases) {
    Obj value = eval(c.value);
    auto stored = _vko::py_value_to_cgse(value.get());
    ASSERT_TRUE(stored.ok()) << c.value;
    auto back = _vko::cgse_value_to_py(*stored);
    Obj want = eval(c.back);
    // The type is checked apart from the value because True == 1 and 5 == 5.0 hold in Python.
    EXPECT_TRUE(Py_IS_TYPE(back->get(), Py_TYPE(want.get()))) << c.value;
    // Compared with 1 because the call returns -1 when the comparison itself fails, which would
    // pass as true.
    EXPECT_EQ(PyObject_RichCompareBool(back->get(), want.get(), Py_EQ), 1) << c.value;
  }
}

struct ErrorCase {
  const char* value;
  const char* error_prefix;
};

// An exact str with a lone surrogate is an error as a value, unlike the str subclass and the dict
// key in the table above. 10**5000 fails where 10**400 passes: Python limits how many digits an
// int may have when turned into text. The last two cases change the dict during its own
// conversion.
TEST(ValueErrors, ConversionErrorsPropagate) {
  const ErrorCase cases[] = {
      {"'a\\ud800'", "UnicodeEncodeError"},
      {"{'k': 'a\\ud800'}", "UnicodeEncodeError"},
      {"10**5000", "ValueError"},
      {"CvBadStr()", "LookupError: no text"},
      {"{CvBadStr(): 1}", "LookupError: no text"},
      {"cv_self_dict()", "RecursionError"},
      {"cv_deep_dict(100000)", "RecursionError"},
      {"cv_growing_dict()", "PanicException: dictionary changed size during iteration"},
      {"cv_swapping_dict()", "PanicException: dictionary keys changed during iteration"},
  };
  for (const auto& c : cases) {
    Obj value = eval(c.value);
    ASSERT_TRUE(value) << c.value;
    auto stored = _vko::py_value_to_cgse(value.get());
    ASSERT_FALSE(stored.ok()) << c.value;
    // restore() makes the stored error the current Python exception, which is where take_error
    // reads it from.
    std::move(stored).error().restore();
    std::string err = vko_test::take_error();
    // rfind with start position 0 can match only at the front, so this is a prefix test.
    EXPECT_EQ(err.rfind(c.error_prefix, 0), 0u) << c.value << " gave " << err;
  }
}

// The stop derives from BaseException but not from Exception, so a Python "except Exception"
// clause does not swallow it.
TEST(ValueErrors, ChangedDictStopIsNotAnException) {
  Obj value = eval("cv_growing_dict()");
  auto stored = _vko::py_dict_to_attr_map(value.get());
  ASSERT_FALSE(stored.ok());
  std::move(stored).error().restore();
  ASSERT_TRUE(PyErr_Occurred());
  EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_BaseException));
  EXPECT_FALSE(PyErr_ExceptionMatches(PyExc_Exception));
  // The exception was restored only for inspection; left pending, it would disturb the next Python
  // call.
  PyErr_Clear();
}

// An instance of a registered class, or of a subclass, is stored as its own type's name in angle
// brackets instead of its str() text.
TEST(GraphValues, GraphInstancesAreStoredByTypeName) {
  vko_test::exec(R"(
class CvGraph: pass
class CvGraphChild(CvGraph): pass
)");
  Obj cls = eval("CvGraph");
  _vko::GraphClassHooks hooks;
  // Only the type is filled in, which suffices here. cls keeps the class alive while the table
  // points at it.
  hooks.type = reinterpret_cast<PyTypeObject*>(cls.get());
  _vko::register_graph_class(_vko::GraphClassKind::MultiGraph, hooks);
  struct {
    const char* value;
    const char* text;
  } cases[] = {{"CvGraph()", "<CvGraph>"}, {"CvGraphChild()", "<CvGraphChild>"}};
  for (auto& c : cases) {
    Obj value = eval(c.value);
    auto stored = _vko::py_value_to_cgse(value.get());
    ASSERT_TRUE(stored.ok());
    ASSERT_TRUE(stored->is_string());
    EXPECT_EQ(*stored->if_string(), c.text);
  }
  // Clearing the entry both restores the shared table and sets up the last check: the same kind of
  // object now falls back to its ordinary text.
  _vko::register_graph_class(_vko::GraphClassKind::MultiGraph, _vko::GraphClassHooks{});
  Obj plain = eval("CvGraph()");
  auto stored = _vko::py_value_to_cgse(plain.get());
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->if_string()->rfind("<__main__.CvGraph object", 0), 0u);
}

// Four caller keys give three map entries: 1 and '1' share the name "1", and the later value 'y'
// stays. The mirror is a new dict that still equals the caller's, with both keys.
TEST(DictConversions, AttrMapIsSortedAndMirrorKeepsCallerObjects) {
  Obj d = eval("{'b': 1, 1: 'x', '1': 'y', 'a': [2]}");
  auto with = _vko::py_dict_to_attr_map_with_mirror(d.get());
  ASSERT_TRUE(with.ok());
  std::vector<std::string> names;
  for (auto& [k, v] : with->map) names.push_back(k);
  EXPECT_EQ(names, (std::vector<std::string>{"1", "a", "b"}));
  EXPECT_EQ(*with->map.at("1").if_string(), "y");
  EXPECT_NE(with->mirror.get(), d.get());
  EXPECT_EQ(PyObject_RichCompareBool(with->mirror.get(), d.get(), Py_EQ), 1);
  // The mirror holds the very value objects.
  Obj key(PyUnicode_FromString("a"));
  // PyDict_GetItem returns borrowed pointers, so this compares identity: the list [2] in the
  // mirror is the caller's own list.
  EXPECT_EQ(PyDict_GetItem(with->mirror.get(), key.get()), PyDict_GetItem(d.get(), key.get()));

  auto back = _vko::attr_map_to_pydict(with->map);
  ASSERT_TRUE(back.ok());
  Obj want = eval("{'1': 'y', 'a': '[2]', 'b': 1}");
  Obj order_back(PySequence_List(back->get()));
  Obj order_want(PySequence_List(want.get()));
  // Dict equality ignores order, so the key lists are compared instead; the sequence of a dict is
  // its keys.
  EXPECT_EQ(PyObject_RichCompareBool(order_back.get(), order_want.get(), Py_EQ), 1);
}

// Serves exactly one shape: a single entry whose key is an exact str 'weight' and whose value is
// an exact float. Other dicts give a successful result with an empty optional, which tells the
// caller to convert the usual way and is not an error.
TEST(DictConversions, SingleWeightShapeOnly) {
  struct {
    const char* dict;
    bool served;
  } cases[] = {{"{'weight': 1.0}", true},        {"{'weight': 1}", false},
               {"{'Weight': 1.0}", false},       {"{'weight': 1.0, 'x': 1.0}", false},
               {"{CvStr('weight'): 1.0}", false}, {"{'weight': CvFloat(1.0)}", false},
               {"{}", false}};
  for (auto& c : cases) {
    Obj d = eval(c.dict);
    auto r = _vko::single_weight_float_attr_map_with_mirror(d.get());
    ASSERT_TRUE(r.ok()) << c.dict;
    EXPECT_EQ(r->has_value(), c.served) << c.dict;
    if (r->has_value()) {
      EXPECT_EQ(*(*r)->map.at("weight").if_float(), 1.0);
      EXPECT_EQ(PyObject_RichCompareBool((*r)->mirror.get(), d.get(), Py_EQ), 1);
    }
  }
}

// Lossless means that every value would read back unchanged. Only values count, so {1: 1} passes
// although its key becomes text, and 2**64 fails because it would turn into a float.
TEST(LosslessTests, DictsAndBatches) {
  vko_test::exec("import numpy");
  struct {
    const char* dict;
    bool lossless;
  } dicts[] = {{"{}", true},
               {"{1: 1}", true},
               {"{'a': True, 'b': 1.5, 'c': 's', 'd': -(2**63)}", true},
               {"{'a': None}", false},
               {"{'a': 2**64}", false},
               {"{'a': numpy.int64(1)}", false},
               {"{'a': CvStr('x')}", false},
               {"{'a': {}}", false}};
  for (auto& c : dicts) {
    Obj d = eval(c.dict);
    EXPECT_EQ(_vko::attr_dict_is_batch_lossless(d.get()), c.lossless) << c.dict;
    // The answer is a plain bool, so no Python exception may be left pending behind it.
    EXPECT_FALSE(PyErr_Occurred());
  }
  // Only 3-tuples ending in a dict are inspected: the 4-tuple and the list in the second case hold
  // lossy values and still pass. An iterator gets true without being looked at, so true does not
  // prove that its contents are lossless.
  struct {
    const char* batch;
    bool lossless;
  } batches[] = {{"[(1, 2, {'a': [1]})]", false},
                 {"[(1, 2, {'a': 1}), (1, 2, 3, {'a': [1]}), (1, 2), [1, 2, {'a': [1]}]]", true},
                 {"((1, 2, {'a': None}),)", false},
                 {"iter([(1, 2, {'a': None})])", true}};
  for (auto& c : batches) {
    Obj b = eval(c.batch);
    auto r = _vko::ebunch_batch_lossless(b.get());
    ASSERT_TRUE(r.ok()) << c.batch;
    EXPECT_EQ(*r, c.lossless) << c.batch;
  }
  Obj gen = eval("(x for x in [(1, 2, {'a': None})])");
  auto r = _vko::ebunch_batch_lossless(gen.get());
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(*r);
  // Draining the generator afterwards shows that its one item is still there for the caller.
  Obj rest(PySequence_List(gen.get()));
  EXPECT_EQ(PyList_Size(rest.get()), 1) << "the generator must not be consumed";
}

// cv_calls records one entry per deepcopy call, true when a memo was passed, so the tests can tell
// whether deepcopy ran at all. The dict itself is new in each case.
TEST(DeepCopies, CopyOnlyWhenAValueCanChange) {
  vko_test::exec(R"(
cv_calls = []
def cv_deepcopy(d, memo=None):
    cv_calls.append(memo is not None)
    return copy.deepcopy(d, memo)
def cv_bad_deepcopy(d, memo=None):
    return [1]
cv_plain = {'a': 1, 'b': None, 'c': CvStr('s')}
cv_nested = {'a': [1]}
)");
  Obj deepcopy = eval("cv_deepcopy");
  Obj plain = eval("cv_plain");
  auto c1 = _vko::deepcopy_py_dict(deepcopy.get(), plain.get());
  ASSERT_TRUE(c1.ok());
  EXPECT_NE(c1->get(), plain.get());
  Obj key(PyUnicode_FromString("a"));
  EXPECT_EQ(PyDict_GetItem(c1->get(), key.get()), PyDict_GetItem(plain.get(), key.get()));
  Obj calls = eval("len(cv_calls)");
  // Without a memo, an int, None and even a str subclass are shared and deepcopy is never called.
  EXPECT_EQ(PyLong_AsLong(calls.get()), 0);

  Obj memo(PyDict_New());
  auto c2 = _vko::deepcopy_py_dict_memo(deepcopy.get(), plain.get(), memo.get());
  ASSERT_TRUE(c2.ok());
  Obj after_memo = eval("cv_calls == [True]");
  EXPECT_EQ(after_memo.get(), Py_True) << "a str subclass is copied when a memo is shared";

  Obj nested = eval("cv_nested");
  auto c3 = _vko::deepcopy_py_dict(deepcopy.get(), nested.get());
  ASSERT_TRUE(c3.ok());
  // A list can change, so the copy must hold a different list object.
  EXPECT_NE(PyDict_GetItem(c3->get(), key.get()), PyDict_GetItem(nested.get(), key.get()));

  // Gives both forms at once: the map holds the text "[1]" for the store, and the mirror holds the
  // copied list.
  auto c4 = _vko::deepcopy_py_dict_with_attr_map(deepcopy.get(), nested.get());
  ASSERT_TRUE(c4.ok());
  EXPECT_EQ(*c4->map.at("a").if_string(), "[1]");
  EXPECT_NE(PyDict_GetItem(c4->mirror.get(), key.get()), PyDict_GetItem(nested.get(), key.get()));

  Obj empty(PyDict_New());
  auto c5 = _vko::deepcopy_py_dict_with_attr_map(deepcopy.get(), empty.get());
  ASSERT_TRUE(c5.ok());
  EXPECT_TRUE(c5->map.empty());
  EXPECT_EQ(PyDict_Size(c5->mirror.get()), 0);

  // The callable's result is checked: one that returns a list where a dict is needed ends in a
  // TypeError.
  Obj bad = eval("cv_bad_deepcopy");
  auto c6 = _vko::deepcopy_py_dict(bad.get(), nested.get());
  ASSERT_FALSE(c6.ok());
  std::move(c6).error().restore();
  EXPECT_EQ(vko_test::take_error(), "TypeError: 'list' object cannot be converted to 'PyDict'");
}

}  // namespace
