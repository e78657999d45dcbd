#!/usr/bin/env bash
# Installs the built library into a throw-away prefix and builds and runs the outside example against
# it, as another project would use the package; then does the same with the example code block of the
# README (the C++ block after the line "<!-- example: main.cpp -->"), so that it compiles as written.
# Usage: check-example.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$1
work=$(mktemp -d /tmp/vandra-example.XXXXXX)
trap 'rm -rf "$work"' EXIT
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
cmake -S "$here/examples/hello-table" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/build" >"$work/build.log" || { cat "$work/build.log" >&2; exit 1; }
expected=$'2 Nut\n3 Washer'

# run NAME EXECUTABLE: runs the example over an empty folder and compares what it prints.
run() {
  local data="$work/data-$1"
  mkdir "$data"
  local out
  out=$(QT_QPA_PLATFORM=offscreen "$2" "$data" 2>/dev/null)
  if [ "$out" != "$expected" ]; then
    printf '%s: expected\n%s\ngot\n%s\n' "$1" "$expected" "$out" >&2
    exit 1
  fi
  echo "$1: built against the installed package and ran: ok"
}
run example "$work/build/hello-table"

mkdir "$work/readme"
cp "$here/examples/hello-table/CMakeLists.txt" "$work/readme/"
awk '/^<!-- example: main.cpp -->$/ { marked = 1; next }
     marked && /^```cpp$/ { inside = 1; next }
     inside && /^```$/ { exit }
     inside { print }' "$here/README.md" > "$work/readme/main.cpp"
if [ ! -s "$work/readme/main.cpp" ]; then
  echo "README: no C++ block after <!-- example: main.cpp -->" >&2
  exit 1
fi
cmake -S "$work/readme" -B "$work/readme/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/readme/build" >"$work/readme.log" || { cat "$work/readme.log" >&2; exit 1; }
run "README example" "$work/readme/build/hello-table"
