import gc


def pytest_collection_finish(session):
    # Everything alive once the tests are collected (modules, module-level
    # graphs, the collected items) lives for the whole run. Frozen, it is no
    # longer walked by each collection, so the tests that collect before every
    # step of an allocation-failure sweep pay only for the objects they made.
    gc.collect()
    gc.freeze()
