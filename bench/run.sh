#!/bin/sh
# Runs the benchmarks: the cleaner and the line editor of -a in process,
# then the program end to end next to script and the reference relays, then
# on the cleaner's worst shapes, then the Python module beside the Python
# peers; a wrong output fails it.
# Usage: bench/run.sh BUILD_DIR
set -e
build=${1:-build}
for b in bench_filter bench_draw; do
  if [ -x "$build/bench/$b" ]; then
    "$build/bench/$b" --benchmark_min_time=0.2
  fi
done
# Both end to end benchmarks check their outputs; either failing fails the
# run, after both have run.
status=0
"$build/bench/bench_relay" all || status=1
"$build/bench/bench_worst" || status=1
# The Python module beside netmiko's stripper and pyte, from Debian's
# python3; it too fails the run on a wrong output.
if [ -x /usr/bin/python3 ]; then
  /usr/bin/python3 "$(dirname "$0")/pybench.py" "$build" || status=1
else
  echo "pybench: skipped, /usr/bin/python3 is not installed (Debian package python3)"
fi
exit $status
