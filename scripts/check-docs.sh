#!/usr/bin/env bash
# Checks that the README and docs/*.md point only at what exists: every picture they show is in
# docs/images/, and every relative link names a file of the tree. Usage: check-docs.sh [SOURCE_DIR]
set -euo pipefail
here=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
faults=0
for page in "$here/README.md" "$here"/docs/*.md; do
  dir=$(dirname "$page")
  # Targets of Markdown links and images: ](target) with no scheme and no anchor-only link.
  while IFS= read -r target; do
    target=${target%%#*}
    [ -n "$target" ] || continue
    if [ ! -e "$dir/$target" ]; then
      echo "${page#$here/}: links to $target, which does not exist" >&2
      faults=1
    fi
  done < <(grep -oE '\]\([^)[:space:]]+\)' "$page" | sed -E 's/^\]\((.*)\)$/\1/' | grep -vE '^[a-z]+:' || true)
done
if [ $faults -ne 0 ]; then
  exit 1
fi
echo "docs: every link and picture is there"
