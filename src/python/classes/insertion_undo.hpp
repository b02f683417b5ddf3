// The take-back of one insertion, shared by the four graph classes. An
// insertion makes every Python-side change that can fail (display objects,
// node-key mirror entries, live dicts, attribute merges, row display keys,
// held rows) before its store takes the change, noting each here; should a
// later step or the store fail, the notes are taken back in reverse order and
// the graph is as it was. Once the store holds the change the insertion
// commits, and what follows allocates nothing.
//
// Taking back allocates nothing: each note holds what its undo needs (the
// object put into the mirror, the values a merge replaced), made before the
// change it notes. The pending exception survives the take-back. Putting
// back and deleting dict entries compares keys, so user __hash__ and __eq__
// can still run during the take-back; errors they raise are dropped. A
// merge is taken back key by key (the keys it added deleted, the values it
// replaced set back), so where a key's comparisons keep raising that key may
// keep what the merge did to it.
// The references the notes hold (replaced values among them) are released
// once every undo ran, or, after a commit, when this object goes (after the
// caller's bookkeeping): finalisers they run meet the graph whole.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "python/binding/error.hpp"
#include "python/binding/ref.hpp"
#include "python/classes/mirror.hpp"
#include "python/lib/graph_classes.hpp"

namespace _vko {

class InsertionUndo {
 public:
  InsertionUndo() noexcept = default;
  ~InsertionUndo() {
    if (count_ == 0) return;
    if (committed_) {
      release_all();
    } else {
      take_back_all();
    }
  }
  InsertionUndo(const InsertionUndo&) = delete;
  InsertionUndo& operator=(const InsertionUndo&) = delete;

  // The entry under `key` (views that outlive this object) that the
  // insertion added to `map`, erased on take-back. Call after the entry went
  // in; room for the note is made before (reserve_note).
  template <class Map>
  void added_entry(Map& map, std::string_view key) noexcept {
    push_reserved(Note{&erase_one<Map>, &map, key, {}, nullptr, nullptr, nullptr});
  }
  template <class Map>
  void added_pair_entry(Map& map, std::string_view a, std::string_view b) noexcept {
    push_reserved(Note{&erase_pair<Map>, &map, a, b, nullptr, nullptr, nullptr});
  }
  // The entry the insertion appended to an insertion-ordered `map` (its last
  // until taken back: later entries are taken back first), popped on take-back
  // with no key made.
  template <class Map>
  void appended_entry(Map& map) noexcept {
    push_reserved(Note{&pop_last<Map>, &map, {}, {}, nullptr, nullptr, nullptr});
  }
  // Room for one more note, made before the change it will note.
  void reserve_note() {
    if (count_ >= kInline && more_.size() == more_.capacity()) grow();
  }

  // `display` put into the node-key mirror (nothing while there is none), and
  // deleted from it on take-back.
  py::Status mirror_insert(Guarded<py::Owned>& mirror, FunctionRef<py::PyResult()> display);
  // `source`'s items set into `live` (a live dict) in `source`'s order, all
  // or none: the values they replace are noted first.
  py::Status merge_dict(PyObject* live, PyObject* source);
  // live[key] = value, likewise (a held row's entry too).
  py::Status set_item(PyObject* live, PyObject* key, PyObject* value);

  // The insertion is in: nothing is taken back (the notes' references go
  // with this object).
  void commit() noexcept { committed_ = true; }

 private:
  // No member initialisers: the inline notes stay unwritten until used (an
  // aggregate initialisation zeroes the members it does not name).
  struct Note {
    void (*undo)(Note&) noexcept;
    void* target;
    std::string_view a, b;
    // Held references the undo uses, released after commit and take-back.
    PyObject* o1;
    PyObject* o2;
    PyObject* o3;
  };
  template <class Map>
  static void erase_one(Note& n) noexcept {
    static_cast<Map*>(n.target)->unordered_erase(n.a);
  }
  template <class Map>
  static void erase_pair(Note& n) noexcept {
    static_cast<Map*>(n.target)->unordered_erase(NamePairView(n.a, n.b));
  }
  template <class Map>
  static void pop_last(Note& n) noexcept {
    static_cast<Map*>(n.target)->pop_back();
  }
  static void release(Note& n) noexcept;
  void grow();
  // Notes a merge into `live`: the keys set and the values they held.
  void push_merge(PyObject* live, py::Owned keys, py::Owned olds) noexcept;
  void release_all() noexcept;
  void take_back_all() noexcept;
  void push_reserved(Note n) noexcept;
  template <class F>
  void each_newest_first(F&& f) noexcept;

  // A single insertion notes a handful of changes: they stay inline.
  static constexpr std::size_t kInline = 8;
  Note inline_[kInline];
  std::size_t count_ = 0;
  bool committed_ = false;
  std::vector<Note> more_;  // past kInline; reserved ahead
};

// Records `given` as the display key of b in a's row of `keys` when b's
// display object `shown` is another object and no key is recorded there,
// noted in `undo`. The caller keeps `shown` alive: the comparison may run
// Python code.
void note_row_display_key(InsertionUndo& undo, MirrorMap<NamePair, py::Owned>& keys, std::string_view a,
                          std::string_view b, PyObject* shown, PyObject* given);

}  // namespace _vko
