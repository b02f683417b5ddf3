// The sum() emulation of the weighted degree and size natives, in both of the
// interpreter's float summation styles, and against the running interpreter.
#include "python/lib/py_sum.hpp"

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "py_fixture.hpp"

namespace {

using _vko::PySum;

// The explicit length keeps embedded NUL characters. A failed conversion gives "" and leaves the
// Python exception pending.
std::string utf8(PyObject* s) {
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(s, &n);
  return p ? std::string(p, static_cast<std::size_t>(n)) : std::string();
}
using Value = std::variant<long long, double>;

// Feeds the values in order, which matters: an int before the first float and one after it are
// treated differently.
PySum run(const std::vector<Value>& values, bool compensated) {
  PySum s(compensated);
  for (const Value& v : values) {
    if (const long long* i = std::get_if<long long>(&v))
      s.add_int(*i);
    else
      s.add_float(std::get<double>(v));
  }
  return s;
}

// Builds a Python list with floats in hexadecimal, so the interpreter sums exactly the same
// doubles, the sign of -0.0 included; a decimal form could round.
std::string literal(const std::vector<Value>& values) {
  std::string out = "[";
  for (const Value& v : values) {
    if (const long long* i = std::get_if<long long>(&v))
      out += std::to_string(*i);
    else
      out += "float.fromhex('" + std::string([](double d) {
               char buf[64];
               std::snprintf(buf, sizeof buf, "%a", d);
               return std::string(buf);
             }(std::get<double>(v))) + "')";
    out += ", ";
  }
  return out + "]";
}

// For an all-int case is_float is false and the two float results are never read.
struct Case {
  const char* name;
  std::vector<Value> values;
  bool is_float;
  double plain;        // float result without compensation
  double compensated;  // float result with compensation
};

// Near 1.0 a step is about 2.2e-16, so one 1e-16 is lost. After an int prefix the first tiny float
// is added before compensation starts, leaving only 1e-16 to restore: still 1.0. Starting with a
// float keeps both, and 2e-16 rounds up to the next double. At 1e16 the step is 2, so each plain
// +1 vanishes while compensation returns 2. The infinity row requires that correction terms do not
// turn an overflowed total into NaN.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"ints", {1LL, 2LL, 3LL}, false, 0, 0},
      {"int prefix then tiny floats", {1LL, 1e-16, 1e-16}, true, 1.0, 1.0},
      {"float first", {1.0, 1e-16, 1e-16}, true, 1.0, 1.0000000000000002},
      {"large and small", {1e16, 1.0, 1.0}, true, 1e16, 1e16 + 2},
      {"tenths", {0.1, 0.2, 0.3}, true, 0.1 + 0.2 + 0.3, 0.6},
      {"negative zero", {-0.0}, true, 0.0, 0.0},
      {"infinity", {1e308, 1e308, 1.0}, true, INFINITY, INFINITY},
  };
  return table;
}

TEST(PySum, BothStyles) {
  for (const Case& c : cases()) {
    for (bool comp : {false, true}) {
      PySum s = run(c.values, comp);
      ASSERT_TRUE(s.ok()) << c.name;
      EXPECT_EQ(s.is_float(), c.is_float) << c.name;
      if (!c.is_float) continue;
      const double want = comp ? c.compensated : c.plain;
      EXPECT_EQ(s.float_total(), want) << c.name << (comp ? " compensated" : " plain");
      // -0.0 == 0.0 holds, so only the sign bit shows that summing from int 0 turns -0.0 into 0.0.
      EXPECT_EQ(std::signbit(s.float_total()), std::signbit(want)) << c.name;
    }
  }
}

TEST(PySum, MatchesTheRunningInterpreter) {
  for (const Case& c : cases()) {
    // The style must match the running interpreter, since "tenths" differs between them.
    PySum s = run(c.values, PySum::interpreter_compensates());
    vko_test::Obj got = vko_test::eval("repr(sum(" + literal(c.values) + "))");
    ASSERT_TRUE(got) << c.name;
    std::string mine;
    if (s.is_float()) {
      vko_test::Obj f(PyFloat_FromDouble(s.float_total()));
      vko_test::Obj r(PyObject_Repr(f.get()));
      mine = utf8(r.get());
    } else {
      mine = std::to_string(static_cast<long long>(s.int_total()));
    }
    // A float's repr round-trips, so equal text means equal doubles, and it also tells 6 from 6.0.
    EXPECT_EQ(mine, utf8(got.get())) << c.name;
  }
}

TEST(PySum, Refusals) {
  PySum big(false);
  // 2^53 + 1 has no exact double, so going on to a float is refused.
  big.add_int((PySum::Int(1) << 53) + 1);
  big.add_float(0.5);
  EXPECT_FALSE(big.ok());
  PySum overflow(false);
  // This is 2^127 - 1, the largest signed 128-bit value; one more overflows.
  overflow.add_int(~(PySum::Int(1) << 127));
  overflow.add_int(1);
  EXPECT_FALSE(overflow.ok());
  PySum late_int(true);
  late_int.add_float(0.5);
  late_int.add_int(1);
  EXPECT_FALSE(late_int.ok());  // ints after a float differ between compensating releases
  PySum plain_late(false);
  plain_late.add_float(0.5);
  plain_late.add_int(1);
  ASSERT_TRUE(plain_late.ok());
  EXPECT_EQ(plain_late.float_total(), 1.5);
}

TEST(PySum, PythonAddition) {
  _vko::PyNumber a;
  a.i = 3;
  _vko::PyNumber b;
  b.is_float = true;
  b.f = 0.5;
  ASSERT_TRUE(_vko::py_number_add(a, b));
  EXPECT_TRUE(a.is_float);
  EXPECT_EQ(a.f, 3.5);
  // Refused although 2^60 itself is exact as a double.
  _vko::PyNumber huge;
  huge.i = (PySum::Int(1) << 60);
  EXPECT_FALSE(_vko::py_number_add(huge, b));
}

}  // namespace
