// DisplayMap, the node display objects by canonical key: seeded random
// operations against an ordered list of (key, object) pairs, with objects
// whose key reads back from them (ints, strs) and objects whose key is kept
// as text (floats, bools, tuples, ints past 64 bits, keys that are not the
// object's own).
#include "python/classes/display_map.hpp"

#include <algorithm>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "py_fixture.hpp"
#include "python/lib/node_key.hpp"

namespace {

using vko_test::eval;
using vko_test::Obj;

struct Model {
  std::vector<std::pair<std::string, PyObject*>> entries;

  std::ptrdiff_t find(const std::string& key) const {
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].first == key) return static_cast<std::ptrdiff_t>(i);
    return -1;
  }
};

// Every entry in order, each found by its key; absent keys are not found.
void expect_same(const _vko::DisplayMap& m, const Model& model, const std::vector<std::string>& keys) {
  ASSERT_EQ(m.size(), model.entries.size());
  std::size_t i = 0;
  for (const auto& [key, obj] : m) {
    ASSERT_EQ(std::string(key), model.entries[i].first) << i;
    ASSERT_EQ(obj.get(), model.entries[i].second) << i;
    ASSERT_TRUE(m.key_at_is(i, model.entries[i].first));
    ++i;
  }
  for (const std::string& key : keys) {
    const std::ptrdiff_t at = model.find(key);
    auto it = m.find(key);
    if (at < 0) {
      EXPECT_TRUE(it == m.end()) << key;
      EXPECT_EQ(m.get(key), nullptr) << key;
    } else {
      ASSERT_FALSE(it == m.end()) << key;
      EXPECT_EQ(it.pos(), static_cast<std::size_t>(at)) << key;
      EXPECT_EQ(it->second.get(), model.entries[at].second) << key;
      EXPECT_EQ(it->key(), key);
    }
  }
}

TEST(DisplayMap, MatchesAnOrderedListThroughEveryChange) {
  Obj pool(eval(
      "[0, 1, -1, 7, 2**63 - 1, -2**63, 2**63, -2**70, 'a', '', 'n12', 'é✓', 'x' * 200, "
      "3.0, 2.5, True, False, (1, 2), ('a', 1), None, 1.0, -0.0]"));
  ASSERT_TRUE(pool);
  const Py_ssize_t n = PyList_Size(pool.get());
  std::vector<std::string> own_keys;
  for (Py_ssize_t i = 0; i < n; ++i) {
    auto key = _vko::node_key_to_string(PyList_GetItem(pool.get(), i));
    ASSERT_TRUE(key);
    own_keys.push_back(*key);
  }
  std::vector<std::string> keys = own_keys;
  for (const char* extra : {"str:1:b", "42", "str:3:abc", "(1, 3)", "01", "-0", "+1", "-7 ", "str:01:a", "str:1:", "9223372036854775808"}) keys.emplace_back(extra);

  for (unsigned seed = 0; seed < 8; ++seed) {
    std::mt19937 rng(seed);
    _vko::DisplayMap m;
    Model model;
    for (int step = 0; step < 400; ++step) {
      const std::size_t pick = rng() % static_cast<std::size_t>(n);
      PyObject* obj = PyList_GetItem(pool.get(), static_cast<Py_ssize_t>(pick));
      // Mostly the object's own key; now and then any key (kept as text).
      const std::string key = rng() % 5 ? own_keys[pick] : keys[rng() % keys.size()];
      const std::ptrdiff_t at = model.find(key);
      switch (rng() % 6) {
        case 0:
        case 1: {
          auto [it, added] = m.emplace(key, py::Owned::borrow(obj));
          ASSERT_EQ(added, at < 0);
          if (added) model.entries.emplace_back(key, obj);
          break;
        }
        case 2: {
          auto [it, added] = m.insert_or_assign(key, py::Owned::borrow(obj));
          ASSERT_EQ(added, at < 0);
          if (added)
            model.entries.emplace_back(key, obj);
          else
            model.entries[at].second = obj;
          break;
        }
        case 3:
          ASSERT_EQ(m.unordered_erase(key), at < 0 ? 0u : 1u);
          if (at >= 0) {
            model.entries[at] = model.entries.back();
            model.entries.pop_back();
          }
          break;
        case 4:
          if (at >= 0) {
            m.erase(m.find(key));
            model.entries.erase(model.entries.begin() + at);
          }
          break;
        default:
          if (rng() % 20 == 0) {
            const char first = key.empty() ? 's' : key[0];
            std::vector<py::Owned> dropped;
            m.erase_keys_if([&](std::string_view k) { return !k.empty() && k[0] == first; }, dropped);
            const std::size_t erased =
                std::erase_if(model.entries, [&](const auto& e) { return !e.first.empty() && e.first[0] == first; });
            ASSERT_EQ(dropped.size(), erased);
          } else if (rng() % 20 == 0) {
            _vko::DisplayMap copy = m;
            m = std::move(copy);
          }
      }
      expect_same(m, model, keys);
      if (HasFailure()) return;
    }
    _vko::DisplayMap copy(m);
    expect_same(copy, model, keys);
    EXPECT_EQ(PyErr_Occurred(), nullptr);
  }
}

