#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each in turn for FUZZ_SECONDS
# seconds, then prints executions and findings per target.
#   FUZZ_SECONDS   seconds per target (60)
#   FUZZ_TARGETS   the targets to run (all)
#   FUZZ_JOBS      build jobs (3)
#   FUZZ_TIMEOUT   seconds an input may take before it counts as a hang (1)
# New inputs go to build/fuzz/corpus/<target> (the kept corpus in
# tests/fuzz/corpus is read, never written); findings (crash-, leak-,
# timeout-, oom- files) to build/fuzz/findings/<target>. Each run adds a
# line "<target> <executions> <findings>" to build/fuzz/runs.tsv.
# A finding, once mended, is kept as tests/fuzz/crashes/<target>/<name>,
# which the tests replay.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-3}
all="graphml gexf gml_parser gml json_graph node_link edgelist edgelist_fast edgelist_chunked adjlist prufer"
targets=${FUZZ_TARGETS:-$all}
build=$root/build/fuzz

dict_of() {
  case $1 in
    graphml) echo graphml ;;
    gexf) echo gexf ;;
    gml|gml_parser) echo gml ;;
    json_graph|node_link) echo json ;;
    edgelist|edgelist_fast|edgelist_chunked) echo edgelist ;;
    adjlist) echo adjlist ;;
    *) echo "" ;;
  esac
}

if [ "${FUZZ_NO_BUILD:-0}" != 1 ]; then
  FUZZ=1 bash scripts/install-deps.sh
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DVKO_BUILD_TESTS=OFF -DVKO_BUILD_FUZZ=ON >/dev/null
  fi
  # shellcheck disable=SC2086
  cmake --build "$build" -j"$jobs" --target $(for t in $targets; do printf 'fuzz_%s ' "$t"; done)
fi

summary=()
for t in $targets; do
  corpus=$build/corpus/$t
  findings=$build/findings/$t
  mkdir -p "$corpus" "$findings" "$build/logs"
  # Entropic scheduling off and no allocation stacks: several times the
  # executions; a finding is replayed with full reports afterwards. One
  # process writes each corpus folder, so it is not re-read while running.
  export ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=0}
  args=(-timeout="${FUZZ_TIMEOUT:-1}" -rss_limit_mb=1024 -max_len=4096 -entropic=0 -reload=0
        -print_final_stats=1 -artifact_prefix="$findings/")
  d=$(dict_of "$t")
  [ -n "$d" ] && args+=(-dict="$root/tests/fuzz/dict/$d.dict")
  before=$(find "$findings" -type f | wc -l)
  echo "fuzz: $t for ${seconds}s"
  # A finding stops libFuzzer; the run goes on with what time is left.
  execs=0
  start=$(date +%s)
  left=$seconds
  while [ "$left" -gt 0 ]; do
    log=$build/logs/$t-$(date +%Y%m%d-%H%M%S).log
    "$build/tests/fuzz/fuzz_$t" "${args[@]}" -max_total_time="$left" "$corpus" "$root/tests/fuzz/corpus/$t" \
      >"$log" 2>&1 || grep -m3 -E "ERROR|invariant|SUMMARY" "$log" | sed 's/^/    /' || true
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
    execs=$(( execs + ${n:-0} ))
    [ "${n:-0}" -gt 0 ] || break  # the target did not start: nothing to go on with
    left=$(( seconds - ($(date +%s) - start) ))
  done
  found=$(( $(find "$findings" -type f | wc -l) - before ))
  echo "$t $execs $found" >>"$build/runs.tsv"
  summary+=("$(printf '%-18s %14s executions %4s findings' "$t" "$execs" "$found")")
done
echo
printf '%s\n' "${summary[@]}"
echo "logs: $build/logs; findings: $build/findings; totals of every run: $build/runs.tsv"
