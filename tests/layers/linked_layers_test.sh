#!/usr/bin/env bash
# The layers as the linker keeps them: a program that must do without the link's global state
# (the port object, the watcher, the drain, the record tap) and the window's side of the
# protocol holds no symbol that those libraries define, and loads at its start none of the
# shared libraries named (by the start of their names) with --loads-none-of. Prints each
# symbol and library it finds.
#
#   linked_layers_test.sh [--loads-none-of NAME]... PROGRAM LIBRARY...
set -uo pipefail
unwanted=()
while [[ ${1:-} == --loads-none-of ]]; do
  unwanted+=("$2")
  shift 2
done
program=$1
shift
failures=0

# The strong global symbols of the libraries: code, data, read-only data and bss that only
# their own objects define (inline functions and templates, weak, may come from anywhere).
strong_symbols() { nm --defined-only --extern-only "$@" 2>/dev/null | awk 'NF == 3 && $2 ~ /^[TDBR]$/ {print $3}' | sort -u; }

forbidden=$(strong_symbols "$@")
if [[ -z $forbidden ]]; then
  echo "FAIL: no symbols read from $*"
  exit 1
fi
found=$(comm -12 <(echo "$forbidden") <(strong_symbols "$program"))
if [[ -n $found ]]; then
  echo "FAIL: $(basename "$program") links what it must not:"
  c++filt <<<"$found" | sed 's/^/  /'
  failures=$((failures + 1))
else
  echo "ok: $(basename "$program") links none of $(basename -a "$@" | tr '\n' ' ')"
fi

# What the dynamic loader loads with the program, the libraries they need included.
if ((${#unwanted[@]})); then
  if ! loaded=$(ldd "$program" | awk '{print $1}'); then
    echo "FAIL: ldd cannot read $(basename "$program")"
    exit 1
  fi
  for name in "${unwanted[@]}"; do
    hits=$(awk -v name="$name" '{ file = $0; sub(/.*\//, "", file) } index(file, name) == 1' <<<"$loaded" | tr '\n' ' ')
    if [[ -n $hits ]]; then
      echo "FAIL: $(basename "$program") loads $hits"
      failures=$((failures + 1))
    else
      echo "ok: $(basename "$program") loads no $name*"
    fi
  done
fi
((failures == 0))
