// The submodule `cgse`: the tie-break policy registry of the reference
// algorithms and the collection of complexity witnesses.
#include <string>

#include "python/binding/class.hpp"
#include "python/binding/function.hpp"
#include "python/binding/text.hpp"
#include "python/cgse/siphash.hpp"
#include "python/lib/registry.hpp"
#include "runtime/cgse/tie_break.hpp"
#include "runtime/cgse/witness.hpp"

namespace _vko::cgse {

namespace {

using py::Error;
using py::Owned;
using vko_cgse::TieBreakPolicy;
using Kind = vko_cgse::TieBreakPolicy::Kind;

// Turns C++ text into an owned Python str for the getters, reprs and dict entries below. A null
// from the conversion is passed on as a raised Python error, so callers need only VKO_TRY or a
// plain return.
py::PyResult text(std::string_view t) {
  Owned s = py::text_to_str(t);
  if (!s) return Error::raised();
  return s;
}

// The Python face of a tie-break policy, held by value. The functions registered in describe build
// or read a policy and none writes to it; hash and richcompare depend on that, since an object
// used as a dict key must not change its hash.
struct PyTieBreakPolicy {
  TieBreakPolicy policy;

  static py::PyResult make(TieBreakPolicy p);

  // One instance per Kind gives each factory its own function address, which static_method takes
  // as a template argument. The call's arguments are not read.
  template <Kind K>
  static py::PyResult construct(py::Args&) {
    return make(TieBreakPolicy(K));
  }
  // Unlike the Kind factories, this one carries a payload: the seed must convert to an unsigned
  // 64-bit integer, and a failed conversion returns before a policy is built. The seed later takes
  // part in hash.
  static py::PyResult construct_hash(py::Args& a) {
    VKO_TRY(std::uint64_t seed, a.get<py::U64>(0));
    return make(TieBreakPolicy::deterministic_hash(seed));
  }

  static py::PyResult id(py::Self<PyTieBreakPolicy> self, py::Args&) {
    return text(self->policy.id());
  }
  static py::PyResult repr(py::Self<PyTieBreakPolicy> self) {
    return text("TieBreakPolicy." + std::string(self->policy.id()));
  }
  // SipHash-1-3 with a zero key over the variant index (8 bytes, little
  // endian), followed by the seed for deterministic_hash.
  static py::Result<Py_hash_t> hash(py::Self<PyTieBreakPolicy> self) {
    // Room for both the index and the seed. Without a seed the last eight bytes stay unset, so the
    // hash call must be given len and not the array's size.
    unsigned char msg[16];
    std::size_t len = 8;
    std::uint64_t index = self->policy.index();
    // Shifting, rather than copying memory, gives the same bytes on a host of either byte order:
    // an index of 3 becomes 03 followed by seven zero bytes.
    for (int i = 0; i < 8; ++i) msg[i] = static_cast<unsigned char>(index >> (8 * i));
    if (auto seed = self->policy.seed()) {
      // A seed of 258 (0x102) is stored from msg[8] on as 02 01 and six zero bytes. Python
      // requires equal objects to hash alike, so whatever goes into this message must agree with
      // what richcompare treats as equal.
      for (int i = 0; i < 8; ++i) msg[8 + i] = static_cast<unsigned char>(*seed >> (8 * i));
      len = 16;
    }
    auto h = static_cast<Py_hash_t>(siphash13(0, 0, msg, len));
    // CPython reserves -1 as the error return of a hash slot, so a digest that casts to -1 is
    // reported as -2.
    return h == -1 ? Py_hash_t(-2) : h;
  }
  static py::PyResult richcompare(py::Self<PyTieBreakPolicy> self, py::Borrowed other, int op);

