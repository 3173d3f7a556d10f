#!/usr/bin/env bash
# Fails when clang-format (with the repository's .clang-format) would change a C++ file of the repository, and
# names the files and lines. Nothing is rewritten: `clang-format -i FILE` does that.
#
# usage: scripts/check-format.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
if ! command -v clang-format > /dev/null; then
  echo "clang-format is missing (scripts/install-deps.sh --with-test-tools installs it)" >&2
  exit 1
fi
# The tracked files in a checkout, else every C++ file outside the build directories.
if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
else
  mapfile -d '' files < <(find . -path './build*' -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
fi
if [ "${#files[@]}" -eq 0 ]; then
  echo "no C++ files found" >&2
  exit 1
fi
if ! clang-format --dry-run --Werror "${files[@]}"; then
  echo "clang-format would change the files above: run clang-format -i on them" >&2
  exit 1
fi
echo "clang-format: ${#files[@]} files formatted"
