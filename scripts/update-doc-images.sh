#!/usr/bin/env bash
# Copies the pictures the docs show from a build folder into docs/images/, so that every picture in
# the docs is one the tests rendered. The pictures wanted are those the README and docs/*.md link as
# images/NAME.png (docs/images/NAME.png from the README): NAME.png comes from BUILD_DIR/artifacts/
# (written by the tests), and demo-NAME.png from BUILD_DIR/demo-smoke/NAME.png (the demo's smoke
# tour). Pictures no page links any more are removed. Run after `./vandra test`.
# Usage: update-doc-images.sh [BUILD_DIR]   (default: build)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-$here/build}
images="$here/docs/images"
mkdir -p "$images"

mapfile -t wanted < <(grep -ohE 'images/[A-Za-z0-9_.-]+\.png' "$here/README.md" "$here"/docs/*.md \
                      | sed 's|^images/||' | sort -u)
missing=0
for name in "${wanted[@]}"; do
  if [[ $name == demo-* ]]; then
    from="$build_dir/demo-smoke/${name#demo-}"
  else
    from="$build_dir/artifacts/$name"
  fi
  if [ -f "$from" ]; then
    cp "$from" "$images/$name"
  else
    echo "update-doc-images: $from is missing (run the tests first)" >&2
    missing=1
  fi
done
for file in "$images"/*.png; do
  [ -e "$file" ] || continue
  name=$(basename "$file")
  if ! printf '%s\n' "${wanted[@]}" | grep -qxF "$name"; then
    rm "$file"
  fi
done
echo "update-doc-images: ${#wanted[@]} pictures in $images"
exit $missing