  static void describe(py::ClassBuilder<PyTieBreakPolicy>& c) {
    c.name("cgse.TieBreakPolicy")
        .static_method<&construct<Kind::lex_min>>(
            "lex_min()", "Lexicographically smallest node/edge label wins.")
        .static_method<&construct<Kind::lex_max>>(
            "lex_max()", "Lexicographically largest node/edge label wins.")
        .static_method<&construct<Kind::insertion_order>>(
            "insertion_order()", "First-inserted candidate wins (adjacency-list order).")
        .static_method<&construct<Kind::reverse_insertion_order>>(
            "reverse_insertion_order()",
            "Last-inserted candidate wins (reverse adjacency-list order).")
        .static_method<&construct<Kind::weight_then_lex>>(
            "weight_then_lex()", "Primary: weight ascending; secondary: lex-min label.")
        .static_method<&construct<Kind::weight_then_insertion_order>>(
            "weight_then_insertion_order()",
            "Primary: weight ascending; secondary: insertion order (FIFO).")
        .static_method<&construct<Kind::lex_then_weight>>(
            "lex_then_weight()", "Primary: lex-min label; secondary: weight ascending.")
        .static_method<&construct_hash>("deterministic_hash(seed)",
                                        "Deterministic hash of (seed, label).")
        .static_method<&construct<Kind::degree_min_then_lex>>(
            "degree_min_then_lex()", "Minimum-degree node wins; ties broken by lex-min label.")
        .static_method<&construct<Kind::degree_max_then_lex>>(
            "degree_max_then_lex()", "Maximum-degree node wins; ties broken by lex-min label.")
        .static_method<&construct<Kind::dfs_preorder>>("dfs_preorder()",
                                                       "DFS pre-order traversal order.")
        .static_method<&construct<Kind::bfs_level_lex>>("bfs_level_lex()",
                                                        "BFS level order, within-level lex-min.")
        .static_method<&construct<Kind::edge_key_lex>>(
            "edge_key_lex()", "Edge key lex-min (for multigraph algorithms).")
        .method<&PyTieBreakPolicy::id>("id($self)", "Short stable identifier string.")
        .repr<&PyTieBreakPolicy::repr>()
        .hash<&PyTieBreakPolicy::hash>()
        .richcompare<&PyTieBreakPolicy::richcompare>();
  }
};

py::PyResult PyTieBreakPolicy::make(TieBreakPolicy p) {
  return py::Class<PyTieBreakPolicy>::create(PyTieBreakPolicy{p});
}

// Only equality is decided here. Ordering operators and foreign types answer NotImplemented, which
// lets Python try the other operand and then apply its own fallback.
py::PyResult PyTieBreakPolicy::richcompare(py::Self<PyTieBreakPolicy> self, py::Borrowed other,
                                           int op) {
  if (op == Py_NE) {
    // Inequality asks Python for the full == and negates it, so the other operand's reflected
    // __eq__ is heard too. Comparing a policy with the int 3 gets NotImplemented from both sides,
    // falls back to identity, and != is True. The nested call passes Py_EQ, so it does not come
    // back to this branch.
    Owned eq = Owned::steal(PyObject_RichCompare(self.object(), other.get(), Py_EQ));
    if (!eq) return Error::raised();
    int truth = PyObject_IsTrue(eq.get());
    if (truth < 0) return Error::raised();
    return py::boolean(truth == 0);
  }
  if (op != Py_EQ || !py::Class<PyTieBreakPolicy>::check(other.get())) {
    return Owned::borrow(Py_NotImplemented);
  }
  // Read the other side without a borrow of its own: the value never
  // changes after construction.
  const TieBreakPolicy& theirs = py::value_of<PyTieBreakPolicy>(other.get()).policy;
  return py::boolean(self->policy == theirs);
}

// Owns one witness that collect_witnesses moved out of the ledger, so it stays readable after
// later collections clear the ledger. The getters convert a field on each read.
struct PyComplexityWitness {
  vko_cgse::ComplexityWitness witness;

