// Canonical node keys: every key form, the inline-buffer variant and the
// hashability check, compared with what the running interpreter prints.
#include "python/lib/node_key.hpp"

#include "py_fixture.hpp"

namespace {

using vko_test::eval;
using vko_test::Obj;

// LoudFloat and MyInt have misleading reprs, so a key built from an overridden repr shows up at
// once. The two Float classes without a usable __eq__ convert to 1.5 but cannot be confirmed equal
// to it, which decides whether the float text may stand for them.
void define_helpers() {
  vko_test::exec(R"(
import collections, decimal, enum, fractions, functools
Point = collections.namedtuple('Point', 'x y')
class LoudFloat(float):
    def __repr__(self): return 'LoudFloat!'
class MyInt(int):
    def __repr__(self): return 'MyInt!'
class HasFloat:
    def __init__(self, v): self.v = v
    def __float__(self): return self.v
    def __eq__(self, o): return isinstance(o, float) and o == self.v
    def __hash__(self): return hash(self.v)
    def __repr__(self): return 'HasFloat(%r)' % self.v
class FloatNoEq:
    def __float__(self): return 1.5
    def __repr__(self): return 'FloatNoEq()'
class FloatEqRaises:
    def __float__(self): return 1.5
    def __eq__(self, o): raise RuntimeError('no compare')
    __hash__ = object.__hash__
    def __repr__(self): return 'FloatEqRaises()'
class Idx:
    def __index__(self): return 5
class BadRepr:
    def __repr__(self): raise ValueError('bad repr')
class Color(enum.IntEnum):
    RED = 1
def deep_tuple(depth, leaf):
    t = leaf
    for _ in range(depth):
        t = (t,)
    return t
)");
}

class NodeKeyEnv : public ::testing::Environment {
 public:
  // Runs inside RUN_ALL_TESTS, after main has started the interpreter, and before the first test
  // body needs these classes.
  void SetUp() override { define_helpers(); }
};
// Registered during static initialization, when Python is not yet running, so only the C++ object
// is made here. GoogleTest takes ownership of it.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new NodeKeyEnv);

// Cases hold source text instead of Python objects because the table is built before the
// interpreter exists.
struct KeyCase {
  const char* obj;       // Python expression of the node object
  const char* expected;  // Python expression of the expected key text
};

// GoogleTest prints parameters with this operator, so a failure names the Python expression.
std::ostream& operator<<(std::ostream& os, const KeyCase& c) { return os << c.obj; }

class NodeKeyCases : public ::testing::TestWithParam<KeyCase> {};

// Strings carry their UTF-8 byte length: 'é' gives 2, and '1' gives str:1:1, distinct from the
// integer 1. Values that compare equal at top level share a key, so 1, True and 1.0 all give 1.
// Inside tuples only bools are rewritten: (True, 'a') gives (1, 'a') but (1.0, 2) keeps 1.0. A
// named tuple holding a bool is rebuilt as a plain tuple when nested, yet keeps its own repr at
// top level unless all its items are small ints or bools.
const KeyCase kKeyCases[] = {
    {"'a'", "'str:1:a'"},
    {"''", "'str:0:'"},
    {"'\u00e9'", "'str:2:\u00e9'"},
    {"'1'", "'str:1:1'"},
    {"'a:b c'", "'str:5:a:b c'"},
    {"'x' * 1000", "'str:1000:' + 'x' * 1000"},
    {"7", "'7'"},
    {"-3", "'-3'"},
    {"0", "'0'"},
    {"True", "'1'"},
    {"False", "'0'"},
    {"2**63 - 1", "'9223372036854775807'"},
    {"-2**63", "'-9223372036854775808'"},
    {"2**63", "'9223372036854775808'"},
    {"2**70", "'1180591620717411303424'"},
    {"-2**70", "'-1180591620717411303424'"},
    {"MyInt(4)", "'4'"},
    {"MyInt(2**70)", "'1180591620717411303424'"},
    {"Color.RED", "'1'"},
    {"1.0", "'1'"},
    {"-0.0", "'0'"},
    {"2.5", "repr(2.5)"},
    {"-2.5", "repr(-2.5)"},
    {"float('nan')", "repr(float('nan'))"},
    {"float('inf')", "repr(float('inf'))"},
    {"float('-inf')", "repr(float('-inf'))"},
    {"1e-07", "repr(1e-07)"},
    {"0.1 + 0.2", "repr(0.1 + 0.2)"},
    {"2.0**63", "'9223372036854775808'"},
    {"-2.0**63", "'-9223372036854775808'"},
    {"1e300", "str(int(1e300))"},
    {"LoudFloat(2.5)", "repr(2.5)"},
    {"LoudFloat(3.0)", "'3'"},
    {"LoudFloat(2.0**70)", "'1180591620717411303424'"},
    {"LoudFloat('nan')", "repr(float('nan'))"},
    {"(1, 2)", "'(1, 2)'"},
    {"(5,)", "'(5,)'"},
    {"(-5,)", "'(-5,)'"},
    {"()", "'()'"},
    {"(True, False)", "'(1, 0)'"},
    {"(True, 'a')", "\"(1, 'a')\""},
    {"((False,), 2)", "'((0,), 2)'"},
    {"((1, 2), 3)", "'((1, 2), 3)'"},
    {"(1.0, 2)", "'(1.0, 2)'"},
    {"(2**70, True)", "'(1180591620717411303424, 1)'"},
    {"(2**70, 1)", "'(1180591620717411303424, 1)'"},
    {"('a', None)", "\"('a', None)\""},
    {"Point(1, 2)", "'(1, 2)'"},
    {"Point(True, 2)", "'(1, 2)'"},
    {"Point(1, 'a')", "\"Point(x=1, y='a')\""},
    {"Point(True, 'a')", "\"Point(x=True, y='a')\""},
    {"(Point(True, 'a'), 3)", "\"((1, 'a'), 3)\""},
    {"(Point(1, 'a'), True)", "\"(Point(x=1, y='a'), 1)\""},
    {"(Point(1, 'a'), 2)", "\"(Point(x=1, y='a'), 2)\""},
    {"None", "'None'"},
    {"frozenset({3})", "'frozenset({3})'"},
    {"b'ab'", "repr(b'ab')"},
    {"Idx()", "'5'"},
    {"HasFloat(2.5)", "repr(2.5)"},
    {"HasFloat(4.0)", "'4'"},
    {"HasFloat(float('inf'))", "repr(float('inf'))"},
    {"FloatNoEq()", "'FloatNoEq()'"},
    {"FloatEqRaises()", "'FloatEqRaises()'"},
    {"fractions.Fraction(1, 3)", "repr(fractions.Fraction(1, 3))"},
    {"fractions.Fraction(6, 2)", "'3'"},
    {"decimal.Decimal('1.5')", "repr(1.5)"},
};

INSTANTIATE_TEST_SUITE_P(Table, NodeKeyCases, ::testing::ValuesIn(kKeyCases));

TEST_P(NodeKeyCases, KeyTextMatches) {
  const KeyCase& c = GetParam();
  Obj obj = eval(c.obj);
  // The expected text is computed by the same interpreter, so float and bytes reprs are not fixed
  // in the table.
  Obj expected = eval(c.expected);
  ASSERT_TRUE(obj && expected);
  std::string want = vko_test::text_of(expected.get());

  auto key = _vko::node_key_to_string(obj.get());
  ASSERT_TRUE(key.has_value()) << vko_test::take_error();
  EXPECT_EQ(*key, want);
  // Success must leave no pending exception, even for FloatEqRaises, whose comparison raises on
  // the way to its key.
  EXPECT_FALSE(PyErr_Occurred());

  // The buffer has to outlive the key, since a borrowed key is a view into it.
  _vko::InlineKeyBuffer buf;
  auto inl = _vko::canonical_node_key_in(obj.get(), buf);
  ASSERT_TRUE(inl.has_value()) << vko_test::take_error();
  EXPECT_EQ(inl->view(), want);
  EXPECT_FALSE(PyErr_Occurred());
}

// The field borrowed says whether the text lies in the caller's buffer, and key_len counts bytes.
// Fitting is not the only condition: 2**63 has 19 digits and is still owned, while -2**63 has 20
// characters and is borrowed. The key of 2.0 is one byte and owned as well.
struct BufferCase {
  const char* obj;
  bool borrowed;
  std::size_t key_len;
};

std::ostream& operator<<(std::ostream& os, const BufferCase& c) { return os << c.obj; }

class InlineBufferCases : public ::testing::TestWithParam<BufferCase> {};

// "str:120:" + 120 bytes is exactly 128 bytes; one byte more must be owned.
const BufferCase kBufferCases[] = {
    {"'x' * 120", true, 128},
    {"'x' * 121", false, 129},
    {"'\u00e9' * 60", true, 128},
    {"'\u00e9' * 60 + 'x'", false, 129},
    {"'x' * 99", true, 106},
    {"'x' * 100", true, 108},
    {"''", true, 6},
    {"-2**63", true, 20},
    {"2**63", false, 19},
    {"True", true, 1},
    {"2.0", false, 1},
    {"(1, 2)", false, 6},
};

INSTANTIATE_TEST_SUITE_P(Table, InlineBufferCases, ::testing::ValuesIn(kBufferCases));

// The length prefix counts towards the limit. For 'x' * 99 it is 7 bytes, giving 106; for 'x' *
// 100 it grows to 8, giving 108.
TEST_P(InlineBufferCases, BorrowsOnlyWhenTheKeyFits) {
  const BufferCase& c = GetParam();
  Obj obj = eval(c.obj);
  ASSERT_TRUE(obj);
  _vko::InlineKeyBuffer buf;
  auto inl = _vko::canonical_node_key_in(obj.get(), buf);
  ASSERT_TRUE(inl.has_value()) << vko_test::take_error();
  EXPECT_EQ(inl->is_borrowed(), c.borrowed) << c.obj;
  EXPECT_EQ(inl->view().size(), c.key_len);
  auto owned = _vko::node_key_to_string(obj.get());
  ASSERT_TRUE(owned.has_value());
  EXPECT_EQ(inl->view(), *owned);
  // Moving out consumes the key, so this check comes after those that use its view.
  EXPECT_EQ(std::move(*inl).into_string(), *owned);
}

struct ErrorCase {
  const char* obj;
  const char* error_prefix;
};

std::ostream& operator<<(std::ostream& os, const ErrorCase& c) { return os << c.obj; }

class NodeKeyErrors : public ::testing::TestWithParam<ErrorCase> {};

// The doubled backslash leaves the escape to Python, which makes a lone surrogate that UTF-8
// cannot encode. 10**5000 exceeds Python's default limit on digits in int-to-text conversion. The
// deep tuples end in True and in 1, so nesting must fail cleanly whether or not a bool needs
// replacing.
const ErrorCase kErrorCases[] = {
    {"'a\\ud800'", "UnicodeEncodeError"},
    {"BadRepr()", "ValueError: bad repr"},
    {"(BadRepr(), True)", "ValueError: bad repr"},
    {"10**5000", "ValueError"},
    {"deep_tuple(100000, True)", "RecursionError"},
    {"deep_tuple(100000, 1)", "RecursionError"},
};

INSTANTIATE_TEST_SUITE_P(Table, NodeKeyErrors, ::testing::ValuesIn(kErrorCases));

TEST_P(NodeKeyErrors, ErrorPropagatesFromBothForms) {
  const ErrorCase& c = GetParam();
  Obj obj = eval(c.obj);
  ASSERT_TRUE(obj);
  EXPECT_FALSE(_vko::node_key_to_string(obj.get()).has_value());
  // take_error also clears the exception, so the second form starts without one and has to raise
  // its own.
  EXPECT_EQ(vko_test::take_error().rfind(c.error_prefix, 0), 0u);
  _vko::InlineKeyBuffer buf;
  EXPECT_FALSE(_vko::canonical_node_key_in(obj.get(), buf).has_value());
  EXPECT_EQ(vko_test::take_error().rfind(c.error_prefix, 0), 0u);
}

// Out of scope are the empty tuple, floats, int subclasses, nested tuples and integers as large as
// 2**64. A named tuple of small values does qualify: Point(1, True) gives (1, 1). Declining is not
// an error, so no exception may be pending.
TEST(NodeKeyHelpers, ExactIntTupleFastPathAppliesOnlyToSmallIntsAndBools) {
  struct {
    const char* obj;
    const char* want;  // nullptr: fast path does not apply
  } cases[] = {
      {"(1, 2)", "(1, 2)"},     {"(True, -7)", "(1, -7)"}, {"(9,)", "(9,)"},
      {"()", nullptr},          {"(1.0,)", nullptr},       {"(2**64, 1)", nullptr},
      {"(MyInt(1),)", nullptr}, {"((1,),)", nullptr},      {"Point(1, True)", "(1, 1)"},
  };
  for (auto& c : cases) {
    Obj obj = eval(c.obj);
    auto got = _vko::exact_int_tuple_canonical(obj.get());
    EXPECT_EQ(got.has_value(), c.want != nullptr) << c.obj;
    if (got && c.want) {
      EXPECT_EQ(*got, c.want) << c.obj;
    }
    EXPECT_FALSE(PyErr_Occurred());
  }
}

TEST(NodeKeyHelpers, BoolReplacementRebuildsOnlyWhenNeeded) {
  struct {
    const char* obj;
    const char* want;  // Python expression of the rebuilt tuple, or nullptr
  } cases[] = {
      {"(1, 2)", nullptr},
      {"(Point(1, 2), 'a')", nullptr},
      {"(True, 'a')", "(1, 'a')"},
      {"(1, (2, (False,)))", "(1, (2, (0,)))"},
      {"(Point(True, 2),)", "((1, 2),)"},
  };
  for (auto& c : cases) {
    Obj obj = eval(c.obj);
    PyObject* out = nullptr;
    // Returns 0 and leaves out null when there is nothing to replace, or 1 with a new tuple. A
    // bool at any depth shown forces a rebuild: (1, (2, (False,))) becomes (1, (2, (0,))).
    int rc = _vko::tuple_with_bools_as_ints(obj.get(), &out);
    // Owns the new tuple for the rest of the iteration, so out stays valid below without a manual
    // release.
    Obj rebuilt(out);
    if (c.want == nullptr) {
      EXPECT_EQ(rc, 0) << c.obj;
      EXPECT_EQ(out, nullptr);
      continue;
    }
    ASSERT_EQ(rc, 1) << c.obj;
    Obj want = eval(c.want);
    EXPECT_TRUE(Py_IS_TYPE(out, &PyTuple_Type));
    // Python treats True and 1 as equal, so this comparison would pass even if a bool had
    // survived. The loop that follows checks the item types for that reason.
    EXPECT_EQ(PyObject_RichCompareBool(out, want.get(), Py_EQ), 1) << c.obj;
    // No bool survives at the top level.
    for (Py_ssize_t i = 0; i < PyTuple_Size(out); ++i) {
      EXPECT_FALSE(Py_IS_TYPE(PyTuple_GetItem(out, i), &PyBool_Type));
    }
  }
}

TEST(NodeKeyHelpers, WriteIntDecimalCoversTheWholeRange) {
  _vko::InlineKeyBuffer buf;
  EXPECT_EQ(_vko::write_int_decimal(buf, 0), "0");
  // The smallest value has no positive counterpart in 64 bits, so a plain negation before writing
  // the digits would overflow.
  EXPECT_EQ(_vko::write_int_decimal(buf, INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(_vko::write_int_decimal(buf, INT64_MAX), "9223372036854775807");
  // The buffer is reused for three writes and must show only the last one, with no leftover from
  // the 20 characters before it.
  EXPECT_EQ(buf.view(), "9223372036854775807");
  EXPECT_EQ(_vko::owned_canonical_str_key("h\xc3\xa9"), "str:3:h\xc3\xa9");
}

// The wanted message comes from a real dict lookup in the same interpreter, so the wording is not
// fixed here. (1, []) shows that a tuple is only as hashable as its items.
TEST(NodeKeyHashability, DictLookupErrorsAreReproduced) {
  vko_test::exec(R"(
class HashRaises:
    def __hash__(self): raise KeyError('nope')
def lookup_error(k):
    try:
        {}.get(k)
    except Exception as e:
        return type(e).__name__ + ': ' + str(e)
)");
  for (const char* expr : {"[]", "{}", "set()", "HashRaises()", "(1, [])"}) {
    Obj obj = eval(expr);
    Obj want = eval(std::string("lookup_error(") + expr + ")");
    // Both functions leave the Python exception set. Each is read and cleared in turn, so the
    // second check cannot pass on the first one's error.
    EXPECT_FALSE(_vko::hash_key_as_dict_would(obj.get()).has_value()) << expr;
    EXPECT_EQ(vko_test::take_error(), vko_test::text_of(want.get())) << expr;
    EXPECT_FALSE(_vko::require_hashable_node_key(obj.get())) << expr;
    EXPECT_EQ(vko_test::take_error(), vko_test::text_of(want.get())) << expr;
  }
  for (const char* expr : {"1", "True", "1.5", "'a'", "None", "(1, 'a')", "frozenset()"}) {
    Obj obj = eval(expr);
    // String hashes are normally randomized per process, so the expected value has to be computed
    // at run time.
    Obj h = eval(std::string("hash(") + expr + ")");
    auto got = _vko::hash_key_as_dict_would(obj.get());
    ASSERT_TRUE(got.has_value()) << expr;
    EXPECT_EQ(*got, PyLong_AsLongLong(h.get()));
    EXPECT_TRUE(_vko::require_hashable_node_key(obj.get()));
  }
}

}  // namespace
