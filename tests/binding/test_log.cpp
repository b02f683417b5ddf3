// The log bridge: records reach Python loggers named after their targets.
#include "python/binding/binding.hpp"
#include "test_module.hpp"

namespace vko_test {
namespace {

using namespace _vko;

class LogBridge : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!py::log::installed()) {
            py::Status s = py::log::install();
            ASSERT_TRUE(s);
        }
    }
};

TEST_F(LogBridge, ForwardsRecordsToTheNamedLogger) {
    EXPECT_TRUE(run_py(R"PY(
import logging
import _vko_binding_test as t

class Catch(logging.Handler):
    def __init__(self):
        super().__init__(logging.DEBUG)
        self.records = []
    def emit(self, record):
        self.records.append(record)

h = Catch()
for name in ("quorbel_plexanth", "_vko.algorithms", "quiet"):
    logging.getLogger(name).addHandler(h)
logging.getLogger("quorbel_plexanth").setLevel(logging.DEBUG)
logging.getLogger("_vko.algorithms").setLevel(logging.DEBUG)
logging.getLogger("quiet").setLevel(logging.INFO)   # before its first record

t.log_record(10, "quorbel_plexanth", "add_edge: str:1:a -- 7")
t.log_record(20, "_vko::algorithms", "shortest_path")
t.log_record(5, "quorbel_plexanth", "a trace record")
t.log_record(10, "quiet", "not forwarded")
t.log_record(30, "quiet", "forwarded")
t.log_without_gil("quorbel_plexanth", "from a released lock")

got = [(r.name, r.levelno, r.getMessage(), r.args) for r in h.records]
assert got == [
    ("quorbel_plexanth", 10, "add_edge: str:1:a -- 7", ()),
    ("_vko.algorithms", 20, "shortest_path", ()),
    ("quiet", 30, "forwarded", ()),
    ("quorbel_plexanth", 10, "from a released lock", ()),
], got
assert h.records[0].pathname.endswith("test_module.cpp") and h.records[0].lineno > 0
assert h.records[0].exc_info is None
)PY"));
}

TEST_F(LogBridge, InstallsOncePerProcess) {
    py::Status again = py::log::install();
    ASSERT_FALSE(again);
    std::move(again).error().restore();
    EXPECT_EQ(py::describe_pending_error().rfind("PanicException: Failed to initialize python logging", 0), 0u);
}

}  // namespace
}  // namespace vko_test
