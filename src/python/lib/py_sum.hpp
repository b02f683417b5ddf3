// The arithmetic of the interpreter's builtins.sum over int and float values,
// reproduced without creating Python objects.
//
// sum() starts from the int 0 and adds ints exactly while every value is an
// int. The first float is added to that int prefix by one plain float addition
// (int + float converts the int, correctly rounded). Later values depend on the
// running interpreter: before CPython 3.12 each float is added plainly; from
// 3.12 on floats go through Neumaier's compensated summation and the
// compensation is added once at the end (unless it is zero or not finite).
// Ints that follow a float are added plainly before 3.12; from 3.12 on their
// treatment has changed between releases, so this emulation refuses them
// there and the caller falls back to the interpreter.
//
// Every refusal (an int beyond 2^53 that would have to become a float, a
// 128-bit overflow, an int after a float under compensation) makes `ok()`
// false; the caller then answers "not served".
#pragma once

#include <Python.h>

#include <cmath>
#include <cstdint>

namespace _vko {

class PySum {
 public:
  using Int = __int128;
  static constexpr Int kExactFloatLimit = Int(1) << 53;

  // Whether the running interpreter compensates float sums.
  static bool interpreter_compensates() noexcept {
    static const bool value = Py_Version >= 0x030C0000;
    return value;
  }

  PySum() noexcept : compensated_(interpreter_compensates()) {}
  explicit PySum(bool compensated) noexcept : compensated_(compensated) {}
  bool compensated() const noexcept { return compensated_; }

  bool ok() const noexcept { return ok_; }
  bool is_float() const noexcept { return float_mode_; }

  void add_int(Int v) noexcept {
    if (!ok_) return;
    if (!float_mode_) {
      if (__builtin_add_overflow(total_, v, &total_)) ok_ = false;
      return;
    }
    if (compensated_ || !exact_as_float(v)) {
      ok_ = false;
      return;
    }
    hi_ += static_cast<double>(v);
  }

  void add_float(double x) noexcept {
    if (!ok_) return;
    if (!float_mode_) {
      if (!exact_as_float(total_)) {
        ok_ = false;
        return;
      }
      hi_ = static_cast<double>(total_) + x;
      lo_ = 0.0;
      float_mode_ = true;
      return;
    }
    if (!compensated_) {
      hi_ += x;
      return;
    }
    const double t = hi_ + x;
    if (std::fabs(hi_) >= std::fabs(x))
      lo_ += (hi_ - t) + x;
    else
      lo_ += (x - t) + hi_;
    hi_ = t;
  }

  // Results (valid while ok()).
  Int int_total() const noexcept { return total_; }
  double float_total() const noexcept {
    double r = hi_;
    if (lo_ != 0.0 && std::isfinite(lo_)) r += lo_;
    return r;
  }

  static bool exact_as_float(Int v) noexcept { return v >= -kExactFloatLimit && v <= kExactFloatLimit; }

 private:
  Int total_ = 0;
  double hi_ = 0.0;
  double lo_ = 0.0;
  bool float_mode_ = false;
  bool ok_ = true;
  bool compensated_;
};

// An int or float value as Python arithmetic sees it.
struct PyNumber {
  bool is_float = false;
  PySum::Int i = 0;
  double f = 0.0;
};

// `a + b` with Python's rules for int and float operands; nothing when an int
// would have to become a float beyond 2^53 or the int sum overflows.
inline bool py_number_add(PyNumber& a, const PyNumber& b) noexcept {
  if (!a.is_float && !b.is_float) return !__builtin_add_overflow(a.i, b.i, &a.i);
  const auto as_float = [](const PyNumber& n, double& out) {
    if (n.is_float) {
      out = n.f;
      return true;
    }
    if (!PySum::exact_as_float(n.i)) return false;
    out = static_cast<double>(n.i);
    return true;
  };
  double x = 0.0, y = 0.0;
  if (!as_float(a, x) || !as_float(b, y)) return false;
  a.is_float = true;
  a.f = x + y;
  return true;
}

inline PyNumber result_of(const PySum& s) noexcept {
  PyNumber n;
  n.is_float = s.is_float();
  if (n.is_float)
    n.f = s.float_total();
  else
    n.i = s.int_total();
  return n;
}

}  // namespace _vko
