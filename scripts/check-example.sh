#!/usr/bin/env bash
# Installs the built library into a throw-away prefix and builds and runs the outside example against
# it, as another project would use the package; then does the same with the example code block of the
# README (the C++ block after the line "<!-- example: main.cpp -->"), so that it compiles as written;
# then compiles every installed header in one program. Usage: check-example.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$1
work=$(mktemp -d /tmp/vandra-example.XXXXXX)
trap 'rm -rf "$work"' EXIT
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
cmake -S "$here/examples/hello-table" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/build" >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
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
cmake --build "$work/readme/build" >"$work/readme.log" 2>&1 || { cat "$work/readme.log" >&2; exit 1; }
run "README example" "$work/readme/build/hello-table"

# Every installed header, included by a program that keeps Qt's keywords (signals, slots, emit): the
# package forces no definition of its own on its users, and installs no header it cannot compile.
mkdir "$work/headers"
{
  (cd "$work/prefix/include/vandra" && find . -name '*.h' | sort | sed 's|^\./\(.*\)|#include <\1>|')
  cat <<'CPP'
#include <QObject>
class Watcher : public QObject
{
    Q_OBJECT
signals:
    void seen(int);
public slots:
    void see(int n) { emit seen(n); }
};
int main() { Watcher w; w.see(1); return 0; }
#include "main.moc"
CPP
} > "$work/headers/main.cpp"
cat > "$work/headers/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(AllHeaders LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_AUTOMOC ON)
find_package(Vandra REQUIRED)
add_executable(all-headers main.cpp)
target_link_libraries(all-headers PRIVATE Vandra::vandra)
CMAKE
cmake -S "$work/headers" -B "$work/headers/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/headers/build" >"$work/headers.log" 2>&1 || { cat "$work/headers.log" >&2; exit 1; }
echo "headers: every installed header compiles with Qt's keywords: ok"
