# Entry points. `make example` and `make test` work on a fresh machine.
PYTHON ?= python3
# ccache hits across clones in other folders (CI builds a fresh clone).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
BUILD_DIR := build/py
PIP_FLAGS := --no-build-isolation --no-deps -q \
	-Ccmake.define.VKO_BUILD_TESTS=ON

.PHONY: deps install example test check ctest pytest bench bench-quick clean

deps:
	@bash scripts/install-deps.sh

# Builds the extension, the core libraries and their tests in the persistent
# tree $(BUILD_DIR) (ccache and Ninja keep rebuilds incremental) and installs
# both Python packages.
install: deps
	@set -e; start=$$(date +%s); \
	PIP_BREAK_SYSTEM_PACKAGES=1 $(PYTHON) -m pip install $(PIP_FLAGS) . ; \
	echo "build: $$(( $$(date +%s) - start ))s"

example: install
	$(PYTHON) examples/example.py

ctest:
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j$$(nproc)

pytest:
	cd tests/python && $(PYTHON) -m pytest -q -p no:cacheprovider .

check: ctest pytest

test: install check

bench: install
	$(PYTHON) bench/run.py $(BENCH_ARGS)

bench-quick: install
	$(PYTHON) bench/run.py --quick

clean:
	rm -rf build
