// Edge-key lookup strings and the KeyError builder.
#include "python/lib/edge_key.hpp"

#include "py_fixture.hpp"

namespace {

using vko_test::eval;
using vko_test::Obj;

struct LookupCase {
  const char* obj;
  const char* want;
};

std::ostream& operator<<(std::ostream& os, const LookupCase& c) { return os << c.obj; }

class EdgeKeyEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    // EkIndex offers only __index__, and EkBigFloat converts to float but raises from __int__, so
    // each reaches a different numeric conversion. EkBadRepr fails as soon as its text is needed.
    vko_test::exec(R"(
import collections
EkPoint = collections.namedtuple('EkPoint', 'x y')
class EkIndex:
    def __index__(self): return 5
class EkFloat(float):
    pass
class EkBigFloat:
    def __float__(self): return 2.0**70
    def __eq__(self, o): return isinstance(o, float) and o == 2.0**70
    __hash__ = object.__hash__
    def __int__(self): raise ValueError('no int')
class EkBadRepr:
    def __repr__(self): raise RuntimeError('boom')
)");
  }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new EdgeKeyEnv);

class EdgeKeyLookup : public ::testing::TestWithParam<LookupCase> {};

// Numbers equal to an integer share its string, so True, 1.0 and EkFloat(3.0) give int:1, int:1
// and int:3. A bool inside a tuple is rewritten as a number, which makes EkPoint(True, 2) print as
// a plain (1, 2), while EkPoint(1, 2) keeps its own repr. A lone surrogate has no UTF-8 form, so
// that string appears as its repr.
const LookupCase kLookupCases[] = {
    {"'a'", "str:a"},
    {"''", "str:"},
    {"'1'", "str:1"},
    {"'\u00e9'", "str:\u00e9"},
    {"0", "int:0"},
    {"7", "int:7"},
    {"-1", "int:-1"},
    {"True", "int:1"},
    {"False", "int:0"},
    {"2**70", "int:1180591620717411303424"},
    {"-2**63", "int:-9223372036854775808"},
    {"1.0", "int:1"},
    {"-0.0", "int:0"},
    {"0.5", "float:0.5"},
    {"1e-05", "float:1e-5"},
    {"1.5e-07", "float:1.5e-7"},
    {"0.0001", "float:0.0001"},
    {"-2.25", "float:-2.25"},
    {"123456.789", "float:123456.789"},
    {"float('nan')", "float:NaN"},
    {"float('inf')", "float:inf"},
    {"float('-inf')", "float:-inf"},
    {"2.0**63", "int:9223372036854775808"},
    {"EkFloat(2.5)", "float:2.5"},
    {"EkFloat(3.0)", "int:3"},
    {"EkBigFloat()", "float:1.1805916207174113e21"},
    {"(1, 2)", "tuple:(1, 2)"},
    {"(True, 2)", "tuple:(1, 2)"},
    {"((False,), 'a')", "tuple:((0,), 'a')"},
    {"EkPoint(True, 2)", "EkPoint:(1, 2)"},
    {"EkPoint(1, 2)", "EkPoint:EkPoint(x=1, y=2)"},
    {"None", "NoneType:None"},
    {"b'ab'", "bytes:b'ab'"},
    {"frozenset({1})", "frozenset:frozenset({1})"},
    {"EkIndex()", "int:5"},
    {"EkFloat('nan')", "EkFloat:nan"},
    {"'a\\ud800'", "str:'a\\ud800'"},
};

INSTANTIATE_TEST_SUITE_P(Table, EdgeKeyLookup, ::testing::ValuesIn(kLookupCases));

TEST_P(EdgeKeyLookup, LookupStringMatches) {
  Obj obj = eval(GetParam().obj);
  ASSERT_TRUE(obj);
  auto got = _vko::edge_key_lookup_string(obj.get());
  ASSERT_TRUE(got.has_value()) << vko_test::take_error();
  EXPECT_EQ(*got, GetParam().want);
  // Some cases raise internally, such as EkBigFloat's __int__, and that exception must not stay
  // pending after a successful lookup.
  EXPECT_FALSE(PyErr_Occurred());
}

TEST(EdgeKeyLookupErrors, ReprAndIntDecimalErrorsPropagate) {
  for (const char* expr : {"EkBadRepr()", "(EkBadRepr(), True)"}) {
    Obj obj = eval(expr);
    EXPECT_FALSE(_vko::edge_key_lookup_string(obj.get()).has_value());
    EXPECT_EQ(vko_test::take_error(), "RuntimeError: boom") << expr;
  }
  // This integer has 5001 digits, over CPython's default limit of 4300 for conversion to decimal
  // text, so the ValueError comes from Python itself.
  Obj huge = eval("10**5000");
  EXPECT_FALSE(_vko::edge_key_lookup_string(huge.get()).has_value());
  EXPECT_EQ(vko_test::take_error().rfind("ValueError", 0), 0u);
}

// Fixed notation still holds at 1e15 and gives way to an exponent at 1e16; on the small side
// 9.999e-5 already uses one. Exponents carry no plus sign or padding zero.
TEST(EdgeKeyLookupFloatText, LayoutAcrossMagnitudes) {
  struct {
    double x;
    const char* want;
  } cases[] = {
      {0.0, "0.0"},       {1e15, "1000000000000000.0"}, {1e16, "1e16"},
      {1e20, "1e20"},     {-1.5e300, "-1.5e300"},       {9.999e-5, "9.999e-5"},
      {5e-324, "5e-324"}, {0.1, "0.1"},                 {100.25, "100.25"},
  };
  for (auto& c : cases) EXPECT_EQ(_vko::lookup_float_text(c.x), c.want);
}

TEST(MissingKeyError, CarriesTheVeryObject) {
  // Python unpacks a tuple given as an exception value into constructor arguments, so a bare (1,
  // 2) would give two args and () none. None would also give none. The single-argument check below
  // catches a key that was not wrapped.
  for (const char* expr : {"'n'", "(1, 2)", "()", "[1]", "None"}) {
    Obj key = eval(expr);
    py::Error err = _vko::missing_key_error(key.get());
    EXPECT_TRUE(err.matches(PyExc_KeyError));
    ASSERT_TRUE(PyErr_ExceptionMatches(PyExc_KeyError));
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    // A fetched value may not be an exception instance yet, so it is normalised before args is
    // read.
    PyErr_NormalizeException(&type, &value, &tb);
    Obj t(type), v(value), b(tb);
    Obj args(PyObject_GetAttrString(v.get(), "args"));
    ASSERT_EQ(PyTuple_Size(args.get()), 1);
    // Pointers are compared, so an equal copy of the key would fail.
    EXPECT_EQ(PyTuple_GetItem(args.get(), 0), key.get()) << expr;
  }
}

}  // namespace
