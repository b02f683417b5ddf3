// Node lookup caches and the instance-dict hooks.
#include "python/lib/node_caches.hpp"

#include "py_fixture.hpp"

namespace {

using vko_test::error_after;
using vko_test::eval;
using vko_test::Obj;

TEST(NodeLookupCacheTest, GenerationChangeEmptiesAndMissingIsCapped) {
  auto made = _vko::NodeLookupCache::create();
  ASSERT_TRUE(made.ok());
  _vko::NodeLookupCache& c = *made;
  Obj node = eval("'a'");
  Obj attrs(PyDict_New());
  // The entry is planted directly, and get(0) must find it: a fresh cache accepts generation 0
  // without emptying itself.
  ASSERT_EQ(PyDict_SetItem(c.node_dicts.get(), node.get(), attrs.get()), 0);
  auto hit = c.get(0, node.get());
  ASSERT_TRUE(hit.ok());
  ASSERT_TRUE(hit->has_value());
  EXPECT_EQ((*hit)->get(), attrs.get());

  // Nine distinct keys, 100 to 108, are offered. The ninth call still succeeds but the set of
  // misses stays at eight, so a full cache is not an error.
  for (int i = 0; i < 9; ++i) {
    Obj absent(PyLong_FromLong(100 + i));
    ASSERT_TRUE(c.insert_missing(absent.get()).ok());
  }
  EXPECT_EQ(PyDict_Size(c.missing.get()), 8);
  Obj again(PyLong_FromLong(100));
  ASSERT_TRUE(c.insert_missing(again.get()).ok());
  EXPECT_EQ(PyDict_Size(c.missing.get()), 8);

  // Moving to generation 1 must drop the planted entry and the eight misses while keeping the same
  // dict object.
  PyObject* dicts_before = c.node_dicts.get();
  auto miss = c.get(1, node.get());
  ASSERT_TRUE(miss.ok());
  EXPECT_FALSE(miss->has_value());
  EXPECT_EQ(c.node_dicts.get(), dicts_before) << "emptied in place";
  EXPECT_EQ(PyDict_Size(c.missing.get()), 0);

  // A key that cannot be hashed has to surface as an error, not be mistaken for a miss.
  Obj unhashable = eval("[1]");
  auto err = c.get(1, unhashable.get());
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(error_after(std::move(err).error()), "TypeError: unhashable type: 'list'");

  // The generation is already 1, so this planted entry survives until the lookup, which then
  // rejects a value that is not a dict.
  Obj wrong = eval("'b'");
  PyDict_SetItem(c.node_dicts.get(), wrong.get(), wrong.get());
  auto bad = c.get(1, wrong.get());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(error_after(std::move(bad).error()),
            "TypeError: 'str' object cannot be converted to 'PyDict'");
}

TEST(NodeIndexLookupCacheTest, TagFollowsNodesSeq) {
  auto made = _vko::NodeIndexLookupCache::create();
  ASSERT_TRUE(made.ok());
  _vko::NodeIndexLookupCache& c = *made;
  // No sequence number has been seen yet. The first get adopts the one it is given, here 5, and
  // finds nothing.
  EXPECT_EQ(c.tag, _vko::NodeIndexLookupCache::kNoTag);
  Obj node = eval("'x'");
  auto first = c.get(5, node.get());
  ASSERT_TRUE(first.ok());
  EXPECT_FALSE(first->has_value());
  EXPECT_EQ(c.tag, 5u);

  // The index and the presence mark are stored by separate calls. Both belong to tag 5 and must
  // disappear together when the tag moves on.
  ASSERT_TRUE(c.store_index(node.get(), 3).ok());
  ASSERT_TRUE(c.mark_present(node.get()).ok());
  Obj absent_int = eval("12345");
  Obj absent_str = eval("'nope'");
  ASSERT_TRUE(c.mark_absent(absent_int.get()).ok());
  ASSERT_TRUE(c.mark_absent(absent_str.get()).ok());
  EXPECT_EQ(PySet_Size(c.absent_ints.get()), 1) << "only exact ints are remembered absent";

  auto hit = c.get(5, node.get());
  ASSERT_TRUE(hit.ok());
  EXPECT_EQ(**hit, 3u);
  // The outer result carries errors and the inner optional has three answers: true, false, or
  // empty for unknown. 'nope' was marked absent but is a string, so its answer is unknown, not
  // false.
  EXPECT_EQ(*c.known_presence(node.get()), std::optional<bool>(true));
  EXPECT_EQ(*c.known_presence(absent_int.get()), std::optional<bool>(false));
  EXPECT_EQ(*c.known_presence(absent_str.get()), std::optional<bool>());

  // Sequence 6 differs from tag 5, so index 3 is no longer returned and the presence of 'x' is
  // unknown again.
  auto after = c.get(6, node.get());
  ASSERT_TRUE(after.ok());
  EXPECT_FALSE(after->has_value());
  EXPECT_EQ(*c.known_presence(node.get()), std::optional<bool>());

  // Planted after the tag became 6, so the next get(6) reads it instead of clearing it. A negative
  // number cannot become an index and must give an error.
  Obj minus = eval("-1");
  PyDict_SetItem(c.index_dict.get(), node.get(), minus.get());
  auto neg = c.get(6, node.get());
  ASSERT_FALSE(neg.ok());
  // Here rfind with position 0 is a starts-with test: it yields 0 only if the text begins with the
  // prefix.
  EXPECT_EQ(error_after(std::move(neg).error()).rfind("OverflowError", 0), 0u);
}

// A graph the collector has cleared can still be reached from Python code that runs later in
// the same collection: its cache then answers "unknown" and records nothing.
TEST(NodeIndexLookupCacheTest, ClearedCacheAnswersUnknown) {
  auto made = _vko::NodeIndexLookupCache::create();
  ASSERT_TRUE(made.ok());
  _vko::NodeIndexLookupCache& c = *made;
  Obj node = eval("7");
  // Sets the tag to 1 before clearing, so the loop below covers both an unchanged sequence and a
  // new one.
  ASSERT_TRUE(c.get(1, node.get()).ok());
  ASSERT_TRUE(c.store_index(node.get(), 0).ok());
  c.clear();
  for (std::uint64_t seq : {1u, 2u}) {
    auto got = c.get(seq, node.get());
    ASSERT_TRUE(got.ok());
    EXPECT_FALSE(got->has_value());
  }
  // Writes to a cleared cache report success, so callers need no special case, but leave nothing
  // behind for known_presence to find.
  EXPECT_TRUE(c.store_index(node.get(), 0).ok());
  EXPECT_TRUE(c.mark_present(node.get()).ok());
  EXPECT_TRUE(c.mark_absent(node.get()).ok());
  auto known = c.known_presence(node.get());
  ASSERT_TRUE(known.ok());
  EXPECT_EQ(*known, std::optional<bool>());
}

TEST(InstanceDictGcTest, PrivateNodeOverride) {
  // The two classes raise different exceptions from __contains__, because a TypeError is absorbed
  // below while a KeyError is passed on.
  vko_test::exec(R"(
class IdNoContains:
    def __contains__(self, x): raise TypeError('no')
    def __len__(self): return 0
class IdContainsFails:
    def __contains__(self, x): raise KeyError('boom')
)");
  _vko::InstanceDictGc gc;
  Obj node = eval("2");
  // With no registered dict there is no override, which is reported as an empty optional and not
  // as an error.
  auto none_len = gc.private_node_len();
  ASSERT_TRUE(none_len.ok());
  EXPECT_FALSE(none_len->has_value());

  gc.registered = py::Owned::steal(PyDict_New());
  Obj items = eval("[1, 2, 3]");
  PyDict_SetItemString(gc.registered.get(), _vko::InstanceDictGc::kPrivateNodeKey, items.get());
  EXPECT_FALSE(gc.private_node_len()->has_value()) << "the flag is not set";
  // The override needs both the dict entry and this flag. The entry alone was ignored just above.
  gc.private_nodes = true;
  EXPECT_EQ(*gc.private_node_len(), std::optional<Py_ssize_t>(3));
  EXPECT_EQ(*gc.private_node_contains(node.get()), std::optional<bool>(true));
  auto it = gc.private_node_iter();
  ASSERT_TRUE(it.ok() && it->has_value());
  Obj listed(PySequence_List((*it)->get()));
  EXPECT_EQ(PyObject_RichCompareBool(listed.get(), items.get(), Py_EQ), 1);

  // A container whose __contains__ raises TypeError counts as not holding the node, so the answer
  // is false.
  Obj no_contains = eval("IdNoContains()");
  PyDict_SetItemString(gc.registered.get(), _vko::InstanceDictGc::kPrivateNodeKey,
                       no_contains.get());
  EXPECT_EQ(*gc.private_node_contains(node.get()), std::optional<bool>(false));
  Obj failing = eval("IdContainsFails()");
  PyDict_SetItemString(gc.registered.get(), _vko::InstanceDictGc::kPrivateNodeKey, failing.get());
  auto r = gc.private_node_contains(node.get());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(error_after(std::move(r).error()), "KeyError: 'boom'");

  // The extra reference keeps the dict alive past clear(), so its size can still be read once the
  // holder has let go of it.
  PyObject* dict = gc.registered.get();
  Py_INCREF(dict);
  gc.clear();
  EXPECT_FALSE(gc.registered);
  EXPECT_EQ(PyDict_Size(dict), 0) << "the registered dict is emptied in place";
  Py_DECREF(dict);
  EXPECT_TRUE(gc.private_nodes) << "flags stay";
}

}  // namespace
