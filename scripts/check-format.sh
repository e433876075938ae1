#!/usr/bin/env bash
# Checks that the lines changed by the newest commits follow .clang-format; the rest of the code
# is left as it is (reformatting whole files would bury real changes in merges).
# The changes checked: those since the merge base with origin/main, or those of the newest commit
# when there is no origin/main or HEAD is on it (a CI clone of main). A clone without HEAD~
# (shallow, depth 1) has nothing to compare with and passes.
# Exit status: 0 when the changed lines are formatted or the check cannot run, 1 otherwise (the
# diff printed shows what clang-format would change; `git clang-format <base>` applies it).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

if ! command -v git-clang-format >/dev/null 2>&1 || ! command -v clang-format >/dev/null 2>&1; then
  echo "Format check skipped: git-clang-format or clang-format is not installed (Debian package clang-format)."
  exit 0
fi

base=""
if git rev-parse --verify -q origin/main >/dev/null; then
  base="$(git merge-base HEAD origin/main || true)"
fi
if [ -z "$base" ] || [ "$base" = "$(git rev-parse HEAD)" ]; then
  base="$(git rev-parse --verify -q 'HEAD~' || true)"
fi
if [ -z "$base" ]; then
  echo "Format check skipped: no earlier commit to compare with."
  exit 0
fi

# git clang-format 14 exits with 0 whether or not it has a diff to show: its output tells.
out="$(git clang-format --extensions c,h,cpp,inl --diff "$base" HEAD 2>&1)"
if ! grep -q '^diff --git' <<<"$out"; then
  [ -n "$out" ] && echo "$out"
  echo "Format check: the lines changed since $(git rev-parse --short "$base") follow .clang-format."
  exit 0
fi

echo "$out"
echo "Format check: lines changed since $(git rev-parse --short "$base") differ from .clang-format (above);" \
  "'git clang-format $(git rev-parse --short "$base")' reformats them." >&2
exit 1
