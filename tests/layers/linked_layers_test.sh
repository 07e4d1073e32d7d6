#!/usr/bin/env bash
# The layers as the linker keeps them: a program that must do without the link's global state
# (the port object, the watcher, the drain, the record tap) and the window's side of the
# protocol holds no symbol that those libraries define. Prints each one it finds.
#
#   linked_layers_test.sh PROGRAM LIBRARY...
set -uo pipefail
program=$1
shift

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
  exit 1
fi
echo "ok: $(basename "$program") links none of $(basename -a "$@" | tr '\n' ' ')"
