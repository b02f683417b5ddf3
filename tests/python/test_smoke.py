import quorbel_plexanth._vko as vko


def test_imports():
    assert vko.__name__ == "quorbel_plexanth._vko"