  using S = py::Self<PyComplexityWitness>;
  static py::PyResult n(S self) { return py::take(PyLong_FromUnsignedLongLong(self->witness.n)); }
  static py::PyResult m(S self) { return py::take(PyLong_FromUnsignedLongLong(self->witness.m)); }
  static py::PyResult dominant_term(S self) { return text(self->witness.dominant_term); }
  static py::PyResult observed_count(S self) {
    return py::take(PyLong_FromUnsignedLongLong(self->witness.observed_count));
  }
  // Wraps the policy anew on each read; compare the results with ==, not by identity.
  static py::PyResult policy(S self) { return PyTieBreakPolicy::make(self->witness.policy); }
  // Tests whether a seed is present, not its value, so a seed of 0 reads as 0 and a missing one as
  // None.
  static py::PyResult seed(S self) {
    if (!self->witness.seed) return py::none();
    return py::take(PyLong_FromUnsignedLongLong(*self->witness.seed));
  }
  // Writes the high half of each byte first, so 0xa3 becomes "a3". The caller must keep bytes
  // within the hash's length, as nothing here checks it.
  static std::string hex(const vko_cgse::DecisionPathHash& h, std::size_t bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    for (std::size_t i = 0; i < bytes; ++i) {
      out.push_back(kDigits[h[i] >> 4]);
      out.push_back(kDigits[h[i] & 0xf]);
    }
    return out;
  }
  static py::PyResult decision_path_hash(S self) {
    return text(hex(self->witness.decision_path_hash, 32));
  }
  // Shows the first 4 hash bytes as 8 digits and leaves out dominant_term and seed, so unequal
  // witnesses can print alike.
  static py::PyResult repr(S self) {
    const auto& w = self->witness;
    std::string out = "ComplexityWitness(n=" + std::to_string(w.n) + ", m=" + std::to_string(w.m) +
                      ", policy=" + std::string(w.policy.id()) +
                      ", observed_count=" + std::to_string(w.observed_count) +
                      ", hash=" + hex(w.decision_path_hash, 4) + "...)";
    return text(out);
  }

