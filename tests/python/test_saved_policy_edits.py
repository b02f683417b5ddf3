"""A saved runtime policy in the writer's own form is read in one pass; any other text
goes to the general reader. Edited in one place anywhere (a character dropped or put in
another's stead), a saved text must read, or be refused with the same message, exactly
as the same text followed by a space, which only the general reader takes."""
import re

import pytest

from quorbel_plexanth import _vko

# Characters put in place of each character of the text in turn.
STAND_INS = '"0}, -'
NOW = re.compile(r"\d{13,}")  # time stamps (a restore may record new decisions)


def saved_state(cls, mode):
    before = _vko.get_compatibility_mode()
    _vko.set_compatibility_mode(mode)
    try:
        g = cls()
        g.add_edge(1, 2)
        g.add_edge(2, 2)
        g.add_node("a")
        return g.__getstate__()
    finally:
        _vko.set_compatibility_mode(before)


def outcome(cls, state, text):
    h = cls.__new__(cls)
    try:
        h.__setstate__(dict(state, runtime_policy=text))
    except Exception as e:  # the text refused, or the restored edges refused by its policy
        text = str(e)
        if "EOF while parsing" in text:  # where the text ends moves with the space
            text = text.split(" at line ")[0]
        return f"refused: {type(e).__name__}: {text}"
    return NOW.sub("T", repr((h.decision_records(), h.__getstate__()["runtime_policy"])))


# The positions edited in shares (every SHARES-th from the case's own), so
# that the cases run side by side.
SHARES = 4


@pytest.mark.parametrize("share", range(SHARES))
@pytest.mark.parametrize("cls,mode", [(_vko.Graph, "strict"), (_vko.MultiDiGraph, "hardened")])
def test_one_edit_reads_as_the_general_reader_reads_it(cls, mode, share):
    state = saved_state(cls, mode)
    saved = state["runtime_policy"]
    assert outcome(cls, state, saved) == outcome(cls, state, saved + " ")
    assert not outcome(cls, state, saved).startswith("refused")
    assert outcome(cls, state, saved[:-1]) == outcome(cls, state, saved[:-1] + " ")
    differing = []
    for i in range(share, len(saved), SHARES):
        ch = saved[i]
        for text in [saved[:i] + saved[i + 1:]] + [saved[:i] + c + saved[i + 1:] for c in STAND_INS if c != ch]:
            if outcome(cls, state, text) != outcome(cls, state, text + " "):
                differing.append((i, text[max(0, i - 15):i + 15]))
    assert differing == []
