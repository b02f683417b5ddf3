# Entry points. `make example` and `make test` work on a fresh machine.
PYTHON ?= python3
# ccache hits across clones in other folders (CI builds a fresh clone).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
BUILD_DIR := build/py
PIP_FLAGS := --no-build-isolation --no-deps -q \
	-Ccmake.define.VKO_BUILD_TESTS=ON
# pytest workers: one per core unless told otherwise (PYTEST_WORKERS=2).
PYTEST_WORKERS ?= auto

.PHONY: deps install build-tests example test check ctest pytest bench bench-quick fuzz clean

deps:
	@bash scripts/install-deps.sh

# Builds the extension module (and the core libraries it links) in the
# persistent tree $(BUILD_DIR) (ccache and Ninja keep rebuilds incremental) and
# installs both Python packages. The test binaries are configured in the same
# tree but built only by `build-tests`.
install: deps
	@set -e; start=$$(date +%s); \
	PIP_BREAK_SYSTEM_PACKAGES=1 $(PYTHON) -m pip install $(PIP_FLAGS) . ; \
	echo "build: $$(( $$(date +%s) - start ))s"

example: install
	$(PYTHON) examples/example.py

# The GoogleTest binaries, in the tree `install` configured.
build-tests:
	@set -e; start=$$(date +%s); \
	cmake --build $(BUILD_DIR); \
	echo "build tests: $$(( $$(date +%s) - start ))s"

ctest:
	@set -e; start=$$(date +%s); \
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j$$(nproc); \
	echo "ctest: $$(( $$(date +%s) - start ))s"

pytest:
	@set -e; start=$$(date +%s); \
	cd tests/python && $(PYTHON) -m pytest -q -p no:cacheprovider -n $(PYTEST_WORKERS) --dist worksteal .; \
	echo "pytest: $$(( $$(date +%s) - start ))s"

check: build-tests ctest pytest

test: install check

bench: install
	$(PYTHON) bench/run.py $(BENCH_ARGS)

bench-quick: install
	$(PYTHON) bench/run.py --quick

# The readers under libFuzzer (clang, installed when missing): each target in
# turn for FUZZ_SECONDS seconds, then executions and findings per target
# (FUZZ_TARGETS="gml json_graph" picks some).
FUZZ_SECONDS ?= 60
fuzz:
	@FUZZ_SECONDS=$(FUZZ_SECONDS) bash tests/fuzz/run.sh

clean:
	rm -rf build