  static void describe(py::ClassBuilder<PyComplexityWitness>& c) {
    c.name("cgse.ComplexityWitness")
        .getter<&n>("n")
        .getter<&m>("m")
        .getter<&dominant_term>("dominant_term")
        .getter<&observed_count>("observed_count")
        .getter<&policy>("policy")
        .getter<&seed>("seed")
        .getter<&decision_path_hash>("decision_path_hash")
        .repr<&repr>();
  }
};

// An unknown id answers None instead of raising; an argument that is not a str fails in the
// conversion above the lookup.
py::PyResult algorithm_policy(py::Args& a) {
  VKO_TRY(std::string_view id, a.get<py::Str>(0));
  auto algorithm = vko_cgse::ReferenceAlgorithm::from_algorithm_id(id);
  if (!algorithm) return py::none();
  return PyTieBreakPolicy::make(algorithm->policy_row().policy);
}

// Builds new dicts on each call, so a caller may edit the result without touching the registry.
// Rows go in by algorithm name in registry order; a repeated name would replace the earlier row's
// value.
py::PyResult policy_registry(py::Args&) {
  Owned outer = Owned::steal(PyDict_New());
  if (!outer) return Error::raised();
  for (const auto& row : vko_cgse::v1_policy_registry()) {
    Owned inner = Owned::steal(PyDict_New());
    if (!inner) return Error::raised();
    VKO_TRY(Owned family, text(row.family));
    VKO_TRY(Owned policy, text(row.policy.id()));
    VKO_TRY(Owned complexity, text(row.dominant_complexity));
    VKO_CHECK(py::check(PyDict_SetItemString(inner.get(), "family", family.get())));
    VKO_CHECK(py::check(PyDict_SetItemString(inner.get(), "policy", policy.get())));
    VKO_CHECK(
        py::check(PyDict_SetItemString(inner.get(), "dominant_complexity", complexity.get())));
    VKO_TRY(Owned key, text(row.algorithm));
    VKO_CHECK(py::check(PyDict_SetItem(outer.get(), key.get(), inner.get())));
  }
  return outer;
}

py::PyResult reference_algorithms(py::Args&) {
  Owned list = Owned::steal(PyList_New(0));
  if (!list) return Error::raised();
  for (auto algorithm : vko_cgse::ReferenceAlgorithm::all()) {
    VKO_TRY(Owned id, text(algorithm.algorithm_id()));
    VKO_CHECK(py::check(PyList_Append(list.get(), id.get())));
  }
  return list;
}

// Calls func without arguments and answers the pair (its result, list of witnesses). If f, run
// under an outer call, itself calls collect_witnesses(g), the inner call answers (result of g, [])
// and g's witnesses appear in the outer list.
py::PyResult collect_witnesses(py::Args& a) {
  PyObject* func = a[0].get();
  if (vko_cgse::witness_collection_active()) {
    // Nested: the witnesses stay in the ledger for the outermost call.
    VKO_TRY(Owned result, py::take(PyObject_CallNoArgs(func)));
    Owned empty = Owned::steal(PyList_New(0));
    if (!empty) return Error::raised();
    return py::take(PyTuple_Pack(2, result.get(), empty.get()));
  }
  vko_cgse::set_witness_collection_active(true);
  // Must come before the call, or entries left in the ledger would be counted as this call's
  // witnesses.
  vko_cgse::clear_witness_ledger();
  Owned result = Owned::steal(PyObject_CallNoArgs(func));
  // The ledger is emptied and the flag reset before the result is checked. Returning first when
  // func raises would leave collection active, and every later call would take the nested branch
  // and answer an empty list.
  std::vector<vko_cgse::ComplexityWitness> taken = vko_cgse::take_witnesses();
  vko_cgse::set_witness_collection_active(false);
  if (!result) return Error::raised();
  Owned list = Owned::steal(PyList_New(0));
  if (!list) return Error::raised();
  for (auto& w : taken) {
    // The witness is moved, not copied, into its Python object; taken is not read again
    // afterwards.
    VKO_TRY(Owned obj, py::Class<PyComplexityWitness>::create(PyComplexityWitness{std::move(w)}));
    VKO_CHECK(py::check(PyList_Append(list.get(), obj.get())));
  }
  return py::take(PyTuple_Pack(2, result.get(), list.get()));
}

}  // namespace

py::Status register_module(PyObject* parent) {
  // A bare name, not entered in sys.modules: reachable only as the parent's attribute.
  Owned sub = Owned::steal(PyModule_New("cgse"));
  if (!sub) return Error::raised();
  // The submodule is filled before it is attached, so a failure here leaves the parent without a
  // half-built attribute.
  VKO_CHECK(py::add_entries(
      sub.get(),
      {
          py::cls<PyTieBreakPolicy>("TieBreakPolicy"),
          py::cls<PyComplexityWitness>("ComplexityWitness"),
          py::fn<&algorithm_policy>("algorithm_policy(algorithm)",
                                    "Get the canonical policy for a reference algorithm."),
          py::fn<&policy_registry>("policy_registry()", "Get the full V1 policy registry as a dict."),
          py::fn<&reference_algorithms>("reference_algorithms()",
                                        "List all reference algorithm IDs."),
          py::fn<&collect_witnesses>("collect_witnesses(func)"),
      }));
  // Added under the last dotted component of its name.
  const char* full = PyModule_GetName(sub.get());
  if (!full) return Error::raised();
  std::string name(full);
  // With no dot, rfind gives npos and adding 1 wraps to 0, so "cgse" is kept whole; "a.cgse" would
  // give "cgse". The temporary string lives until the call ends, which keeps the pointer valid for
  // it.
  return py::add_name(parent, name.substr(name.rfind('.') + 1).c_str(), sub.get());
}

}  // namespace _vko::cgse