// A batch of new int keys appended at once, into an empty map and into one
// whose entries include a key kept as text: the batch lands after the
// entries in order, grows the table to several times its size in one step,
// and every entry is found and removed as if added one by one.
// Appends the objects of the list `items` as one batch by `append(map,
// keys, objects)`, into an empty map and after some entries, and checks the
// map against the model (with the keys `absent` not found), also after later
// changes.
template <class Append>
void check_batch(PyObject* items, const std::vector<std::string>& absent, Append&& append) {
  Obj before(eval("[3.0, 12, 'a']"));
  ASSERT_TRUE(before);
  for (const bool prefilled : {false, true}) {
    _vko::DisplayMap m;
    Model model;
    std::vector<std::string> keys;
    if (prefilled) {
      for (Py_ssize_t i = 0; i < PyList_Size(before.get()); ++i) {
        PyObject* o = PyList_GetItem(before.get(), i);
        const std::string key = *_vko::node_key_to_string(o);
        m.emplace(key, py::Owned::borrow(o));
        model.entries.emplace_back(key, o);
        keys.push_back(key);
      }
    }
    std::vector<std::string> batch;
    std::vector<py::Owned> objs;
    for (Py_ssize_t i = 0; i < PyList_Size(items); ++i) {
      PyObject* o = PyList_GetItem(items, i);
      batch.push_back(*_vko::node_key_to_string(o));
      objs.push_back(py::Owned::borrow(o));
      model.entries.emplace_back(batch.back(), o);
    }
    append(m, batch, objs);
    EXPECT_TRUE(std::all_of(objs.begin(), objs.end(), [](const py::Owned& o) { return !o; }));
    keys.insert(keys.end(), batch.begin(), batch.end());
    keys.insert(keys.end(), absent.begin(), absent.end());
    expect_same(m, model, keys);
    // The table (and the kept texts) stay whole through later changes.
    for (std::size_t i = 0; i < batch.size(); i += 7) {
      ASSERT_EQ(m.unordered_erase(batch[i]), 1u);
      const std::ptrdiff_t at = model.find(batch[i]);
      model.entries[at] = model.entries.back();
      model.entries.pop_back();
    }
    auto [it, added] = m.emplace(batch[1], py::Owned::borrow(Py_None));
    EXPECT_FALSE(added);
    expect_same(m, model, keys);
    EXPECT_EQ(PyErr_Occurred(), nullptr);
  }
}

TEST(DisplayMap, AppendsABatchOfAbsentKeysInOrder) {
  Obj ints(eval("[(i * 7919) % 100003 - 50000 for i in range(3000)] + [2**63 - 1, -2**63]"));
  ASSERT_TRUE(ints);
  check_batch(ints.get(), {"50001"}, [](_vko::DisplayMap& m, std::span<const std::string> keys,
                                        std::span<py::Owned> objs) { m.emplace_all_reading_back(keys, objs); });
}

