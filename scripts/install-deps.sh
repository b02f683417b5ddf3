#!/usr/bin/env bash
# Installs what building and testing need: distribution packages and Python
# packages. Idempotent: does nothing when everything is present.
# Works on Debian 12 and Debian 13.
set -euo pipefail

PYTHON=${PYTHON:-python3}
SUDO=""
if [ "$(id -u)" != 0 ] && command -v sudo >/dev/null; then SUDO=sudo; fi

apt_pkgs=(g++ ninja-build ccache pkg-config libtsl-ordered-map-dev libxxhash-dev
          libtbb-dev libgtest-dev libbenchmark-dev libexpat1-dev)
missing=()
for p in "${apt_pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
# BLAKE3: the C library where the distribution has one, else the official
# C sources that the Rust crate package carries (compiled by our build).
if ! dpkg -s libblake3-dev >/dev/null 2>&1 && ! dpkg -s librust-blake3-dev >/dev/null 2>&1; then
  missing+=("@blake3")
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  pkgs=()
  for p in "${missing[@]}"; do
    if [ "$p" = "@blake3" ]; then
      if apt-cache show libblake3-dev >/dev/null 2>&1; then pkgs+=(libblake3-dev)
      else pkgs+=(librust-blake3-dev); fi
    else
      pkgs+=("$p")
    fi
  done
  $SUDO apt-get install -y -qq --no-install-recommends "${pkgs[@]}"
fi

# Fuzzing (`make fuzz` runs this with FUZZ=1, or give --fuzz): clang, its
# libFuzzer and sanitizer runtimes, of the version of the distribution's clang.
if [ "${FUZZ:-0}" = 1 ] || [ "${1:-}" = --fuzz ]; then
  if ! command -v clang++ >/dev/null; then
    echo "install-deps: installing clang"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends clang
  fi
  llvm=$(clang++ --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n1)
  fuzz_missing=()
  for p in "libfuzzer-$llvm-dev" "libclang-rt-$llvm-dev"; do
    dpkg -s "$p" >/dev/null 2>&1 || fuzz_missing+=("$p")
  done
  if [ ${#fuzz_missing[@]} -gt 0 ]; then
    echo "install-deps: installing ${fuzz_missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${fuzz_missing[@]}"
  fi
fi

# Python side: build backend and test tools.
py_missing=()
"$PYTHON" -c "import scikit_build_core" 2>/dev/null || py_missing+=("scikit-build-core>=0.10")
"$PYTHON" -c "import pytest" 2>/dev/null || py_missing+=(pytest)
"$PYTHON" -c "import xdist" 2>/dev/null || py_missing+=(pytest-xdist)
"$PYTHON" -c "import numpy" 2>/dev/null || py_missing+=(numpy)
"$PYTHON" -c "import scipy" 2>/dev/null || py_missing+=(scipy)
command -v cmake >/dev/null && cmake --version | awk 'NR==1{split($3,v,"."); exit !(v[1]>3 || (v[1]==3 && v[2]>=24))}' || py_missing+=("cmake>=3.24")
command -v ninja >/dev/null || py_missing+=(ninja)
if [ ${#py_missing[@]} -gt 0 ]; then
  echo "install-deps: pip installing ${py_missing[*]}"
  PIP_BREAK_SYSTEM_PACKAGES=1 "$PYTHON" -m pip install -q "${py_missing[@]}"
fi
