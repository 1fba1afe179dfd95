#!/bin/sh
# Runs the benchmarks: the cleaner and the line editor of -a in process,
# then the program end to end next to script and the reference relays, then
# on the cleaner's worst shapes.
# Usage: bench/run.sh BUILD_DIR
set -e
build=${1:-build}
for b in bench_filter bench_draw; do
  if [ -x "$build/bench/$b" ]; then
    "$build/bench/$b" --benchmark_min_time=0.2
  fi
done
"$build/bench/bench_relay" all
"$build/bench/bench_worst"
