#!/usr/bin/env bash
# Runs every benchmark executable of a build: bench/run.sh <build-dir> [filter]
# Each prints "name: ours=<value> baseline=<value> ratio=<x>" lines; `filter` (a substring of the
# figure names) is passed on to each as its first argument.
set -euo pipefail
build=${1:?usage: bench/run.sh <build-dir> [filter]}
filter=${2:-}
found=0
while IFS= read -r exe; do
  found=1
  echo "== $(basename "$exe")"
  if [ -n "$filter" ]; then "$exe" "$filter"; else "$exe"; fi
done < <(find "$build/bench" -type f -perm -u+x -name 'bench_*' | sort)
if [ "$found" = 0 ]; then
  echo "run.sh: no bench executables under $build/bench (build with -DVANDRA_BUILD_BENCH=ON)" >&2
  exit 1
fi
