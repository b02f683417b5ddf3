import pytest

import quorbel_plexanth._vko as vko


@pytest.mark.parametrize("fn", [vko.decision_records, vko.drain_decision_records])
@pytest.mark.parametrize("g", [42, None, "graph", object()])
def test_objects_without_records_give_an_empty_list(fn, g):
    assert fn(g) == []


def test_fallback_attribute_is_returned_or_called():
    records = [{"operation": "x"}]

    class WithList:
        decision_records = records
        drain_decision_records = records

    class WithMethods:
        def decision_records(self):
            return "read"

        def drain_decision_records(self):
            return "drained"

    assert vko.decision_records(WithList()) is records
    assert vko.drain_decision_records(WithList()) is records
    assert vko.decision_records(WithMethods()) == "read"
    assert vko.drain_decision_records(g=WithMethods()) == "drained"


def test_errors_of_the_fallback_method_propagate_but_unreadable_attributes_do_not():
    class Raising:
        def decision_records(self):
            raise KeyError("inside")

    class Unreadable:
        @property
        def decision_records(self):
            raise RuntimeError("no")

    with pytest.raises(KeyError):
        vko.decision_records(Raising())
    assert vko.decision_records(Unreadable()) == []


def test_binding():
    with pytest.raises(TypeError):
        vko.decision_records()
    with pytest.raises(TypeError):
        vko.drain_decision_records(1, 2)
    assert vko.decision_records.__doc__ is None
