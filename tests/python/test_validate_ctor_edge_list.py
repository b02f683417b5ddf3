import pytest

import quorbel_plexanth._vko as vko


class AttrDict(dict):
    pass


@pytest.mark.parametrize(
    "data, is_multi, expected",
    [
        ([], False, (True, False, True)),
        ([(1, 2), [3, 4]], False, (True, True, True)),
        ([(1, 2, {"w": 1}), (2, 3, AttrDict())], False, (True, False, True)),
        ([(1, 2, 3)], False, (False, False, True)),
        ([(1, 2, 3, {})], False, (False, False, True)),
        ([(1, 2), (1, 2, 3)], False, (False, False, True)),
        ([(None, 1)], False, (True, False, False)),
        ([(1, None)], False, (True, False, False)),
        ([([1], 2)], False, (True, False, False)),
        ([(None, 1), (2, 3, 4)], False, (False, False, True)),
        ([5], False, (False, False, True)),
        (["ab"], False, (True, True, True)),
        (["abc"], False, (False, False, True)),
        ([(1, 2, "k")], True, (True, False, True)),
        ([(1, 2, [1])], True, (True, False, True)),
        ([(1, 2, "k", {})], True, (True, False, True)),
        ([(1, 2, "k", "x")], True, (False, False, True)),
        ([(1,)], True, (False, False, True)),
        ([(1, 2, 3, {}, 5)], True, (False, False, True)),
        ((x for x in [(1, 2), [2, 3]]), False, (True, True, True)),
        ({(1, 2): None}, False, (True, False, True)),
    ],
)
def test_rows_are_judged(data, is_multi, expected):
    assert vko.validate_ctor_edge_list(data, is_multi) == expected


def test_endpoint_check_stops_reading_once_false():
    reads = []

    class Row:
        def __init__(self, name):
            self.name = name

        def __len__(self):
            return 2

        def __getitem__(self, i):
            reads.append((self.name, i))
            return None if self.name == "first" else i

    assert vko.validate_ctor_edge_list([Row("first"), Row("second")], False) == (True, True, False)
    assert reads == [("first", 0), ("first", 1)]


def test_keywords_bind():
    assert vko.validate_ctor_edge_list(data=[(1, 2)], is_multi=True) == (True, False, True)


class Boom(Exception):
    pass


def failing_rows():
    yield (1, 2)
    raise Boom("producer")


class BadItem:
    def __len__(self):
        return 2

    def __getitem__(self, i):
        raise Boom("index")


@pytest.mark.parametrize(
    "data, error",
    [
        (failing_rows(), Boom),
        ([BadItem()], Boom),
        (5, TypeError),
        (None, TypeError),
    ],
)
def test_errors_propagate(data, error):
    with pytest.raises(error):
        vko.validate_ctor_edge_list(data, False)


@pytest.mark.parametrize("flag", [1, None, "yes"])
def test_is_multi_must_be_a_bool(flag):
    with pytest.raises(TypeError) as info:
        vko.validate_ctor_edge_list([], flag)
    assert str(info.value).startswith("argument 'is_multi': ")
