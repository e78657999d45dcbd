#!/usr/bin/env bash
# Installs the built library into a throw-away prefix and builds and runs the outside example against
# it, as another project would use the package. Usage: check-example.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$1
work=$(mktemp -d /tmp/vandra-example.XXXXXX)
trap 'rm -rf "$work"' EXIT
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
cmake -S "$here/examples/hello-table" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/build" >/dev/null
mkdir "$work/data"
out=$(QT_QPA_PLATFORM=offscreen "$work/build/hello-table" "$work/data" 2>/dev/null)
expected=$'2 Nut\n3 Washer'
if [ "$out" != "$expected" ]; then
  printf 'example: expected\n%s\ngot\n%s\n' "$expected" "$out" >&2
  exit 1
fi
echo "example: built against the installed package and ran: ok"
