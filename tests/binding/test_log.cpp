// The log bridge: records reach Python loggers named after their targets.
#include <string>

#include "python/binding/binding.hpp"
#include "test_module.hpp"

namespace vko_test {
namespace {

using namespace _vko;

// A handler that keeps every record it is handed.
constexpr const char* kCatch = R"PY(
import logging
import _vko_binding_test as t

class Catch(logging.Handler):
    def __init__(self):
        super().__init__(logging.DEBUG)
        self.records = []
    def emit(self, record):
        self.records.append(record)
)PY";

class LogBridge : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Installing works once per process, and the suite may be set up again when tests are
        // repeated, so an existing bridge is kept.
        if (!py::log::installed()) {
            py::Status s = py::log::install();
            ASSERT_TRUE(s);
        }
    }
};

TEST_F(LogBridge, ForwardsRecordsToTheNamedLogger) {
    // Six records are sent and four arrive. Level 5 is below DEBUG (10), and "quiet" is set to
    // INFO (20), so its record at 10 is dropped and the one at 30 passes. `::` in a target becomes
    // `.` in the logger's name. Empty `args` mean that the text is final and a percent sign in it
    // is not taken as a format.
    EXPECT_TRUE(run_py((std::string(kCatch) + R"PY(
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
)PY").c_str()));
}

// Answers are kept per thread for the target asked last: switching targets,
// asking a level not asked before, a target too long to keep and another
// thread all still get the logger's own answer.
TEST_F(LogBridge, InterleavedTargetsAndLevelsGetTheirOwnAnswers) {
    // Loggers and their handlers outlive a script, so this one uses names of its own. The expected
    // records follow from the levels: `interleaved.b` at WARNING (30) drops 10 and 20 and passes
    // 30, and the long name at INFO drops 10 and passes 20, which leaves messages 1, 3, 6, 7 and
    // 8. The worker asks in a rotated order, so answers learned on the main thread would not fit
    // its sequence.
    EXPECT_TRUE(run_py((std::string(kCatch) + R"PY(
import threading

long_name = "interleaved." + "x" * 53  # one byte more than a kept target
assert len(long_name) == 65
levels = {"interleaved.a": logging.DEBUG, "interleaved.b": logging.WARNING, long_name: logging.INFO}
h = Catch()
for name, level in levels.items():
    logging.getLogger(name).addHandler(h)
    logging.getLogger(name).setLevel(level)

# A wrong "no" drops a record; a wrong "yes" is caught again when the record is sent.
asked = [("interleaved.b", 10), ("interleaved.a", 10), ("interleaved.b", 10), ("interleaved.b", 30),
         ("interleaved.b", 20), (long_name, 10), (long_name, 20), ("interleaved.a", 40), (long_name, 20),
         ("interleaved.b", 10)]
for i, (name, level) in enumerate(asked):
    t.log_record(level, name, str(i))
def seen():
    return [(r.name, r.levelno, r.getMessage()) for r in h.records]

expected = [(n, l, str(i)) for i, (n, l) in enumerate(asked) if l >= levels[n]]
assert seen() == expected, seen()

h.records.clear()
in_worker = asked[5:] + asked[:5]  # a fresh thread asks about the long target first
worker = threading.Thread(target=lambda: [t.log_record(l, n, "w") for n, l in in_worker])
worker.start()
worker.join()
assert seen() == [(n, l, "w") for n, l in in_worker if l >= levels[n]], seen()
)PY").c_str()));
}

TEST_F(LogBridge, InstallsOncePerProcess) {
    // The fixture has already made sure that a bridge is in place, so this call is a second
    // installation and must fail.
    py::Status again = py::log::install();
    ASSERT_FALSE(again);
    std::move(again).error().restore();
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the text and leaves the rest open.
    EXPECT_EQ(py::describe_pending_error().rfind("PanicException: Failed to initialize python logging", 0), 0u);
}

}  // namespace
}  // namespace vko_test
