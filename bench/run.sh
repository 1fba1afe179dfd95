#!/bin/sh
# Runs the benchmarks: the cleaner in process, then the program end to end
# next to the reference relays, then on the cleaner's worst shapes.
# Usage: bench/run.sh BUILD_DIR
set -e
build=${1:-build}
if [ -x "$build/bench/bench_filter" ]; then
  "$build/bench/bench_filter" --benchmark_min_time=0.2
fi
"$build/bench/bench_relay" all
"$build/bench/bench_worst"
