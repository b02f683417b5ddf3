#!/usr/bin/env bash
# Builds the extension module and the core test binaries with the address and
# undefined-behaviour sanitizers (gcc) in build/asan, beside the normal tree, and
# runs pytest against that module in the normal interpreter.
#   scripts/sanitize.sh build              configure and build _vko (and the tests: TESTS=1)
#   scripts/sanitize.sh pytest [args...]   pytest in tests/python against the sanitized module
#   scripts/sanitize.sh python [args...]   the interpreter with the sanitized module first on the path
# PYTHON picks the interpreter (default python3); JOBS the build jobs (default 3).
# pytest's workers (-n) lose what a crashing one writes: with ASAN_OPTIONS and
# UBSAN_OPTIONS holding log_path=<dir>/as (and /ub) the reports stay in files.
# Tests that cap the address space (RLIMIT_AS) cannot run under the sanitizers.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bdir=$root/build/asan
pkg=$bdir/site
PYTHON=${PYTHON:-python3}
JOBS=${JOBS:-3}
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -g1"

case "${1:-}" in
build)
  export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
  if [ ! -f "$bdir/build.ninja" ]; then
    cmake -S "$root" -B "$bdir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DVKO_BUILD_PYTHON=ON -DVKO_BUILD_TESTS=ON -DPython_EXECUTABLE="$(command -v "$PYTHON")" \
      -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
      -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
      -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined"
  fi
  targets=(--target _vko)
  [ "${TESTS:-0}" = 1 ] && targets=()
  cmake --build "$bdir" -j "$JOBS" "${targets[@]}"
  # The packages as the wheel lays them out, with the sanitized module inside.
  rm -rf "$pkg" && mkdir -p "$pkg"
  cp -r "$root/python/quorbel_plexanth" "$root/python/plexanth" "$pkg/"
  cp "$bdir"/src/python/_vko*.so "$pkg/quorbel_plexanth/"
  ;;
pytest|python)
  mode=$1; shift
  asan=$(gcc -print-file-name=libasan.so)
  ubsan=$(gcc -print-file-name=libubsan.so)
  export LD_PRELOAD="$asan:$ubsan"
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
  export PYTHONPATH=$pkg${PYTHONPATH:+:$PYTHONPATH}
  if [ "$mode" = pytest ]; then
    cd "$root/tests/python"
    exec "$PYTHON" -m pytest -q -p no:cacheprovider "$@"
  fi
  exec "$PYTHON" "$@"
  ;;
*)
  sed -n 2,12p "$0"; exit 2 ;;
esac