// A batch whose objects need not give their keys back: ints and strs are
// read back, tuples and floats keep their keys as text (short and long).
TEST(DisplayMap, AppendsABatchOfMixedKeysInOrder) {
  Obj mixed(eval("[x for i in range(1000, 1600) for x in (i, (i, i + 1), (10**12 + i, 10**12 - i), 's%d' % i, i + 0.5)]"));
  ASSERT_TRUE(mixed);
  check_batch(mixed.get(), {"1600", "(1, 1)"},
              [](_vko::DisplayMap& m, std::span<const std::string> keys, std::span<py::Owned> objs) {
                const std::vector<std::string_view> views(keys.begin(), keys.end());
                m.emplace_all(views, objs);
              });
}

// Objects adopted with the position table made ahead on another thread from
// their keys' hashes: the same map as a batch of the keys gives, at sizes
// around the table's smallest and growing sizes, and whole through later
// changes; a table made for another count is refused.
TEST(DisplayMap, AdoptsObjectsWithATableMadeAhead) {
  Obj pairs(eval("[(i // 61, i % 61) for i in range(3000)]"));
  ASSERT_TRUE(pairs);
  for (const std::size_t n : {0, 1, 6, 7, 8, 13, 3000}) {
    _vko::DisplayMap m;
    Model model;
    std::vector<std::string> keys;
    std::vector<py::Owned> objs;
    for (std::size_t i = 0; i < n; ++i) {
      PyObject* o = PyList_GetItem(pairs.get(), static_cast<Py_ssize_t>(i));
      keys.push_back(*_vko::node_key_to_string(o));
      objs.push_back(py::Owned::borrow(o));
      model.entries.emplace_back(keys.back(), o);
    }
    _vko::DisplayMap::HashedSlots slots;
    std::thread ahead([&] {
      std::vector<std::uint32_t> hashes;
      for (const std::string& key : keys) hashes.push_back(m.key_hash(key));
      slots = m.hashed_slots(hashes);
    });
    ahead.join();
    if (n > 0) {
      std::vector<py::Owned> fewer(objs.size() - 1);
      _vko::DisplayMap::HashedSlots kept = m.hashed_slots(std::vector<std::uint32_t>(n, 0));
      EXPECT_THROW(m.adopt_reading_back(fewer, std::move(kept)), std::logic_error);
    }
    m.adopt_reading_back(objs, std::move(slots));
    EXPECT_TRUE(objs.empty());
    std::vector<std::string> probes = keys;
    probes.insert(probes.end(), {"(0, 61)", "(61, 0)", "0"});
    expect_same(m, model, probes);
    for (std::size_t i = 0; i < n; i += 5) {
      ASSERT_EQ(m.unordered_erase(keys[i]), 1u);
      const std::ptrdiff_t at = model.find(keys[i]);
      model.entries[at] = model.entries.back();
      model.entries.pop_back();
    }
    Obj extra(eval("(10**6, 1)"));
    ASSERT_TRUE(extra);
    EXPECT_TRUE(m.emplace("(1000000, 1)", py::Owned::borrow(extra.get())).second);
    model.entries.emplace_back("(1000000, 1)", extra.get());
    expect_same(m, model, probes);
  }
}

}  // namespace

// Entries are found, moved and removed while the caller has an error on its
// way out (an insertion being undone): the int -1 reads back as a value and
// the caller's error stays.
TEST(DisplayMap, KeepsACallersPendingError) {
  Obj minus_one(eval("-1"));
  Obj seven(eval("7"));
  Obj name(eval("'a long node name, longer than a short string holds'"));
  ASSERT_TRUE(minus_one && seven && name);
  _vko::DisplayMap m;
  m.emplace("-1", py::Owned::borrow(minus_one.get()));
  m.emplace("7", py::Owned::borrow(seven.get()));
  const std::string long_key = *_vko::node_key_to_string(name.get());
  m.emplace(long_key, py::Owned::borrow(name.get()));
  PyErr_SetString(PyExc_MemoryError, "pending");
  m.erase(m.find("7"));
  EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_MemoryError));
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m.get("-1"), minus_one.get());
  EXPECT_EQ(m.get(long_key), name.get());
  std::vector<py::Owned> dropped;
  m.erase_keys_if([](std::string_view k) { return k == "-1"; }, dropped);
  EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_MemoryError));
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].get(), minus_one.get());
  PyErr_Clear();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m.get(long_key), name.get());
  EXPECT_EQ(m.get("-1"), nullptr);
}
